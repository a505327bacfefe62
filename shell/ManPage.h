// A program's manual page in roff (man macros), from its ProgramDoc.
#pragma once

#include "shell/ProgramDoc.h"

#include <string>

namespace quorelly {

std::string ManPage(const ProgramDoc& doc);

} // namespace quorelly
