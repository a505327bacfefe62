/*
 * Benches menu loads, either on one named database or on a menu generated for each size asked, and
 * returns the report as text. The options become a BenchSetup, the loads fill a list of tables in
 * place, and Report turns that list into the chosen format. The list lives outside the try block,
 * so the error path can still print what was measured before the failure. Notes on strategies left
 * out go to standard error, as do tree differences when the format is not text.
 */
#include "cli/BenchCommand.h"

#include "cli/Bench.h"
#include "cli/BenchReport.h"
#include "cli/GuiApp.h"
#include "cli/Interrupt.h"
#include "cli/MakeDb.h"
#include "cli/Plot.h"
#include "cli/Progress.h"
#include "cli/Records.h"
#include "cli/RttBench.h"
#include "cli/TablesCommand.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuWriter.h"
#include "menu_source/SourceTable.h"
#include "text/ErrorText.h"
#include "tree_store/TreeNodes.h"
#include "treeview/MenuTreeView.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace quorelly {

namespace {

// Gives the first tree number above those used so far, so that numbering can go on from table to
// table. Trees 0, 0 and 1 give 2; no tables, or only empty ones, give 0.
int NextTree(const std::vector<BenchTable>& tables)
{
    int next = 0;
    for (const BenchTable& table : tables)
        for (const PairResult& pair : table.pairs)
            next = std::max(next, pair.tree + 1);
    return next;
}

std::string Report(const std::vector<BenchTable>& tables, const BenchOptions& options, const std::vector<double>& rtts,
                   const JsonError* error = nullptr)
{
    // Generated menus are read from files made for the bench (and the
    // server named).
    const std::string dataSource = options.sizes.empty() || Connection::IsServer(options.database)
                                       ? Connection::Describe(options.database)
                                       : std::string("generated");
    // Estimates replace the usual report whatever the format, so the round trip summary below is
    // not reached for them.
    if (!options.estimateRtts.empty())
        return FormatEstimates(tables, options.estimateRtts, options.format, dataSource, error);
    std::string report = FormatReport(tables, options.format, dataSource, error);
    // The summary is free text and would break csv or json, so only the text format gets it.
    if (!rtts.empty() && options.format == ReportFormat::Text)
        report += FormatRttSummary(tables);
    return report;
}

} // namespace

