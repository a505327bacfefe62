// The recursive statements that read a menu in tree order, one per dialect.
#include "menu_source/TreeOrder.h"

#include <vector>

namespace quorelly {
namespace {

// The layout's names as a statement writes them.
struct Names {
    std::string table;
    std::string id;
    std::string parent;
    std::string text;
    std::string order;             // empty without one, or where it is one of the three above
    std::vector<std::string> keys; // the sibling order, as the children statement sorts
};

Names NamesOf(const MenuLayout& layout)
{
    const StatementNames& written = layout.Written;
    Names names{written.table, written.id, written.parent, written.text, written.order, written.siblingKeys};
    if (names.order == names.id || names.order == names.parent || names.order == names.text)
        names.order.clear();
    return names;
}

// "c.a, c.b, c.c" for the columns of the result, with the given prefix.
std::string Columns(const Names& names, const std::string& prefix)
{
    std::string list;
    list.append(prefix).append(names.id).append(", ");
    list.append(prefix).append(names.parent).append(", ");
    list.append(prefix).append(names.text);
    if (!names.order.empty())
        list.append(", ").append(prefix).append(names.order);
    return list;
}

// The top level, and the rows the list statements read, as the other
// statements mark them.
std::string TopLevelWhere(const MenuLayout& layout, const Names& names)
{
    std::string where = " WHERE c.";
    return where.append(names.parent).append(layout.NullTopLevel ? " IS NULL" : " = 0");
}

std::string JoinChildren(const MenuLayout& layout, const Names& names)
{
    std::string join = " FROM tree_walk AS w JOIN ";
    join.append(names.table).append(" AS c ON c.").append(names.parent).append(" = w.").append(names.id);
    join.append(" WHERE c.").append(names.parent).append(layout.NullTopLevel ? " IS NOT NULL" : " > 0");
    return join;
}

// Where the recursion's queue can be ordered: the deepest row first walks
// depth first, and among one parent's children the sibling order decides.
std::string OrderedQueueSQL(const MenuLayout& layout, const Names& names)
{
    const std::string columns = Columns(names, "");
    const size_t width = names.order.empty() ? 3 : 4;
    std::string sql = "WITH RECURSIVE tree_walk(";
    sql.append(columns).append(", tree_depth, tree_path, tree_cycle) AS (SELECT ").append(Columns(names, "c."));
    sql.append(", 0, '/' || c.").append(names.id).append(" || '/', 0 FROM ").append(names.table).append(" AS c");
    sql.append(TopLevelWhere(layout, names));
    sql.append(" UNION ALL SELECT ").append(Columns(names, "c.")).append(", w.tree_depth + 1, w.tree_path || c.");
    sql.append(names.id).append(" || '/', instr(w.tree_path, '/' || c.").append(names.id).append(" || '/') > 0");
    sql.append(JoinChildren(layout, names)).append(" AND w.tree_cycle = 0 ORDER BY ");
    sql.append(std::to_string(width + 1)).append(" DESC");
    for (const std::string& key : names.keys) {
        // By position: the queue's order names the result's columns.
        const size_t at = key == names.id ? 1 : 4;
        sql.append(", ").append(std::to_string(at));
    }
    sql.append(") SELECT ").append(columns).append(", tree_depth FROM tree_walk");
    return sql;
}

// The standard's clauses: the depth-first order by the sibling keys, and
// the cycle mark, which reads the row that closes a cycle but walks no
// further from it.
std::string SearchClauseSQL(const MenuLayout& layout, const Names& names)
{
    const std::string columns = Columns(names, "");
    std::string sql = "WITH RECURSIVE tree_walk AS (SELECT ";
    sql.append(Columns(names, "c.")).append(", 0 AS tree_depth FROM ").append(names.table).append(" AS c");
    sql.append(TopLevelWhere(layout, names));
    sql.append(" UNION ALL SELECT ").append(Columns(names, "c.")).append(", w.tree_depth + 1");
    sql.append(JoinChildren(layout, names)).append(") SEARCH DEPTH FIRST BY ");
    for (size_t i = 0; i < names.keys.size(); ++i)
        sql.append(i ? ", " : "").append(names.keys[i]);
    sql.append(" SET tree_order CYCLE ").append(names.id).append(" SET tree_cycle USING tree_seen SELECT ");
    sql.append(columns).append(", tree_depth FROM tree_walk ORDER BY tree_order");
    return sql;
}

// One sibling key of row c as fixed-width text that sorts as the key does:
// a mark for NULL, then the signed value with its sign bit flipped, in hex.
std::string SortKey(const std::string& key)
{
    std::string text = "IF(c.";
    text.append(key).append(" IS NULL, '0', CONCAT('1', LPAD(HEX(CAST(c.").append(key);
    return text.append(" AS SIGNED) ^ 0x8000000000000000), 16, '0')))");
}

// Where the recursion walks level by level and sorts nothing inside: each
// row carries its path's keys, fixed width so that the text sorts as the
// tree, and its path's ids for the cycle check.
std::string SortedPathSQL(const MenuLayout& layout, const Names& names)
{
    const std::string columns = Columns(names, "");
    std::string keys = "CONCAT(";
    for (size_t i = 0; i < names.keys.size(); ++i)
        keys.append(i ? ", " : "").append(SortKey(names.keys[i]));
    keys.append(")");
    // Paths of some seven hundred levels; both together stay within a row.
    const auto wide = [](const char* length) {
        return std::string(" AS CHAR(").append(length).append(") CHARACTER SET ascii) COLLATE ascii_bin");
    };
    // The server's default stops the recursion at 1,000 levels with only a
    // warning, and a lax sql_mode would cut a path that outgrows its column:
    // either way rows silently missing. Both limits are lifted or made errors.
    std::string sql = "SET STATEMENT max_sort_length = 8388608, max_recursive_iterations = 4294967295, sql_mode = "
                      "'STRICT_ALL_TABLES' FOR WITH RECURSIVE tree_walk AS (SELECT ";
    sql.append(Columns(names, "c.")).append(", 0 AS tree_depth, CAST(").append(keys).append(wide("24000"));
    sql.append(" AS tree_sort, CAST(CONCAT('/', c.").append(names.id).append(", '/')").append(wide("12000"));
    sql.append(" AS tree_path, 0 AS tree_cycle FROM ").append(names.table).append(" AS c");
    sql.append(TopLevelWhere(layout, names));
    sql.append(" UNION ALL SELECT ").append(Columns(names, "c.")).append(", w.tree_depth + 1, CONCAT(w.tree_sort, ");
    sql.append(keys).append("), CONCAT(w.tree_path, c.").append(names.id).append(", '/'), LOCATE(CONCAT('/', c.");
    sql.append(names.id).append(", '/'), w.tree_path) > 0").append(JoinChildren(layout, names));
    sql.append(" AND w.tree_cycle = 0) SELECT ").append(columns);
    sql.append(", tree_depth FROM tree_walk ORDER BY tree_sort");
    return sql;
}

} // namespace

std::string TreeOrderSQL(RecursiveDialect dialect, const MenuLayout& layout)
{
    const Names names = NamesOf(layout);
    switch (dialect) {
    case RecursiveDialect::OrderedQueue:
        return OrderedQueueSQL(layout, names);
    case RecursiveDialect::SearchClause:
        return SearchClauseSQL(layout, names);
    case RecursiveDialect::SortedPath:
        break;
    }
    return SortedPathSQL(layout, names);
}

} // namespace quorelly
