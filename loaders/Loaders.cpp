/*
 * Pairs each load method with its loader and runs the chosen one on a menu's layout. The default
 * table wraps every loader so that running out of memory reaches the caller as a runtime_error.
 */
#include "loaders/Loaders.h"

#include "loaders/LoadContext.h"
#include "tree_store/TreeNodes.h"

#include <new>
#include <stdexcept>

namespace quorelly {

std::string MethodName(Method method) { return std::to_string(IndexOf(method) + 1); }

LoaderTable DefaultLoaders()
{
    // The order must follow Method's enumerators, because the table is indexed by IndexOf.
    return LoaderTable{{MemoryGuarded(LoadMethod1), MemoryGuarded(LoadMethod2), MemoryGuarded(LoadMethod3),
                        MemoryGuarded(LoadMethod4)}};
}

Loader MemoryGuarded(Loader load)
{
    return [load = std::move(load)](LoadContext& context, const MenuLayout& layout) {
        // Only bad_alloc is translated; other exceptions pass through unchanged.
        try {
            load(context, layout);
        } catch (const std::bad_alloc&) {
            // Counted before Clear, as the message needs the number afterwards.
            const uint32_t added = context.Items.Count();
            context.Items.Clear();
            throw std::runtime_error("Not enough memory to load the menu: it ran out after " + std::to_string(added)
                                     + " items");
        }
    };
}

void RunLoad(const LoaderTable& loaders, MenuType menu, Method method, LoadContext& context)
{
    loaders[method](context, LayoutOf(menu));
}

void RunLoad(const LoaderTable& loaders, const MenuLayout& layout, Method method, LoadContext& context)
{
    loaders[method](context, layout);
}

} // namespace quorelly
