#include "loaders/Loaders.h"

namespace quorelly {

std::string MethodName(Method method) { return std::to_string(IndexOf(method) + 1); }

LoaderTable DefaultLoaders() { return LoaderTable{{LoadMethod1, LoadMethod2, LoadMethod3, LoadMethod4}}; }

void RunLoad(const LoaderTable& loaders, MenuType menu, Method method, LoadContext& context)
{
    loaders[method](context, LayoutOf(menu));
}

void RunLoad(const LoaderTable& loaders, const MenuLayout& layout, Method method, LoadContext& context)
{
    loaders[method](context, layout);
}

} // namespace quorelly
