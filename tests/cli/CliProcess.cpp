/*
 * Runs programs for the tests, runs SQL on small SQLite files, and cuts printed output into lines,
 * rows and trees. RunCli passes its arguments to RunProgram, which puts the program's path first
 * in argv and hands the rest to RunProcess. Each SQLite helper opens its own connection and
 * reports a failure to gtest instead of returning it, so both belong inside a running test.
 * CsvRows gets its lines from SplitLines.
 */
#include "tests/cli/CliProcess.h"


#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quorelly {

CliResult RunProgram(const QString& program, const std::vector<std::string>& args, const std::string& workDir,
                     const QStringList& unset)
{
    std::vector<std::string> argv{program.toStdString()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessSettings settings;
    settings.workDir = workDir;
    for (const QString& name : unset)
        settings.unset.push_back(name.toStdString());
    return RunProcess(argv, settings);
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir)
{
    return RunProgram(QStringLiteral(QUORELLY_CLI_PATH), args, workDir);
}

void ExecSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

std::string QueryRows(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        // A failed open can still hand back a handle that holds the error, so it is closed on this
        // path too.
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                if (c)
                    out += '|';
                // sqlite3_column_text gives a null pointer for an SQL NULL. It is written as NULL,
                // so a text value spelled that way reads the same.
                out += text ? text : "NULL";
            }
            out += '\n';
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    // A final newline adds no empty line, but an empty line in the middle is kept: "a\n\nb\n"
    // gives "a", "" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::map<std::string, std::string>> CsvRows(const std::string& csv)
{
    // Splits at each comma and knows no quoting, so cells must hold no commas themselves.
    const auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(line.substr(start, comma - start));
        cells.push_back(line.substr(start));
        return cells;
    };
    const std::vector<std::string> lines = SplitLines(csv);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty())
        return rows;
    const std::vector<std::string> header = split(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i]);
        EXPECT_EQ(cells.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < header.size() && c < cells.size(); ++c)
            row[header[c]] = cells[c];
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TreeOf(const std::string& out)
{
    // The last " ms\n" marks the time line, and the cut falls after the newline before it:
    // "a\nb\n5 ms\n" gives "a\nb\n". Without a time line the result is empty.
    const size_t end = out.rfind(" ms\n");
    return out.substr(0, end == std::string::npos ? 0 : out.rfind('\n', end) + 1);
}

} // namespace quorelly
