/*
 * Runs one menu load from the command line and turns the outcome into a string of text, JSON, CSV
 * or Markdown. RunLoad fills a node store, either a plain one or the one inside a shown tree view,
 * through the loader for the chosen method, which also receives the stats and the sink for the
 * count text. These are then gathered in a LoadResult that the format helpers read without
 * changing. Nothing is printed here, so a load that throws yields no partial output.
 */
#include "cli/LoadCommand.h"

#include "cli/GuiApp.h"
#include "cli/Records.h"
#include "cli/TablesCommand.h"
#include "loaders/ElapsedFormat.h"
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/UserLayout.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"
#include "tree_store/TreeWalk.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace quorelly {

namespace {

// Stands in for the window's count label.
class CapturedResult : public ResultSink {
public:
    // Only the count is kept; the first text is dropped because RunLoad formats the time itself
    // from the stats.
    void ShowResult(const std::string&, const std::string& count) override { countText = count; }
    std::string countText;
};

// Fixed at three decimals, so 131250000 ns gives "131.250". The longest 64-bit count of
// nanoseconds needs 18 characters with its sign, so it fits the buffer.
std::string Milliseconds(std::chrono::nanoseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1e6);
    return text;
}

// What a load gives, for the formats scripts read.
struct LoadResult {
    // The references borrow RunLoad's argument and locals, so a LoadResult must not outlive that
    // call. RunLoad sets the members by position, so their order matters.
    const LoadOptions& options;
    std::string dataSource; // without its password
    const TTreeNodes& items;
    const LoadStats& stats;
    std::string countText;
};

std::string MenuName(const LoadOptions& options)
{
    return options.layout ? options.layout->table : std::string(NameOf(kMenuTypeNames, options.menu));
}

Records ResultRecords(const LoadResult& load)
{
    return {{"data_source", "menu", "method", "elapsed_ms", "items", "unplaced"},
            {{RecordField::Of(load.dataSource), RecordField::Of(MenuName(load.options)),
              RecordField::Of(NameOf(kMethodNames, load.options.method)),
              RecordField::NumberOf(Milliseconds(load.stats.elapsed)),
              RecordField::NumberOf(static_cast<long long>(load.items.Count())),
              RecordField::NumberOf(load.stats.unplaced)}}};
}

// The dump's rows, texts escaped as the dump has them.
Records TreeRecords(const TTreeNodes& items)
{
    Records records{{"depth", "id", "parent_id", "text"}, {}};
    VisitPreOrder(items, [&records](const TTreeNode& node, int depth) {
        const TMenuTreeItem& item = node.Data();
        records.rows.push_back({RecordField::NumberOf(depth), RecordField::NumberOf(item.MenuID),
                                RecordField::NumberOf(item.ParentID), RecordField::Of(EscapeText(item.MenuText))});
    });
    return records;
}

// The tree nested: each node with its children, walked without recursion.
void WriteTree(JsonWriter& json, const TTreeNodes& items)
{
    json.BeginArray();
    // An object is opened on the way down and closed on the way up, so the parent links do the
    // work of a stack.
    for (const TTreeNode* node = items.GetFirstNode(); node;) {
        const TMenuTreeItem& item = node->Data();
        json.BeginObject();
        json.Key("id").Integer(item.MenuID);
        json.Key("parent_id").Integer(item.ParentID);
        json.Key("text").String(item.MenuText);
        if (node->FirstChild()) {
            json.Key("children").BeginArray();
            node = node->FirstChild();
            continue;
        }
        json.EndObject();
        // A node with no next sibling ends its parent's list, so each step up closes that children
        // array and then the parent's object. For a lone top node A holding B and C, with D under
        // C: after D the climb closes C, then A, and stops at null, leaving the outer array to the
        // last line.
        while (node && !node->NextSibling()) {
            node = node->Parent();
            if (node)
                json.EndArray().EndObject();
        }
        if (node)
            node = node->NextSibling();
    }
    json.EndArray();
}

