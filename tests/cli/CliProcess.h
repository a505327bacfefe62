#pragma once

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace quorelly {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program in a directory and waits for it; the environment is this
// process's less the variables named in unset.
CliResult RunProgram(const QString& program, const std::vector<std::string>& args, const QString& workDir,
                     const QStringList& unset = {});

// Runs the built quorelly-cli in a directory and waits for it.
CliResult RunCli(const std::vector<std::string>& args, const QString& workDir);

// Small SQLite helpers for fixtures and for reading what makedb wrote.
void ExecSql(const std::string& path, const std::string& sql);
// Each row's columns joined by '|', rows by '\n'.
std::string QueryRows(const std::string& path, const std::string& sql);

std::vector<std::string> SplitLines(const std::string& text);

// A temporary directory with a path helper.
class TempDir {
public:
    TempDir();
    std::string Path(const std::string& name) const;
    QString Dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

} // namespace quorelly
