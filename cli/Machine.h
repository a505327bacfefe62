// The machine a measurement ran on, for the reports scripts keep: the
// processor, how many threads it runs at once, the system and its kernel.
#pragma once

#include "cli/JsonWriter.h"

#include <string>

namespace quorelly {

struct Machine {
    std::string cpu;
    unsigned threads = 0;
    std::string system;
    std::string kernel;
};

Machine ThisMachine();

// As an object: cpu, threads, system, kernel.
void WriteMachine(JsonWriter& json);

} // namespace quorelly
