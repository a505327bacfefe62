#pragma once

// An error whose message stays as the program has always given it, with a
// line more saying what led to it: the window shows it as the message box's
// details, the command line on the line after the message.

#include <stdexcept>
#include <string>

namespace quorelly {

class DetailedError : public std::runtime_error {
public:
    DetailedError(const std::string& message, std::string detail)
        : std::runtime_error(message), detail_(std::move(detail))
    {
    }
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

} // namespace quorelly
