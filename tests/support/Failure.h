#pragma once

// What a piece of work failed with: its message and its kind.

#include "menu_source/SourceErrors.h"

#include <exception>
#include <functional>
#include <string>

namespace quorelly {

struct Failure {
    std::string text; // "" when the work succeeded
    ErrorKind kind = ErrorKind::Other;
};

inline Failure FailureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return {e.what(), KindOf(e)};
    }
    return {};
}

} // namespace quorelly
