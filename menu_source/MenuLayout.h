#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorelly {

// One of the two table layouts a menu can be stored in, with every statement
// the loaders run against it.
enum class MenuType { Simple, Complex };

struct MenuLayout {
    MenuType Type;
    std::string_view Name; // "simple" or "complex"
    std::string_view Table;
    std::string_view IdColumn;
    std::string_view ParentColumn;
    std::string_view TextColumn;

    std::string_view TopLevelSQL;
    std::string_view ChildrenHead;    // followed by the parent id
    std::string_view ChildrenOrderBy; // after one space
    std::string_view AscendingSQL;
    std::string_view DescendingSQL;

    // The children statement: head, the id in decimal, a space, the ORDER BY.
    std::string ChildrenSQL(int32_t parentId) const;
};

extern const MenuLayout SimpleLayout;
extern const MenuLayout ComplexLayout;

inline const MenuLayout& LayoutOf(MenuType type) { return type == MenuType::Simple ? SimpleLayout : ComplexLayout; }

} // namespace quorelly
