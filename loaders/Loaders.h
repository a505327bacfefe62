#pragma once

#include "LoadContext.h"

namespace quorelly {

struct MenuLayout;

// One query per item, depth-first.
void LoadMethod1(LoadContext& context, const MenuLayout& layout);
// One statement for the deeper items, a list of row positions, passes.
void LoadMethod2(LoadContext& context, const MenuLayout& layout);
// As method 2, removing placed entries between passes.
void LoadMethod3(LoadContext& context, const MenuLayout& layout);
// One descending statement, a list of whole records, walked from its end.
void LoadMethod4(LoadContext& context, const MenuLayout& layout);

using Loader = void (*)(LoadContext&, const MenuLayout&);

// The loaders indexed by method entry (0 for method "1").
struct LoaderTable {
    Loader method[4];
};
extern const LoaderTable DefaultLoaders;

// The selection of the window: menu type index times 4 plus method index.
// Returns false for a selection outside 0 to 7, which runs nothing.
bool RunSelection(const LoaderTable& loaders, int selection, LoadContext& context);

} // namespace quorelly