std::string RunBenchCommand(const BenchOptions& options)
{
    // The view, when there is one, goes before its application.
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MenuTreeView> view;
    TTreeNodes plainStore;
    // A plot starts the application too, even when no view is shown.
    if (options.view || !options.plot.empty())
        application = StartGui();
    if (options.view) {
        view = std::make_unique<MenuTreeView>();
        view->resize(301, 309);
        view->show();
        // Lets the window handle its pending show and resize events before the first load is
        // timed.
        QCoreApplication::processEvents();
    }
    // The loads fill the view's own items when there is a view, else the plain store. Both are
    // locals of the whole function, so the reference stays valid through the benches below.
    TTreeNodes& store = view ? view->Items() : plainStore;

    BenchSetup setup;
    // A user layout takes the place of the built-in menus, so the list is left empty for it.
    setup.menus = options.layout ? std::vector<MenuType>{} : options.menus;
    setup.userLayout = options.layout;
    setup.methods = options.methods;
    setup.runs = options.runs;
    setup.warmup = options.warmup;
    // Once per data source and reason, whatever the format: the report keeps
    // the strategies that ran.
    std::vector<std::string> toldLeftOut;
    setup.leftOut = [&toldLeftOut](const std::string& line) {
        if (std::find(toldLeftOut.begin(), toldLeftOut.end(), line) != toldLeftOut.end())
            return;
        toldLeftOut.push_back(line);
        std::fprintf(stderr, "quorelly-cli: %s\n", line.c_str());
    };
    // Generated menus on a server go beside the same menus in files.
    const bool server = Connection::IsServer(options.database);
    // Through the relay a server is loaded once per round trip; estimates
    // need the loopback run only.
    const std::vector<double> rtts = !options.estimateRtts.empty() ? std::vector<double>{0.0} : options.rtts;
    const long long perServer = rtts.empty() ? 1 : static_cast<long long>(rtts.size());
    // Three sizes on a server with two round trips make 3 * (1 + 2) = 9: per size, the file once
    // and the server twice. Without a server they make 3. A named server counts one per round
    // trip, or 1 if there are none, and a named file 1. This must match the benches started below,
    // or the progress total is off.
    const long long databases = options.sizes.empty() ? (server ? perServer : 1)
                                                      : static_cast<long long>(options.sizes.size()) * (server ? 1 + perServer : 1);
    // BenchLoads gets the setup as filled so far, so menus, layout, methods, runs and warm-up must
    // be set before this line.
    Progress progress(BenchLoads(setup) * databases);
    setup.progress = &progress;

    std::vector<BenchTable> tables;
    std::string title;
    const std::string source = server ? "server" : "file";
    // Each table is listed before its loads, which fill it as they are
    // measured: an error keeps what came before it.
    const auto bench = [&](std::string name, const std::string& dataSource, const std::string& kind) {
        const int firstTree = NextTree(tables);
        tables.push_back({std::move(name), {}, kind});
        // RunBench holds a reference into the last table, so nothing may append to tables until it
        // returns.
        RunBench(dataSource, setup, store, tables.back().pairs, firstTree);
    };
    // A server's tables: one, or one per round trip through the relay.
    const auto benchServer = [&](const std::string& name, const std::string& dataSource) {
        if (rtts.empty())
            bench(name, dataSource, source);
        else
            RunRttBench(name, dataSource, rtts, setup, store, tables, NextTree(tables));
    };
    try {
        if (options.sizes.empty()) {
            const std::string name = Connection::Describe(options.database);
            if (server)
                benchServer(name, options.database);
            else
                bench(name, options.database, source);
            title = (rtts.empty() ? "Median menu load time, " : "Median menu load time against round trip, ") + name;
        } else {
            // What a generated run made is removed also after Ctrl-C: the signal
            // only marks the run, which ends before the next load.
            const InterruptGuard interruptGuard;
            setup.beforeLoad = InterruptGuard::ThrowIfInterrupted;
            // The locals from here on are destroyed in reverse order, the scratch menus first,
            // then the directory, and the guard last, so the clean-up still runs under the guard.
            const QTemporaryDir directory;
            if (!directory.isValid())
                throw std::runtime_error("Cannot create a temporary directory: " + directory.errorString().toStdString());
            // Null without a server; the loop and the title test it to tell the two cases apart.
            const std::unique_ptr<ScratchMenus> scratch = server ? MakeScratchMenus(options.database) : nullptr;
            // The generated files are of the source that writes files.
            const std::string fileKind = std::string(WriterSourceFor(directory.path().toStdString()).name) + " file";
            std::string shape = ShapeName(options.shape.shape);
            for (const int size : options.sizes) {
                // Generating and writing a menu take time before this size's first load, so the
                // interrupt mark is tested here too.
                InterruptGuard::ThrowIfInterrupted();
                const GeneratedMenu menu = GenerateMenu(size, options.shape);
                // The size keeps the files apart: 1000 gives menu-1000.db.
                const std::string path = directory.filePath(QStringLiteral("menu-%1.db").arg(size)).toStdString();
                WriterSourceFor(path).writer(path, true, std::nullopt)->Write(menu.rows);
                // Fanout and levels are taken from the generated menu, shape and seed from the
                // options.
                std::string name = std::to_string(size) + " items, shape " + shape + ", fanout "
                                   + std::to_string(menu.fanout) + ", " + std::to_string(menu.depth) + " levels, seed "
                                   + std::to_string(options.shape.seed)
                                   + (options.shape.shuffleIds ? ", shuffled ids" : "") + " (generated)";
                if (scratch) {
                    // The name is copied here because the server's table needs it again; the other
                    // branch is its last use and can move it.
                    bench(name + ", " + fileKind, path, "file");
                    InterruptGuard::ThrowIfInterrupted();
                    scratch->Write(menu.rows);
                    benchServer(name + ", " + scratch->Where(), scratch->DataSource());
                } else {
                    bench(std::move(name), path, source);
                }
                progress.Note(std::to_string(size) + " items done");
            }
            title = "Median menu load time by size (shape " + shape + (options.shape.shuffleIds ? ", shuffled ids" : "")
                    + ", " + std::to_string(options.runs) + (options.runs == 1 ? " run each)" : " runs each)")
                    + (scratch ? ", " + fileKind + " and server" : "");
        }
    } catch (const Interrupted&) {
        // An interrupt passes on unchanged, with no partial report made from the tables.
        throw;
    } catch (const std::exception& error) {
        progress.Finish();
        // A table is added before its first load, so an error in that load leaves one with no
        // pairs to report.
        std::erase_if(tables, [](const BenchTable& table) { return table.pairs.empty(); });
        // Only the database given, read in the built-in tables, may lack them.
        const bool builtIn = options.sizes.empty() && !options.layout;
        const std::string hint = builtIn ? TablesHint(error, options.database, setup.menus) : std::string();
        // There are three endings. Nothing measured and no hint rethrows the error with its own
        // type; nothing measured but a hint wraps both in a HintedError; if anything was measured,
        // the report goes out in a BenchFailure.
        if (tables.empty() && hint.empty())
            throw;
        if (tables.empty())
            throw HintedError(error.what(), hint);
        const JsonError stopped{MessageText(QString::fromUtf8(error.what())).toStdString(), 1, hint};
        // The plot is not written on this path, only the report.
        std::string report = Report(tables, options, rtts, &stopped);
        if (options.format == ReportFormat::Text)
            report += "The bench stopped at an error; the loads above were measured before it.\n";
        throw BenchFailure(std::move(report), error.what(), 1, hint);
    }
    progress.Finish();

    std::string report = Report(tables, options, rtts);
    if (!options.plot.empty()) {
        WritePlot(options.plot, tables, title);
        if (options.format == ReportFormat::Text)
            report += "plot: " + options.plot + "\n";
    }
    // Each difference ends with a newline, and the loop below relies on it: text after the last
    // newline would not be printed.
    const std::string differences = TreeDifferences(tables);
    // csv and json stay readable; standard error says it.
    if (options.format != ReportFormat::Text)
        for (size_t start = 0, end; (end = differences.find('\n', start)) != std::string::npos; start = end + 1)
            std::fprintf(stderr, "quorelly-cli: %s\n", differences.substr(start, end - start).c_str());
    // Without --require-identical, differing trees are reported but the command still returns
    // normally.
    if (!differences.empty() && options.requireIdentical) {
        const char* const message = "the methods built different trees (--require-identical)";
        if (options.format == ReportFormat::Json) {
            const JsonError differ{MessageText(QString::fromUtf8(message)).toStdString(), kTreesDifferStatus, {}};
            // The error belongs inside the json document, so that report is built a second time;
            // the other formats keep the one they have.
            report = Report(tables, options, rtts, &differ);
        }
        throw BenchFailure(std::move(report), message, kTreesDifferStatus);
    }
    return report;
}

} // namespace quorelly
