#pragma once

#include <memory>

namespace quorelly {

class Query;

// One open menu database, whatever its source: it makes queries and holds a
// read snapshot across the statements of a load.
class Database {
public:
    virtual ~Database() = default;

    virtual std::unique_ptr<Query> CreateQuery() = 0;

    // One consistent view across many statements, and cheaper statements.
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;

protected:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
};

} // namespace quorelly
