#pragma once

#include <string>

// The error text as the window shows it: a full stop added when the text ends
// in a letter or digit. Kept in step with the window's error report by hand,
// since the command line does not link the window.
std::string MessageText(const std::string& what);