std::string LoadJson(const LoadResult& load)
{
    JsonWriter json;
    BeginJsonDocument(json, "load", load.dataSource);
    json.Key("menu").String(MenuName(load.options));
    json.Key("method").String(NameOf(kMethodNames, load.options.method));
    json.Key("elapsed_ms").Number(static_cast<double>(load.stats.elapsed.count()) / 1e6);
    json.Key("count_text").String(load.countText);
    json.Key("items").Integer(load.items.Count());
    json.Key("unplaced").Integer(load.stats.unplaced);
    json.Key("unplaced_ids").BeginArray();
    for (const int32_t id : load.stats.unplacedIds)
        json.Integer(id);
    json.EndArray();
    if (load.options.stats) {
        json.Key("stats").BeginObject();
        for (const auto& [key, value] : StatsFields(load.stats))
            json.Key(key).NumberText(value);
        json.EndObject();
    }
    if (load.options.dump) {
        json.Key("tree");
        WriteTree(json, load.items);
    }
    json.EndObject();
    return json.Text();
}

} // namespace

// LoadJson and StatsLine both read this list, so a key added or moved here changes both outputs.
std::vector<std::pair<std::string, std::string>> StatsFields(const LoadStats& stats)
{
    std::vector<std::pair<std::string, std::string>> fields{
        {"queries", std::to_string(stats.queries)},
        {"passes", std::to_string(stats.passes)},
        {"searches", std::to_string(stats.searches)},
        {"visits", std::to_string(stats.visits)},
        {"candidate_hits", std::to_string(stats.candidateHits)},
        {"unplaced", std::to_string(stats.unplaced)},
    };
    // The phases must be numbered from 0 without gaps, as the index is cast straight to a phase.
    for (int p = 0; p < LoadStats::PhaseCount; ++p) {
        const auto phase = static_cast<LoadStats::Phase>(p);
        fields.emplace_back(std::string(PhaseName(phase)) + "_ms", Milliseconds(stats.phase[phase]));
    }
    fields.emplace_back("search_ms", Milliseconds(stats.search));
    fields.emplace_back("elapsed_ms", Milliseconds(stats.elapsed));
    return fields;
}

std::string StatsLine(const LoadStats& stats)
{
    std::string line = "stats:";
    for (const auto& [key, value] : StatsFields(stats))
        line.append(" ").append(key).append("=").append(value);
    return line;
}

std::string RunLoad(const LoadOptions& options)
{
    // The view, when there is one, goes before its application.
    std::unique_ptr<QApplication> application;
    // Declared after the application because locals are destroyed in reverse order.
    std::unique_ptr<MenuTreeView> view;
    TTreeNodes plainStore;
    if (options.view) {
        application = StartGui();
        view = std::make_unique<MenuTreeView>();
        view->resize(301, 309);
        view->show();
        // Handles the pending show and paint events now rather than after the load has started.
        QCoreApplication::processEvents();
    }
    TTreeNodes& items = view ? view->Items() : plainStore;

    Connection connection(options.database);
    CapturedResult result;
    LoadStats stats;
    LoadContext context{connection, items, result, stats};
    if (options.layout) {
        const MenuLayout layout = connection.UserLayout(*options.layout);
        LoaderOf(DefaultLoaders(), options.method)(context, layout);
    } else {
        // Only the built-in menus get the hint about tables; errors from a user layout pass
        // through as they are. The call sits inside the handler, while the caught exception is
        // still the current one.
        try {
            LoaderOf(DefaultLoaders(), options.method)(context, LayoutOf(options.menu));
        } catch (const std::runtime_error&) {
            RethrowWithTablesHint(options.database, {options.menu});
        }
    }

    const LoadResult loaded{options, connection.Describe(options.database), items, stats, result.countText};
    switch (options.format) {
    case ReportFormat::Json:
        return LoadJson(loaded);
    case ReportFormat::Csv:
        // A CSV text carries one header, so a dump replaces the result row instead of following
        // it; Markdown below gives both tables. Neither format looks at the stats option.
        return options.dump ? CsvText(TreeRecords(items)) : CsvText(ResultRecords(loaded));
    case ReportFormat::Markdown: {
        std::string out = MarkdownText(ResultRecords(loaded));
        if (options.dump)
            out.append("\n").append(MarkdownText(TreeRecords(items)));
        return out;
    }
    case ReportFormat::Text:
        break;
    }
    std::string out;
    if (options.dump)
        out += DumpTree(items);
    // The window's time text reads 30 ms as more than 131 ms; a script reads
    // the milliseconds with their unit.
    out += FormatMilliseconds(stats.elapsed) + '\n';
    out += result.countText + '\n';
    if (const std::string leftOut = LeftOutText(stats); !leftOut.empty())
        out += leftOut + '\n';
    if (options.stats)
        out += StatsLine(stats) + '\n';
    return out;
}

} // namespace quorelly
