#pragma once

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace quorelly {

using CliResult = ProcessResult;

// Runs a program in a directory and waits for it; the environment is this
// process's less the variables named in unset.
CliResult RunProgram(const QString& program, const std::vector<std::string>& args, const std::string& workDir,
                     const QStringList& unset = {});

// Runs the built quorelly-cli in a directory and waits for it.
CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir);

// Small SQLite helpers for fixtures and for reading what makedb wrote.
void ExecSql(const std::string& path, const std::string& sql);
// Each row's columns joined by '|', rows by '\n'.
std::string QueryRows(const std::string& path, const std::string& sql);

std::vector<std::string> SplitLines(const std::string& text);

// A load's --dump output without the time and count lines that follow it.
std::string TreeOf(const std::string& out);

// A csv report's rows, each by its column names; a row whose cells do not
// match the header fails the test.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& csv);

} // namespace quorelly
