#include "menu_source/MenuLayout.h"

#include <charconv>

namespace quorelly {

const MenuLayout SimpleLayout{
    MenuType::Simple,
    "simple",
    "MENU",
    "MENU_ID",
    "PARENT_MENU_ID",
    "NAME",
    "SEQNO",
    false,
    "SELECT * FROM MENU WHERE PARENT_MENU_ID = 0 ORDER BY MENU_ID, SEQNO",
    "SELECT * FROM MENU WHERE PARENT_MENU_ID = ",
    "ORDER BY MENU_ID, SEQNO",
    "SELECT * FROM MENU WHERE PARENT_MENU_ID > 0 ORDER BY PARENT_MENU_ID, MENU_ID, SEQNO",
    "SELECT * FROM MENU WHERE PARENT_MENU_ID > 0 ORDER BY PARENT_MENU_ID DESC, MENU_ID DESC, SEQNO DESC",
    "",
    "SELECT COUNT(*) AS total, COUNT(CASE WHEN PARENT_MENU_ID IS NULL THEN 1 END) AS other FROM MENU",
    "SELECT COUNT(*) AS total FROM MENU WHERE PARENT_MENU_ID >= 0",
    "",
    "SELECT MENU_ID AS profile_id, PARENT_MENU_ID AS profile_parent, CASE WHEN PARENT_MENU_ID IS NULL THEN 1 ELSE 0 END"
    " AS profile_parent_null FROM MENU",
};

const MenuLayout ComplexLayout{
    MenuType::Complex,
    "complex",
    "menu_tree",
    "menu_id",
    "parent_id",
    "menu_caption",
    "",
    false,
    "SELECT * FROM menu_tree WHERE parent_id = 0 ORDER BY menu_id",
    "SELECT * FROM menu_tree WHERE parent_id = ",
    "ORDER BY menu_id",
    "SELECT * FROM menu_tree WHERE parent_id > 0 ORDER BY parent_id, menu_id",
    "SELECT * FROM menu_tree WHERE parent_id > 0 ORDER BY parent_id DESC, menu_id DESC",
    "",
    "SELECT COUNT(*) AS total, COUNT(CASE WHEN parent_id IS NULL THEN 1 END) AS other FROM menu_tree",
    "SELECT COUNT(*) AS total FROM menu_tree WHERE parent_id >= 0",
    "",
    "SELECT menu_id AS profile_id, parent_id AS profile_parent, CASE WHEN parent_id IS NULL THEN 1 ELSE 0 END"
    " AS profile_parent_null FROM menu_tree",
};

std::string MenuLayout::ChildrenSQL(int32_t parentId) const
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, parentId).ptr;
    std::string sql;
    sql.reserve(ChildrenHead.size() + static_cast<size_t>(end - digits) + 1 + ChildrenOrderBy.size());
    sql.append(ChildrenHead).append(digits, end).append(1, ' ').append(ChildrenOrderBy);
    return sql;
}

} // namespace quorelly
