#pragma once

#include <QStringList>

#include <string>

namespace quorelly {

// Why the window cannot be shown, or empty when it can: the platform Qt
// would use (-platform NAME, else QT_QPA_PLATFORM, else the desktop's) needs
// a display that is not there. Qt itself would abort; this is asked first.
std::string MissingDisplay(const QStringList& arguments);

} // namespace quorelly
