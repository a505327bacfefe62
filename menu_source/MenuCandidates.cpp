#include "menu_source/MenuCandidates.h"

#include "menu_source/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quorelly {

namespace {

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool EndsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool CaptionNamed(const std::string& lowerName)
{
    for (const char* word : {"name", "title", "caption", "label", "text"})
        if (Contains(lowerName, word))
            return true;
    return false;
}

// Whether a column may hold ids: integers, or where text is allowed, text
// that the loaders read as integers.
bool IdType(const CatalogColumn& column, bool text) { return column.integer || (text && column.text); }

// A text column named like a caption ("parent_name") holds a caption.
bool LooksLikeParent(const CatalogColumn& column, bool text)
{
    const std::string name = AsciiLowerCase(column.name);
    return IdType(column, text) && Contains(name, "parent") && (column.integer || !CaptionNamed(name));
}

// How much a column's name looks like the table's item id; 0: not at all.
int IdScore(const CatalogColumn& column, const std::string& table, bool text)
{
    if (!IdType(column, text) || LooksLikeParent(column, text))
        return 0;
    const std::string name = AsciiLowerCase(column.name);
    const std::string own = AsciiLowerCase(table);
    if (name == "id")
        return 4;
    if (name == own + "_id" || name == own + "id")
        return 3;
    if (column.primaryKey)
        return 2;
    return EndsWith(name, "id") ? 1 : 0;
}

// Beside the id and parent: the first text column named like a caption,
// else the first column of a text type, else the first that may hold text.
const CatalogColumn* TextColumn(const CatalogTable& table, const CatalogColumn* id, const CatalogColumn* parent)
{
    const CatalogColumn* typed = nullptr;
    const CatalogColumn* untyped = nullptr;
    for (const CatalogColumn& column : table.columns) {
        if (!column.text || &column == id || &column == parent)
            continue;
        if (CaptionNamed(AsciiLowerCase(column.name)))
            return &column;
        const CatalogColumn*& first = column.integer ? untyped : typed;
        if (!first)
            first = &column;
    }
    return typed ? typed : untyped;
}

// An integer column named like a sibling order.
const CatalogColumn* OrderColumn(const CatalogTable& table, const std::vector<const CatalogColumn*>& taken)
{
    for (const CatalogColumn& column : table.columns) {
        if (!column.integer || std::find(taken.begin(), taken.end(), &column) != taken.end())
            continue;
        const std::string name = AsciiLowerCase(column.name);
        if (EndsWith(name, "id"))
            continue;
        for (const char* word : {"seq", "position", "sort", "order", "ordinal"})
            if (Contains(name, word))
                return &column;
        if (name == "pos")
            return &column;
    }
    return nullptr;
}

// The primary key's one column, for a foreign key that names none.
const CatalogColumn* PrimaryKey(const CatalogTable& table)
{
    const CatalogColumn* key = nullptr;
    for (const CatalogColumn& column : table.columns)
        if (column.primaryKey) {
            if (key)
                return nullptr;
            key = &column;
        }
    return key;
}

// A --table value names a table, or a schema and a table, at the first dot.
bool Nameable(const CatalogTable& table)
{
    return !table.name.empty() && table.name.find('.') == std::string::npos
        && table.schema.find('.') == std::string::npos;
}

// The table's layout with ids of integer columns, or where text is
// allowed, of text columns too.
std::optional<UserLayoutNames> Candidate(const CatalogTable& table, bool text)
{
    const CatalogColumn* id = nullptr;
    const CatalogColumn* parent = nullptr;
    bool referenced = false;
    for (const SelfReference& reference : table.selfReferences) {
        const CatalogColumn* from = table.Column(reference.column);
        const CatalogColumn* to = reference.referenced.empty() ? PrimaryKey(table) : table.Column(reference.referenced);
        if (from && to && from != to && IdType(*from, text) && IdType(*to, text)) {
            parent = from;
            id = to;
            referenced = true;
            break;
        }
    }
    if (!referenced) {
        int best = 0;
        for (const CatalogColumn& column : table.columns)
            if (const int score = IdScore(column, table.name, text); score > best) {
                best = score;
                id = &column;
            }
        for (const CatalogColumn& column : table.columns)
            if (!parent && LooksLikeParent(column, text) && &column != id)
                parent = &column;
    }
    const CatalogColumn* caption = TextColumn(table, id, parent);
    if (!id || !parent || !caption)
        return std::nullopt;

    UserLayoutNames names;
    names.table = table.QualifiedName();
    names.id = id->name;
    names.parent = parent->name;
    names.text = caption->name;
    if (const CatalogColumn* order = OrderColumn(table, {id, parent, caption}))
        names.order = order->name;
    // A parent that must name an existing item cannot hold 0.
    names.topLevel = referenced && !parent->notNull ? TopLevel::Null : TopLevel::Zero;
    return names;
}

} // namespace

std::optional<UserLayoutNames> MenuCandidate(const CatalogTable& table)
{
    if (!table.readable || !Nameable(table))
        return std::nullopt;
    // Ids of text only where no integer columns would do.
    if (std::optional<UserLayoutNames> names = Candidate(table, false))
        return names;
    return Candidate(table, true);
}

bool TextIds(const CatalogTable& table, const UserLayoutNames& names)
{
    for (const std::string* name : {&names.id, &names.parent})
        if (const CatalogColumn* column = table.Column(*name); column && !column->integer)
            return true;
    return false;
}

std::vector<UserLayoutNames> MenuCandidates(const TableCatalog& catalog)
{
    std::vector<UserLayoutNames> candidates;
    for (const CatalogTable& table : catalog)
        if (std::optional<UserLayoutNames> names = MenuCandidate(table))
            candidates.push_back(*std::move(names));
    return candidates;
}

std::string ShellQuoted(const std::string& word)
{
    const auto harmless = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_-./:@%+=,").find(c) != std::string_view::npos;
    };
    if (!word.empty() && std::all_of(word.begin(), word.end(), harmless))
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string LayoutOptions(const UserLayoutNames& names)
{
    std::string options = "--table " + ShellQuoted(names.table) + " --id " + ShellQuoted(names.id) + " --parent "
        + ShellQuoted(names.parent) + " --text " + ShellQuoted(names.text);
    if (!names.order.empty())
        options += " --order " + ShellQuoted(names.order);
    return options + " --top-level " + (names.topLevel == TopLevel::Null ? "null" : "zero");
}

} // namespace quorelly
