#include "cli/ProfileRead.h"

#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"

#include <memory>
#include <string>
#include <vector>

namespace quorelly {

namespace {

// One read snapshot for the statement, ended also when the read fails; an
// error ending it then must not hide the read's own.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& connection) : connection_(connection) { connection_.BeginRead(); }
    ~ReadSnapshot()
    {
        if (open_)
            try {
                connection_.EndRead();
            } catch (...) {
            }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    void End()
    {
        open_ = false;
        connection_.EndRead();
    }

private:
    Connection& connection_;
    bool open_ = true;
};

} // namespace

MenuProfile ReadProfile(Connection& connection, const MenuLayout& layout)
{
    // A user layout's order column leads its siblings' order; the built-in
    // simple one follows the id, so equal keys there say nothing.
    const bool ordered = layout.Type == MenuType::User && !layout.OrderColumn.empty();
    std::vector<ProfileRow> rows;
    const MenuLayout statements = connection.Statements(layout);
    connection.Prepare(statements);
    {
        ReadSnapshot snapshot(connection);
        const std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetForwardOnly(true);
        query->SetSQL(statements.ProfileSQL);
        query->Open();
        const Field id = query->FieldByName("profile_id");
        const Field parent = query->FieldByName("profile_parent");
        const Field parentNull = query->FieldByName("profile_parent_null");
        // Without an order column, a column that is always there, never read.
        const Field order = query->FieldByName(ordered ? "profile_order" : "profile_id");
        for (; !query->Eof(); query->Next()) {
            const bool isNull = parentNull.AsInteger() != 0;
            rows.push_back({id.AsString(), isNull ? std::string() : parent.AsString(), isNull,
                            ordered ? order.AsString() : std::string()});
        }
        query->Close();
        snapshot.End();
    }
    return ProfileMenu(rows, layout.NullTopLevel, ordered);
}

} // namespace quorelly
