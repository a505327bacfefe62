#pragma once

#include <string>

namespace quorelly {

class Connection;
class TTreeNodes;
struct LoadStats;

// Where a load writes its result: the window's two labels, or the command
// line's output.
class ResultSink {
public:
    virtual void ShowResult(const std::string& time, const std::string& count) = 0;
    // What joins hours, minutes and seconds in the time text: the user's
    // separator in the window, a fixed ":" where scripts read the text.
    virtual std::string TimeSeparator() const { return ":"; }

protected:
    ~ResultSink() = default;
};

// What every loader works on. No widget: the same loaders run in the window,
// on the command line and in the tests.
struct LoadContext {
    Connection& connMenu;
    TTreeNodes& Items;
    ResultSink& result;
    LoadStats& stats;
};

} // namespace quorelly
