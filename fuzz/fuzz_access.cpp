// The Access reader on arbitrary bytes: the input, as the helper holds a
// file it has read, is copied into an in-memory SQLite database. Errors are expected; a crash, a
// hang, a leak or a sanitizer report is a finding. Runs in-process here,
// where the program runs the reader in its helper process.

#include "menu_source/access/JetCopy.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The helper's environment for the reader (see jet_import_main.cpp).
    ::unsetenv("MDBPATH");
    ::unsetenv("MDBOPTS");
    ::setenv("MDBICONV", "UTF-8", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> file(data, data + size);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        std::abort();
    try {
        // The tables a load reads; the fixtures the corpus starts from hold both.
        quorelly::CopyAccessTables(file, {"MENU", "menu_tree"}, db);
    } catch (const std::exception&) {
    }
    // A statement left unfinalized, on success or on error, keeps the
    // database from closing.
    if (sqlite3_close(db) != SQLITE_OK) {
        std::fprintf(stderr, "the copy left a statement open: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
    return 0;
}
