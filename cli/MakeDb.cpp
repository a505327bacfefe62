#include "cli/MakeDb.h"

#include "cli/Records.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"

#include "menu_source/MenuWriter.h"
#include "menu_source/SourceTable.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace quorelly {

namespace {

// Our own bounded draw and shuffle: the standard distributions may differ
// between library versions, and a seed must give the same database anywhere.
uint64_t Below(std::mt19937_64& rng, uint64_t bound) { return rng() % bound; }

template <typename T>
void Shuffle(std::vector<T>& values, std::mt19937_64& rng)
{
    for (size_t i = values.size(); i > 1; --i)
        std::swap(values[i - 1], values[Below(rng, i)]);
}

int DefaultFanout(Shape shape, int items)
{
    switch (shape) {
    case Shape::Wide:
        // Two levels, each about the square root of the items wide.
        return std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(items)))));
    case Shape::Balanced:
    case Shape::Deep:
    case Shape::Random:
        break;
    }
    return 10;
}

} // namespace

GeneratedMenu GenerateMenu(int items, const MenuShape& shape)
{
    GeneratedMenu menu;
    menu.fanout = shape.fanout.value_or(DefaultFanout(shape.shape, items));
    std::mt19937_64 rng(shape.seed);
    const auto n = static_cast<size_t>(items);
    const auto fanout = static_cast<size_t>(menu.fanout);

    // parent[i] for item i (ids 1 to n; index 0 is the invisible root), with
    // every parent before its children.
    std::vector<int32_t> parent(n + 1, 0);
    std::vector<int32_t> level(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        size_t p = 0;
        switch (shape.shape) {
        case Shape::Balanced:
        case Shape::Wide:
            // Breadth-first complete: the children of p are p*K+1 to p*K+K.
            p = (i - 1) / fanout;
            break;
        case Shape::Deep:
            // K chains side by side, each item under the one K before it.
            p = i > fanout ? i - fanout : 0;
            break;
        case Shape::Random:
            p = Below(rng, i);
            break;
        }
        parent[i] = static_cast<int32_t>(p);
        level[i] = level[p] + 1;
        menu.depth = std::max(menu.depth, level[i]);
    }

    std::vector<int32_t> newId(n + 1);
    for (size_t i = 0; i <= n; ++i)
        newId[i] = static_cast<int32_t>(i);
    if (shape.shuffleIds) {
        std::vector<int32_t> ids(newId.begin() + 1, newId.end());
        Shuffle(ids, rng);
        std::copy(ids.begin(), ids.end(), newId.begin() + 1);
    }

    menu.rows.reserve(n);
    for (size_t i = 1; i <= n; ++i)
        menu.rows.push_back({newId[i], newId[static_cast<size_t>(parent[i])], 0});

    // Position among siblings in id order, the order the loaders sort by.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    if (shape.shuffleIds)
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const GeneratedRow& x = menu.rows[a];
            const GeneratedRow& y = menu.rows[b];
            return x.parent != y.parent ? x.parent < y.parent : x.id < y.id;
        });
    else
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return menu.rows[a].parent < menu.rows[b].parent; });
    int32_t position = 0;
    for (size_t k = 0; k < n; ++k) {
        position = k > 0 && menu.rows[order[k]].parent == menu.rows[order[k - 1]].parent ? position + 1 : 1;
        menu.rows[order[k]].seqno = position;
    }

    if (shape.shuffleIds)
        Shuffle(menu.rows, rng);
    return menu;
}

namespace {

std::string Summary(const std::string& where, const MakeDbOptions& options, const GeneratedMenu& menu)
{
    std::string line = where + ": " + std::to_string(options.items) + " items, shape " + ShapeName(options.shape.shape)
                       + ", fanout " + std::to_string(menu.fanout) + ", " + std::to_string(menu.depth)
                       + " levels, seed " + std::to_string(options.shape.seed);
    if (options.shape.shuffleIds)
        line += ", shuffled ids";
    if (options.layout)
        line += ", in table " + options.layout->table;
    return line + "\n";
}

} // namespace

std::string MakeDatabase(const MakeDbOptions& options)
{
    // A file is checked, a server URI read, before the menu is generated.
    const std::unique_ptr<MenuWriter> writer = WriterSourceFor(options.out).writer(options.out, options.force, options.layout);
    const GeneratedMenu menu = GenerateMenu(options.items, options.shape);
    writer->Write(menu.rows);
    if (options.format == ReportFormat::Text)
        return Summary(writer->Where(), options, menu);
    const Records records{
        {"written_to", "tables", "items", "shape", "fanout", "levels", "seed", "shuffled_ids"},
        {{RecordField::Of(writer->Where()),
          RecordField::Of(options.layout ? options.layout->table : SimpleLayout.Table + "," + ComplexLayout.Table),
          RecordField::NumberOf(options.items), RecordField::Of(ShapeName(options.shape.shape)),
          RecordField::NumberOf(menu.fanout), RecordField::NumberOf(menu.depth),
          RecordField::NumberOf(std::to_string(options.shape.seed)),
          RecordField::Of(options.shape.shuffleIds ? "yes" : "no")}}};
    switch (options.format) {
    case ReportFormat::Csv:
        return CsvText(records);
    case ReportFormat::Markdown:
        return MarkdownText(records);
    default:
        break;
    }
    JsonWriter json;
    BeginJsonDocument(json, "makedb", Connection::Describe(options.out));
    for (size_t c = 0; c + 1 < records.columns.size(); ++c)
        WriteJsonField(json.Key(records.columns[c]), records.rows[0][c]);
    json.Key("shuffled_ids").Bool(options.shape.shuffleIds);
    json.EndObject();
    return json.Text();
}

} // namespace quorelly
