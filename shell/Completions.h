// A program's completions for bash, zsh and fish, from its ProgramDoc: its
// commands, their options, the words of options that take one of a list,
// files, and the URI prefixes of the data sources.
#pragma once

#include "shell/ProgramDoc.h"

#include <string>

namespace quorelly {

std::string BashCompletion(const ProgramDoc& doc);
std::string ZshCompletion(const ProgramDoc& doc);
std::string FishCompletion(const ProgramDoc& doc);

} // namespace quorelly
