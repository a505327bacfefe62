/*
 * Makes a uniquely named folder through mkdtemp and deletes it recursively on destruction.
 */
#include "tests/support/TempDir.h"

#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace quorelly {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorelly-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
}

TempDir::~TempDir()
{
    // Failed removals are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

} // namespace quorelly
