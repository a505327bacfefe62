// The shared messages, thrown out of line so that callers stay small.
#include "menu_source/SourceErrors.h"

#include <stdexcept>

namespace quorelly {

void FailToOpen(const std::string& path, const std::string& why)
{
    throw std::runtime_error("Cannot open database '" + path + "': " + why);
}

void FailNotConnected() { throw std::runtime_error("Connection is not open"); }

ServerStalled::ServerStalled(int seconds)
    : std::runtime_error(StallText(seconds) + "; the load was stopped"), seconds_(seconds)
{
}

std::string StallText(int seconds) { return "the server has not answered for " + std::to_string(seconds) + " s"; }

void FailQueryNotOpen() { throw std::runtime_error("Query is not open"); }

void FailNoCurrentRecord() { throw std::runtime_error("No current record"); }

void FailFieldNotFound(std::string_view name) { throw std::runtime_error("Field '" + std::string(name) + "' not found"); }

} // namespace quorelly
