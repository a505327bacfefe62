#include "cli/Strategy.h"

#include "menu_source/Connection.h"

namespace quorelly {

namespace {

// A strategy of the command line's own: its loader, and what a data source
// must offer for it.
struct ExtraStrategy {
    Strategy strategy;
    const char* name;
    void (*load)(LoadContext&, const MenuLayout&);
    // Why the connection's database cannot run it on the layout, or empty.
    std::string (*missing)(Connection&, const MenuLayout&);
};

std::string NoRecursiveStatement(Connection& connection, const MenuLayout& layout)
{
    return connection.TreeOrder(layout).missing;
}

// Children statements are the four methods' own: every database has them.
std::string Always(Connection&, const MenuLayout&) { return {}; }

const ExtraStrategy kExtraStrategies[] = {
    {Strategy::Expand, "expand", LoadExpand, Always},
    {Strategy::Recursive, "recursive", LoadRecursive, NoRecursiveStatement},
};

const ExtraStrategy* ExtraOf(Strategy strategy)
{
    for (const ExtraStrategy& extra : kExtraStrategies)
        if (extra.strategy == strategy)
            return &extra;
    return nullptr;
}

} // namespace

std::string StrategyName(Strategy strategy)
{
    if (const std::optional<Method> method = MethodOf(strategy))
        return MethodName(*method);
    const ExtraStrategy* extra = ExtraOf(strategy);
    return extra ? extra->name : "?";
}

Loader LoaderOf(const LoaderTable& loaders, Strategy strategy)
{
    if (const std::optional<Method> method = MethodOf(strategy))
        return loaders[*method];
    return MemoryGuarded(ExtraOf(strategy)->load);
}

std::string StrategyMissing(Strategy strategy, Connection& connection, const MenuLayout& layout)
{
    const ExtraStrategy* extra = ExtraOf(strategy);
    return extra ? extra->missing(connection, layout) : std::string();
}

} // namespace quorelly
