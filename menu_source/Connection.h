#pragma once

#include <memory>
#include <string>

struct sqlite3;

// The menu database connection. Opened read-only on demand; the program never
// writes to the file and a missing file is an error, never a new database.
class Connection {
public:
    explicit Connection(std::string dataSource = "menu.mdb");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes effect at the next Open.
    void SetDataSource(std::string path) { dataSource_ = std::move(path); }

    // Process-wide SQLite settings for fast reads. Takes effect only before
    // SQLite's first use in the process, so programs call it at start; Open
    // calls it too.
    static void ConfigureLibrary();

    bool Connected() const { return db_ != nullptr; }
    void Open();
    void Close();

    // One read snapshot across many statements: without it SQLite takes and
    // drops its file lock, and checks the file, around every statement.
    void BeginRead();
    void EndRead();

    // How many times Open has really opened the file; lets callers see whether
    // a load reused the connection.
    int OpenCount() const { return openCount_; }

    sqlite3* Handle() const { return db_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::string dataSource_;
    std::unique_ptr<sqlite3, Closer> db_;
    int openCount_ = 0;
    bool reading_ = false;
};
