#pragma once

#include "loaders/LoadContext.h"
#include "menu_source/MenuLayout.h"

#include <functional>
#include <string>

namespace quorelly {

// One query per item, depth-first.
void LoadMethod1(LoadContext& context, const MenuLayout& layout);
// One statement for the deeper items, a list of row positions, passes.
void LoadMethod2(LoadContext& context, const MenuLayout& layout);
// As method 2, removing placed entries between passes.
void LoadMethod3(LoadContext& context, const MenuLayout& layout);
// One descending statement, a list of whole records, walked from its end.
void LoadMethod4(LoadContext& context, const MenuLayout& layout);

// The command line's own: children read as each node is opened. The top
// level and the first item's subtree make the first picture; every other
// node is then opened in turn, one children statement each, as method 1
// reads them, so the whole tree is method 1's.
void LoadExpand(LoadContext& context, const MenuLayout& layout);

// The command line's own: one recursive statement in tree order, each row
// placed along the current path.
void LoadRecursive(LoadContext& context, const MenuLayout& layout);

// The four methods, in the order the window lists them.
enum class Method { One, Two, Three, Four };
inline constexpr Method kMethods[] = {Method::One, Method::Two, Method::Three, Method::Four};

// "1" to "4".
std::string MethodName(Method method);
// The method of an entry of the window's list, from 0.
inline constexpr Method MethodAt(int index) { return static_cast<Method>(index); }
inline constexpr int IndexOf(Method method) { return static_cast<int>(method); }

using Loader = std::function<void(LoadContext&, const MenuLayout&)>;

// The loader of each method; tests put their own in.
struct LoaderTable {
    Loader method[4];
    const Loader& operator[](Method m) const { return method[IndexOf(m)]; }
};
LoaderTable DefaultLoaders();

// The loader, with memory running out turned into an error that says so:
// "Not enough memory to load the menu: it ran out after N items". The
// partial tree is released first, so that nothing looks loaded and the
// report has room.
Loader MemoryGuarded(Loader load);

// Runs the method's loader on the menu type's layout, or on a given one.
void RunLoad(const LoaderTable& loaders, MenuType menu, Method method, LoadContext& context);
void RunLoad(const LoaderTable& loaders, const MenuLayout& layout, Method method, LoadContext& context);

} // namespace quorelly
