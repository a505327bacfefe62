#include "cli/LoadCommand.h"

#include "cli/GuiApp.h"
#include "cli/TablesCommand.h"
#include "loaders/ElapsedFormat.h"
#include "loaders/LoadContext.h"
#include "loaders/LoadStats.h"
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/UserLayout.h"
#include "tree_store/TreeDump.h"
#include "tree_store/TreeNodes.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace quorelly {

namespace {

// Stands in for the window's count label.
class CapturedResult : public ResultSink {
public:
    void ShowResult(const std::string&, const std::string& count) override { countText = count; }
    std::string countText;
};

std::string Milliseconds(std::chrono::nanoseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1e6);
    return text;
}

} // namespace

std::string StatsLine(const LoadStats& stats)
{
    std::string line = "stats:";
    line += " queries=" + std::to_string(stats.queries);
    line += " passes=" + std::to_string(stats.passes);
    line += " searches=" + std::to_string(stats.searches);
    line += " visits=" + std::to_string(stats.visits);
    line += " candidate_hits=" + std::to_string(stats.candidateHits);
    line += " unplaced=" + std::to_string(stats.unplaced);
    for (int p = 0; p < LoadStats::PhaseCount; ++p) {
        const auto phase = static_cast<LoadStats::Phase>(p);
        line += std::string(" ") + PhaseName(phase) + "_ms=" + Milliseconds(stats.phase[phase]);
    }
    line += " search_ms=" + Milliseconds(stats.search);
    line += " elapsed_ms=" + Milliseconds(stats.elapsed);
    return line;
}

std::string RunLoad(const LoadOptions& options)
{
    // The view, when there is one, goes before its application.
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MenuTreeView> view;
    TTreeNodes plainStore;
    if (options.view) {
        application = StartGui();
        view = std::make_unique<MenuTreeView>();
        view->resize(301, 309);
        view->show();
        QCoreApplication::processEvents();
    }
    TTreeNodes& items = view ? view->Items() : plainStore;

    Connection connection(options.database);
    CapturedResult result;
    LoadStats stats;
    LoadContext context{connection, items, result, stats};
    if (options.layout) {
        const MenuLayout layout = connection.UserLayout(*options.layout);
        RunLoad(DefaultLoaders(), layout, options.method, context);
    } else {
        try {
            RunLoad(DefaultLoaders(), options.menu, options.method, context);
        } catch (const std::runtime_error&) {
            RethrowWithTablesHint(options.database, {options.menu});
        }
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
