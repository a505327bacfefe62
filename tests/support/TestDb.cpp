/*
 * Builds a menu place through a TestBackend, fills it from rows or SQL and drops it on
 * destruction. NewPlaceName() supplies names for server places, and ChainRows() and BalancedRows()
 * make rows in which parents precede their children.
 */
#include "tests/support/TestDb.h"

#include <atomic>
#include <unistd.h>

namespace quorelly {

std::string NewPlaceName()
{
    static std::atomic<int> next{0};
    // Process 4242 gets t4242_0, then t4242_1; the atomic counter keeps threads apart.
    std::string name = std::to_string(::getpid());
    name.insert(0, 1, 't').append(1, '_').append(std::to_string(next++));
    return name;
}

TestDb::TestDb(const std::vector<MenuRow>& rows, Backend backend)
    : backend_(backend), place_{dir_.Root() / "menu.mdb", backend->CreatePlace()}
{
    // The destructor doesn't run when a constructor throws, so the place is dropped here.
    try {
        backend_->WriteMenu(place_, rows);
    } catch (...) {
        backend_->DropPlace(place_);
        throw;
    }
}

TestDb::TestDb(const std::string& sql, Backend backend)
    : backend_(backend), place_{dir_.Root() / "menu.mdb", backend->CreatePlace()}
{
    try {
        Exec(sql);
    } catch (...) {
        backend_->DropPlace(place_);
        throw;
    }
}

TestDb::TestDb(Backend backend) : backend_(backend), place_{dir_.Root() / "menu.mdb", backend->CreatePlace()} {}

TestDb::~TestDb() { backend_->DropPlace(place_); }

void TestDb::Refill(const std::vector<MenuRow>& rows) const { backend_->RewriteMenu(place_, rows); }

std::vector<MenuRow> ChainRows(int length)
{
    std::vector<MenuRow> rows;
    rows.reserve(static_cast<size_t>(length));
    for (int i = 1; i <= length; ++i)
        rows.push_back({i, i - 1, "Item " + std::to_string(i)});
    return rows;
}

std::vector<MenuRow> BalancedRows(int items, int fanout)
{
    // Breadth-first numbering: item i hangs under (i - 1) / fanout, ids grow
    // from parent to child; the first fanout items are top level.
    std::vector<MenuRow> rows;
    // With a fanout of 3, items 1 to 3 get parent 0, items 4 to 6 parent 1 and item 7 parent 2.
    for (int i = 1; i <= items; ++i)
        rows.push_back({i, i <= fanout ? 0 : (i - 1) / fanout, "Item " + std::to_string(i)});
    return rows;
}

} // namespace quorelly
