#pragma once

#include "cli/Args.h"
#include "cli/TablesCommand.h"

#include <stdexcept>
#include <string>

namespace quorelly {

// A bench that ends in an error after measuring something: what was measured
// goes to standard output before the message, which is what() as for any
// error, and the hint's line, if any, after it.
class BenchFailure : public HintedError {
public:
    BenchFailure(std::string output, const std::string& message, int status, std::string hint = {})
        : HintedError(message, std::move(hint)), output_(std::move(output)), status_(status)
    {
    }
    const std::string& Output() const { return output_; }
    int Status() const { return status_; }

private:
    std::string output_;
    int status_;
};

// The bench command, on the database named or on one generated per size;
// returns the report for standard output and writes the plot when asked.
// Throws BenchFailure with the report when --require-identical and the trees
// differ, or when an error stops it after some loads were measured.
std::string RunBenchCommand(const BenchOptions& options);

} // namespace quorelly
