// Each command's entry in the command table, defined beside the command in
// cli/<Command>Args.cpp with the parser that reads its options.
#pragma once

#include "cli/CommandTable.h"

namespace quorelly {

const CommandDef& LoadCommandDef();
const CommandDef& BenchCommandDef();
const CommandDef& AdviseCommandDef();
const CommandDef& MakeDbCommandDef();
const CommandDef& TablesCommandDef();

} // namespace quorelly
