#pragma once

// What the command line loads with: the window's four methods, and
// strategies of its own beside them, which the window does not list.

#include "loaders/Loaders.h"

#include <optional>
#include <string>

namespace quorelly {

class Connection;

enum class Strategy { One, Two, Three, Four, Expand, Recursive };

// Every one, the four methods first, in the order the help lists them;
// a strategy of the command line's own also has its entry in Strategy.cpp.
inline constexpr Strategy kStrategies[] = {Strategy::One,    Strategy::Two,    Strategy::Three,
                                           Strategy::Four,   Strategy::Expand, Strategy::Recursive};

// The window's method, or none for a strategy of the command line's own.
constexpr std::optional<Method> MethodOf(Strategy strategy)
{
    if (strategy > Strategy::Four)
        return std::nullopt;
    return static_cast<Method>(strategy);
}

// "1" to "4", or the strategy's name.
std::string StrategyName(Strategy strategy);

// The loader of a method from the table, or the strategy's own.
Loader LoaderOf(const LoaderTable& loaders, Strategy strategy);

// Why the strategy cannot load the layout from the connection's database
// (opening it), or empty; the four methods load from every database.
std::string StrategyMissing(Strategy strategy, Connection& connection, const MenuLayout& layout);

} // namespace quorelly
