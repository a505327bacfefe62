#pragma once

#include <QString>

namespace quorelly {

// An error's text as the user sees it: a full stop added when the text ends
// in a letter or digit. The window's report and the command line share it.
QString MessageText(const QString& text);

} // namespace quorelly
