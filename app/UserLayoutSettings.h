#pragma once

// The menu tables of the user's own that loaded from a database, kept in the
// user's settings so that the window offers them again for that database.

#include "menu_source/UserLayout.h"

#include <QString>

#include <string>
#include <vector>

class QSettings;

namespace quorelly {

// The key the layouts are kept under: a file's absolute path, or a
// server's settings without the password.
QString DatabaseKey(const std::string& dataSource);

// The layouts kept for the database, the last used first.
std::vector<UserLayoutNames> SavedUserLayouts(QSettings& settings, const QString& database);

// Puts the layout first among the database's, once.
void RememberUserLayout(QSettings& settings, const QString& database, const UserLayoutNames& names);

} // namespace quorelly
