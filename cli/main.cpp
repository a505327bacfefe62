#include "cli/AdviseCommand.h"
#include "cli/Args.h"
#include "cli/BenchCommand.h"
#include "cli/LoadCommand.h"
#include "cli/MakeDb.h"
#include "cli/Records.h"
#include "cli/TablesCommand.h"
#include "loaders/DetailedError.h"
#include "menu_source/Connection.h"
#include "text/ErrorText.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace quorelly {
namespace {

void Write(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// "quorelly-cli: <the window's error text>", and the hint's line after it.
std::string ErrorText(const HintedError& error)
{
    const std::string text = "quorelly-cli: " + MessageText(QString::fromUtf8(error.what())).toStdString() + "\n";
    return error.Hint().empty() ? text : text + error.Hint() + "\n";
}

std::string Run(const Command& command)
{
    if (const auto* load = std::get_if<LoadOptions>(&command))
        return RunLoad(*load);
    if (const auto* bench = std::get_if<BenchOptions>(&command))
        return RunBenchCommand(*bench);
    if (const auto* makedb = std::get_if<MakeDbOptions>(&command))
        return MakeDatabase(*makedb);
    if (const auto* tables = std::get_if<TablesOptions>(&command))
        return RunTables(*tables);
    if (const auto* advise = std::get_if<AdviseOptions>(&command))
        return FormatAdvice(RunAdvise(*advise), advise->format);
    if (std::holds_alternative<VersionRequest>(command))
        return VersionText() + "\n";
    return HelpText(std::get<HelpRequest>(command).command);
}

} // namespace
} // namespace quorelly

// Every command builds its whole output before writing it, so an error
// leaves standard output empty; only a bench writes what it measured before
// its error. In JSON, an error is also a JSON object on standard output. The
// one place errors are caught.
int main(int argc, char* argv[])
{
    using namespace quorelly;
    // Before makedb or a bench's generated databases touch a source's library.
    Connection::ConfigureLibrary();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool json = RequestedFormat(args) == ReportFormat::Json;
    const auto fail = [json](const std::string& text, const JsonError& error) {
        Write(stderr, text);
        if (json)
            Write(stdout, JsonErrorText(error));
        return error.status;
    };
    const auto message = [](const std::exception& error) {
        return MessageText(QString::fromUtf8(error.what())).toStdString();
    };
    try {
        Write(stdout, Run(ParseCommandLine(args)));
        return 0;
    } catch (const BenchFailure& failure) {
        // Its report, JSON included, already says what stopped it.
        Write(stdout, failure.Output());
        Write(stderr, ErrorText(failure));
        return failure.Status();
    } catch (const UsageError& error) {
        return fail(std::string("quorelly-cli: ") + error.what() + "\n" + UsageText(error.Command()) + "\n",
                    {error.what(), 2, {}});
    } catch (const HintedError& error) {
        return fail(ErrorText(error), {message(error), 1, error.Hint()});
    } catch (const std::exception& error) {
        std::string detail;
        if (const auto* detailed = dynamic_cast<const DetailedError*>(&error))
            detail = detailed->Detail();
        return fail("quorelly-cli: " + message(error) + "\n" + (detail.empty() ? "" : detail + "\n"),
                    {message(error), 1, detail});
    }
}
