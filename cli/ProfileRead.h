#pragma once

#include "cli/MenuProfile.h"

namespace quorelly {

class Connection;
struct MenuLayout;

// The menu's profile from one read of its table, on the open connection.
MenuProfile ReadProfile(Connection& connection, const MenuLayout& layout);

} // namespace quorelly
