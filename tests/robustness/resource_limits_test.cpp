// The command line when the machine runs short: memory that a large load
// needs and is not given, a disk that fills while makedb writes. A clear
// error, exit status 1, no output that looks complete, and the target as it
// was before.
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorelly {

namespace {

namespace fs = std::filesystem;

ProcessResult Cli(std::vector<std::string> args, const std::string& dir, ProcessSettings settings = {})
{
    args.insert(args.begin(), QUORELLY_CLI_PATH);
    settings.workDir = dir;
    return RunProcess(args, settings);
}

// Every file of the folder with its bytes.
std::string Contents(const fs::path& dir)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        files.push_back(entry.path().filename().string() + "\n" + ReadBytes(entry.path()) + "\n");
    std::sort(files.begin(), files.end());
    std::string all;
    for (const std::string& file : files)
        all += file;
    return all;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(ResourceLimits, ALoadWithoutTheMemoryItNeedsSaysSoAndPrintsNothing)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than a limit that fails a load leaves";
    TempDir dir;
    ASSERT_EQ(Cli({"makedb", "--out", "small.db", "--items", "100"}, dir.Dir()).exitCode, 0);
    ASSERT_EQ(Cli({"makedb", "--out", "big.db", "--items", "1000000"}, dir.Dir()).exitCode, 0);

    // The least address space, in steps of 16 MB, that the program starts
    // and loads a small menu in: what its libraries take on this machine. A
    // million items need some 200 MB beyond it.
    ProcessSettings limited;
    constexpr unsigned long long kStep = 16ull << 20;
    for (limited.addressSpace = kStep; limited.addressSpace < (2ull << 30); limited.addressSpace += kStep)
        if (Cli({"load", "--database", "small.db", "--menu", "simple", "--method", "4"}, dir.Dir(), limited).exitCode == 0)
            break;
    ASSERT_LT(limited.addressSpace, 2ull << 30) << "no limit under 2 GB lets a small load run";
    limited.addressSpace += kStep;

    for (const char* method : {"1", "2", "3", "4", "expand", "recursive"}) {
        const ProcessResult big =
            Cli({"load", "--database", "big.db", "--menu", "complex", "--method", method, "--dump"}, dir.Dir(), limited);
        EXPECT_EQ(big.exitCode, 1) << method << ": " << big.err;
        EXPECT_EQ(big.out, "") << method;
        EXPECT_EQ(big.err.rfind("quorelly-cli: Not enough memory to load the menu: it ran out after ", 0), 0u)
            << method << ": " << big.err;
    }
}

// makedb's writes fail past a file size limit as they would on a full disk.
TEST(ResourceLimits, MakedbOnAFullDiskLeavesTheTargetAsItWas)
{
    struct Case {
        const char* name;
        std::vector<std::string> args; // after makedb --out menu.db --items 100000
        bool existing;                 // a database is there before
    };
    const Case cases[] = {
        {"a new file", {}, false},
        {"replacing the tables of a database", {"--force"}, true},
        {"adding a table to a database", {"--table", "cats", "--id", "id", "--parent", "parent", "--text", "name"}, true},
    };
    ProcessSettings full;
    full.fileSize = 64 << 10;
    for (const Case& c : cases) {
        TempDir dir;
        if (c.existing) {
            ASSERT_EQ(Cli({"makedb", "--out", "menu.db", "--items", "100"}, dir.Dir()).exitCode, 0) << c.name;
        }
        const std::string before = Contents(dir.Dir());
        std::vector<std::string> args{"makedb", "--out", "menu.db", "--items", "100000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult written = Cli(args, dir.Dir(), full);
        EXPECT_EQ(written.exitCode, 1) << c.name << ": " << written.err;
        EXPECT_EQ(written.err.rfind("quorelly-cli: Cannot write the menu database 'menu.db': ", 0), 0u)
            << c.name << ": " << written.err;
        EXPECT_TRUE(Contents(dir.Dir()) == before) << c.name << ": the folder changed";
        if (c.existing) {
            const ProcessResult load =
                Cli({"load", "--database", "menu.db", "--menu", "simple", "--method", "4"}, dir.Dir());
            EXPECT_EQ(load.exitCode, 0) << c.name << ": " << load.err;
            EXPECT_NE(load.out.find("100 menu items added."), std::string::npos) << c.name << ": " << load.out;
        }
    }
}

} // namespace

} // namespace quorelly
