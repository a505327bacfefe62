/*
 * Builds a directory of files that a menu load must refuse, each paired with the exact error
 * expected, and takes snapshots of a directory that show whether anything in it changed. The
 * constructor derives the files from one good database by cutting it, overwriting it or replacing
 * it, and records name, path, message and kind in files_. ErrorFor then completes a message for
 * the layout being loaded, and Snapshot can be compared before and after a load.
 */
#include "tests/robustness/HostileFiles.h"

#include "menu_source/MenuLayout.h"
#include "tests/support/Files.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace quorelly {

namespace {

// The seed makes the noise repeatable: the standard fixes mt19937's sequence, so the same size and
// seed give the same bytes on every run. Each byte is the low eight bits of one draw.
std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace

// A bad value is reported with its field's name, which differs between layouts, so the stored text
// holds {id}: it becomes MENU_ID for the simple layout and menu_id for the complex one. Texts
// without the mark come back unchanged.
std::string HostileFile::ErrorFor(const MenuLayout& layout) const
{
    std::string text = error;
    if (const size_t at = text.find("{id}"); at != std::string::npos)
        text.replace(at, 4, layout.IdColumn);
    return text;
}

HostileFiles::HostileFiles() : good_(BalancedRows(3000, 10))
{
    const fs::path dir = good_.Dir();
    const std::string good = ReadBytes(good_.Path());
    // Records a file without creating it. An empty reason stands for a missing file, whose message
    // has a form of its own; any other reason follows "Cannot open database".
    const auto add = [&](const char* name, const std::string& why, ErrorKind kind = ErrorKind::CannotOpen) {
        const std::string path = (dir / name).string();
        files_.push_back({name, path,
                          why.empty() ? "Could not find file '" + path + "'"
                                      : "Cannot open database '" + path + "': " + why,
                          kind});
    };
    add("missing.mdb", "");
    fs::create_directory(dir / "folder.mdb");
    add("folder.mdb", "it is a directory");
    WriteBytes(dir / "empty.mdb", "");
    add("empty.mdb", "the file is empty, not a menu database");
    WriteBytes(dir / "noise.mdb", RandomBytes(8192, 1));
    add("noise.mdb", "not a menu database (neither SQLite nor Access)");
    // The header promises pages that are not there.
    WriteBytes(dir / "truncated.mdb", good.substr(0, good.size() / 3));
    add("truncated.mdb", "database disk image is malformed", ErrorKind::DamagedFile);
    // A sound first page, noise after it.
    WriteBytes(dir / "damaged.mdb", good.substr(0, 4096) + RandomBytes(good.size() - 4096, 2));
    // Opens, then fails as the load reads the pages.
    const std::string damaged = (dir / "damaged.mdb").string();
    // Added directly, since the message says "Cannot read", not the "Cannot open" that add writes.
    files_.push_back({"damaged.mdb", damaged, "Cannot read database '" + damaged + "': database disk image is malformed",
                      ErrorKind::DamagedFile});

    // Columns without a type keep values as given, so 'abc' stays text between two integer ids, in
    // both layouts' tables. The bytes are copied out because this database is local to the
    // constructor.
    TestDb textIds(std::string("CREATE TABLE MENU (MENU_ID, PARENT_MENU_ID, NAME, SEQNO);"
                               "CREATE TABLE menu_tree (menu_id, parent_id, menu_caption);"
                               "INSERT INTO MENU VALUES (1, 0, 'A', 1), ('abc', 0, 'B', 2), (3, 1, 'C', 1);"
                               "INSERT INTO menu_tree VALUES (1, 0, 'A'), ('abc', 0, 'B'), (3, 1, 'C');"));
    WriteBytes(dir / "text-ids.mdb", ReadBytes(textIds.Path()));
    files_.push_back({"text-ids.mdb", (dir / "text-ids.mdb").string(),
                      "'abc' is not a valid integer value for field '{id}'", ErrorKind::BadValue});
}

// Gives one line per entry with name, size, modification time and, for a regular file, a hash of
// its content. Compare snapshots only within one run, as std::hash may give other values in the
// next. Subdirectories are listed but not entered.
std::string Snapshot(const fs::path& dir)
{
    std::vector<std::string> lines;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::string text;
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        text += entry.path().filename().string() + " " + std::to_string(st.st_size) + " "
              + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (entry.is_regular_file()) {
            text += ' ';
            text += std::to_string(std::hash<std::string>{}(ReadBytes(entry.path())));
        }
        lines.push_back(text + "\n");
    }
    // A directory is iterated in no particular order; without sorting, two snapshots of an
    // unchanged directory could differ.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines)
        all += line;
    return all;
}

} // namespace quorelly
