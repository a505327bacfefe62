// Disk read errors: SQLite reads the menu through a file layer whose k-th
// read fails, for every k a load makes, every strategy and layout. Each load
// ends with the exact tree or a clear error, the file is left as it was, and
// the next load is exact.
#include "menu_source/MenuLayout.h"
#include "tests/support/FaultyFiles.h"
#include "tests/support/Files.h"
#include "tests/support/OneLoad.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace quorelly {

namespace {

const MenuLayout* const kLayouts[] = {&SimpleLayout, &ComplexLayout};

TEST(DiskFaults, EveryReadThatFailsEndsInTheExactTreeOrAClearError)
{
    FaultyFiles& files = FaultyFiles::Installed();
    // Several pages of rows, so reads fail in the table, the index and the
    // schema alike.
    const TestDb db(BalancedRows(600, 6));
    const std::string before = ReadBytes(db.Path());
    std::ostringstream table;
    for (const MenuLayout* layout : kLayouts) {
        for (const NamedLoader& strategy : kEveryStrategy) {
            files.Arm(0, ReadFault::Error);
            const LoadOutcome clean = LoadOnce(db.Path(), strategy.load, *layout);
            ASSERT_EQ(clean.error, "") << strategy.name;
            const long long reads = files.Reads();
            ASSERT_GT(reads, 0) << "the file layer saw no reads";
            for (const ReadFault fault : {ReadFault::Error, ReadFault::Short}) {
                long long exact = 0;
                long long errors = 0;
                for (long long k = 1; k <= reads; ++k) {
                    files.Arm(k, fault);
                    const LoadOutcome faulted = LoadOnce(db.Path(), strategy.load, *layout);
                    const std::string trial = std::string(layout->Name) + " " + strategy.name + ", read "
                                              + std::to_string(k) + (fault == ReadFault::Error ? " failed" : " short");
                    if (faulted.error.empty()) {
                        // A read whose failure SQLite can afford (a look
                        // ahead) may pass; what the load shows must not.
                        EXPECT_TRUE(faulted.tree == clean.tree) << trial << ": another tree";
                        EXPECT_EQ(faulted.count, clean.count) << trial;
                        ++exact;
                    } else {
                        EXPECT_TRUE(files.Failed()) << trial << ": " << faulted.error;
                        // As it opens, or in the middle of the load.
                        const bool named = faulted.error.rfind("Cannot open database '" + db.Path() + "': ", 0) == 0
                                           || faulted.error.rfind("Cannot read database '" + db.Path() + "': ", 0) == 0;
                        EXPECT_TRUE(named) << trial << ": " << faulted.error;
                        ++errors;
                    }
                    files.Arm(0, fault);
                    const LoadOutcome next = LoadOnce(db.Path(), strategy.load, *layout);
                    EXPECT_TRUE(next.tree == clean.tree) << trial << ", the load after it: " << next.error;
                }
                table << layout->Name << ", " << strategy.name << ", "
                      << (fault == ReadFault::Error ? "read error" : "short read") << ": " << reads << " trials, "
                      << exact << " exact, " << errors << " errors\n";
            }
        }
    }
    files.Arm(0, ReadFault::Error);
    EXPECT_EQ(ReadBytes(db.Path()), before);
    std::cout << table.str();
}

} // namespace

} // namespace quorelly
