#include "Loaders.h"

#include "MenuLayout.h"

namespace quorelly {

const LoaderTable DefaultLoaders{{LoadMethod1, LoadMethod2, LoadMethod3, LoadMethod4}};

bool RunSelection(const LoaderTable& loaders, int selection, LoadContext& context)
{
    if (selection < 0 || selection > 7)
        return false;
    const MenuLayout& layout = selection < 4 ? SimpleLayout : ComplexLayout;
    loaders.method[selection % 4](context, layout);
    return true;
}

} // namespace quorelly
