#include "cli/Args.h"
#include "cli/BenchCommand.h"
#include "cli/LoadCommand.h"
#include "cli/MakeDb.h"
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
    if (std::holds_alternative<VersionRequest>(command))
        return VersionText() + "\n";
    return HelpText(std::get<HelpRequest>(command).command);
}

} // namespace
} // namespace quorelly

// Every command builds its whole output before writing it, so an error
// leaves standard output empty; only a bench writes what it measured before
// its error. The one place errors are caught.
int main(int argc, char* argv[])
{
    using namespace quorelly;
    // Before makedb or a bench's generated databases touch SQLite.
    Connection::ConfigureLibrary();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        Write(stdout, Run(ParseCommandLine(args)));
        return 0;
    } catch (const BenchFailure& failure) {
        Write(stdout, failure.Output());
        Write(stderr, ErrorText(failure));
        return failure.Status();
    } catch (const UsageError& error) {
        Write(stderr, std::string("quorelly-cli: ") + error.what() + "\n" + UsageText(error.Command()) + "\n");
        return 2;
    } catch (const HintedError& error) {
        Write(stderr, ErrorText(error));
        return 1;
    } catch (const std::exception& error) {
        std::string text = "quorelly-cli: " + MessageText(QString::fromUtf8(error.what())).toStdString() + "\n";
        if (const auto* detailed = dynamic_cast<const DetailedError*>(&error))
            text += detailed->Detail() + "\n";
        Write(stderr, text);
        return 1;
    }
}
