// The server sources beneath the loaders, every case on each server: the
// cursor, its values, its transactions, its connection and its errors, on
// the suite's servers or on a test's own where the test stops it. What is
// one source's own (its URIs, its password files, how a stall is made) is
// in tests/pg/ and tests/mariadb/.
#include "loaders/Loaders.h"
#include "menu_source/Connection.h"
#include "menu_source/MenuLayout.h"
#include "menu_source/Query.h"
#include "tests/support/Failure.h"
#include "tests/support/LoadRunner.h"
#include "tests/support/TestDb.h"
#include "tree_store/TreeDump.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace quorelly {

namespace {

std::string QueryText(Connection& connection, const std::string& sql, const char* column)
{
    const std::unique_ptr<Query> query = connection.CreateQuery();
    query->SetSQL(sql);
    query->Open();
    return query->FieldByName(column).AsString();
}

// The message the loaders would see, or "" when there was none.
std::string ErrorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// An unquoted name as the server's catalog keeps it.
std::string Catalogued(ServerBackend backend, std::string name)
{
    if (backend->FoldsUnquotedNames())
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return name;
}

class ServerQuery : public testing::TestWithParam<ServerBackend> {
protected:
    ServerBackend backend = GetParam();
    TestDb db{std::vector<MenuRow>{{1, 0, "File"}, {2, 0, std::nullopt}, {3, std::nullopt, "Orphan"}, {4, 1, "Öffnen 😀"}},
              backend};
    Connection connection{db.Path()};
    void SetUp() override { connection.Open(); }

    std::unique_ptr<Query> Open(const std::string& sql, bool forwardOnly)
    {
        std::unique_ptr<Query> query = connection.CreateQuery();
        query->SetForwardOnly(forwardOnly);
        query->SetSQL(sql);
        query->Open();
        return query;
    }
};

TEST_P(ServerQuery, IntegersOfEveryTypeFollowTheRulesOfTheFiles)
{
    for (const IntegerCase& c : backend->IntegerCases()) {
        const std::unique_ptr<Query> query = Open("SELECT " + c.value + " AS v", false);
        const std::string error = ErrorOf([&] { EXPECT_EQ(query->FieldByName("v").AsInteger(), c.expected) << c.value; });
        EXPECT_EQ(error, c.error ? c.error : "") << c.value;
    }
}

TEST_P(ServerQuery, NullTextReadsEmptyTextIsUtf8AndColumnsAreFoundInAnyCase)
{
    const std::unique_ptr<Query> query = Open(backend->TypedColumns(), false);
    EXPECT_EQ(query->FieldByName("T").AsString(), "");
    EXPECT_EQ(query->FieldByName("mixedcase").AsInteger(), 7);
    EXPECT_EQ(query->FieldByName("MIXEDCASE").AsString(), "7");
    EXPECT_EQ(query->FieldByName("LOWER_NAME").AsString(), "x");
    EXPECT_EQ(ErrorOf([&] { query->FieldByName("missing"); }), "Field 'missing' not found");
    // The layouts' upper-case names find the columns of MENU, folded or not.
    const std::unique_ptr<Query> menu = Open("SELECT * FROM MENU WHERE MENU_ID = 2", false);
    EXPECT_EQ(menu->FieldByName("NAME").AsString(), "");
    EXPECT_EQ(menu->FieldByName("PARENT_MENU_ID").AsInteger(), 0);
    // Four-byte characters come through whole.
    const std::unique_ptr<Query> text = Open("SELECT * FROM menu_tree WHERE menu_id = 4", true);
    EXPECT_EQ(text->FieldByName("menu_caption").AsString(), "Öffnen 😀");
    const ExpectedRows characterSet = backend->ClientCharacterSet();
    EXPECT_EQ(QueryText(connection, characterSet.sql, "s"), characterSet.rows);
}

TEST_P(ServerQuery, PositionableResultMovesBackAndForth)
{
    const std::unique_ptr<Query> query = Open("SELECT * FROM menu_tree ORDER BY menu_id DESC", false);
    std::vector<int> ids;
    for (; !query->Eof(); query->Next())
        ids.push_back(query->FieldByName("menu_id").AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(ErrorOf([&] { query->FieldByName("menu_id").AsInteger(); }), "No current record");
    query->SetRecNo(2);
    EXPECT_EQ(query->FieldByName("MENU_CAPTION").AsString(), "Orphan");
    query->SetRecNo(4);
    EXPECT_EQ(query->FieldByName("menu_caption").AsString(), "File");
    query->SetRecNo(1);
    EXPECT_EQ(query->RecNo(), 1);
    EXPECT_EQ(query->FieldByName("menu_id").AsInteger(), 4);
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(5); }), "Record number 5 is out of range");
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(0); }), "Record number 0 is out of range");
    // Positioned ahead of the rows read so far, it reads on to get there.
    const std::unique_ptr<Query> ahead = Open(backend->Numbers(50), false);
    ahead->SetRecNo(40);
    EXPECT_EQ(ahead->FieldByName("i").AsInteger(), 40);
    ahead->SetRecNo(3);
    EXPECT_EQ(ahead->FieldByName("i").AsInteger(), 3);
}

TEST_P(ServerQuery, ForwardOnlyResultReadsOnButCannotMoveBack)
{
    const std::unique_ptr<Query> query = Open("SELECT * FROM MENU ORDER BY MENU_ID", true);
    query->Next();
    EXPECT_EQ(query->FieldByName("MENU_ID").AsInteger(), 2);
    query->SetRecNo(3);
    EXPECT_EQ(query->FieldByName("NAME").AsString(), "Orphan");
    EXPECT_EQ(ErrorOf([&] { query->SetRecNo(1); }), "A forward-only query cannot move back to record 1");
    query->Next();
    query->Next();
    EXPECT_TRUE(query->Eof());
    const std::unique_ptr<Query> empty = Open("SELECT * FROM MENU WHERE MENU_ID = 99", true);
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(ErrorOf([&] { empty->FieldByName("name").AsString(); }), "No current record");
}

TEST_P(ServerQuery, ForwardOnlyRowsStreamBeforeTheStatementEnds)
{
    // Row 500 fails on the server. Streamed, the 499 rows before it arrive
    // first; held whole, the statement fails before any row is read, else
    // once the cursor gets there.
    const ServerTestBackend::FailingStatement failing = backend->FailsAtRow(500, 1000);
    const std::unique_ptr<Query> streamed = Open(failing.sql, true);
    int rows = 0;
    const std::string error = ErrorOf([&] {
        for (; !streamed->Eof(); streamed->Next())
            EXPECT_EQ(streamed->FieldByName("n").AsInteger(), ++rows);
    });
    EXPECT_EQ(error, failing.error);
    EXPECT_EQ(rows, 499);
    if (backend->OpensPositionableResultsWhole()) {
        EXPECT_EQ(ErrorOf([&] { Open(failing.sql, false); }), failing.error);
    } else {
        const std::unique_ptr<Query> positioned = Open(failing.sql, false);
        positioned->SetRecNo(499);
        EXPECT_EQ(positioned->FieldByName("n").AsInteger(), 499);
        EXPECT_EQ(ErrorOf([&] { positioned->SetRecNo(500); }), failing.error);
    }
    // The connection serves the next statement.
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
}

TEST_P(ServerQuery, AStreamingResultKeepsItsRowsWhenAnotherStatementRuns)
{
    const std::string series = backend->Numbers(300);
    for (const bool forwardOnly : {true, false}) {
        const std::unique_ptr<Query> outer = Open(series, forwardOnly);
        for (int i = 0; i < 10; ++i)
            outer->Next();
        // One statement at a time on the connection: the rest of the outer
        // rows come into memory before the inner statement goes out.
        const std::unique_ptr<Query> inner = Open("SELECT count(*) AS c FROM menu_tree", false);
        EXPECT_EQ(inner->FieldByName("c").AsInteger(), 4);
        EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
        const std::unique_ptr<Query> innerStream = Open(series, true);
        EXPECT_EQ(outer->FieldByName("i").AsInteger(), 11);
        long sum = 0;
        for (; !outer->Eof(); outer->Next())
            sum += outer->FieldByName("i").AsInteger();
        EXPECT_EQ(sum, 300L * 301 / 2 - 10L * 11 / 2) << forwardOnly;
        EXPECT_EQ(outer->RecNo(), 300);
        sum = 0;
        for (; !innerStream->Eof(); innerStream->Next())
            sum += innerStream->FieldByName("i").AsInteger();
        EXPECT_EQ(sum, 300L * 301 / 2);
    }

    // Closed half-way, or read whole by FetchAll, a stream frees the connection.
    const std::unique_ptr<Query> closed = Open(series, true);
    closed->Close();
    const std::unique_ptr<Query> fetched = Open(series, true);
    fetched->FetchAll();
    EXPECT_EQ(QueryText(connection, "SELECT 'ok' AS s", "s"), "ok");
    fetched->SetRecNo(300);
    EXPECT_EQ(fetched->FieldByName("i").AsInteger(), 300);
}

TEST_P(ServerQuery, AQueryOutlivingItsConnectionSaysSo)
{
    const std::unique_ptr<Query> streaming = Open(backend->Numbers(100), true);
    const std::unique_ptr<Query> later = connection.CreateQuery();
    connection.Close();
    EXPECT_EQ(ErrorOf([&] { streaming->Next(); }), "Connection is not open");
    later->SetSQL("SELECT 1");
    EXPECT_EQ(ErrorOf([&] { later->Open(); }), "Connection is not open");
}

TEST_P(ServerQuery, EveryLoadReadsOneSnapshotAndNothingCanWrite)
{
    connection.BeginRead();
    for (const ExpectedRows& setting : backend->LoadTransaction())
        EXPECT_EQ(QueryText(connection, setting.sql, "s"), setting.rows) << setting.sql;
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    db.Exec("INSERT INTO menu_tree VALUES (5, 0, 'Help')");
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "4");
    connection.EndRead();
    EXPECT_EQ(QueryText(connection, "SELECT count(*) AS c FROM menu_tree", "c"), "5");
    // Outside a load's transaction too, and whatever the account may do.
    Connection writer(db.WriterPath());
    writer.Open();
    const std::string insert = "INSERT INTO menu_tree VALUES (6, 0, 'x')";
    EXPECT_EQ(ErrorOf([&] { QueryText(writer, "CREATE TABLE written (x integer)", "x"); }),
              backend->ReadOnlyRefusal("CREATE TABLE"));
    EXPECT_EQ(ErrorOf([&] { QueryText(writer, insert, "x"); }), backend->ReadOnlyRefusal("INSERT"));
    writer.BeginRead();
    EXPECT_EQ(ErrorOf([&] { QueryText(writer, insert, "x"); }), backend->ReadOnlyRefusal("INSERT"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerQuery, testing::ValuesIn(ServerBackends()), BackendTestName());

// A port nothing listens on.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class ServerSource : public testing::TestWithParam<ServerBackend> {};

TEST_P(ServerSource, ConnectionErrorsSayWhatWentWrongAndNeverThePassword)
{
    const ServerBackend backend = GetParam();
    TestDb empty{std::string("CREATE TABLE other (x integer)"), backend};
    TestDb noColumn{std::string("CREATE TABLE MENU (MENU_ID int, PARENT_MENU_ID int, SEQNO int);"
                                "INSERT INTO MENU VALUES (1, 0, 1)"),
                    backend};
    const std::string secret = kUriSecret;
    const std::string reader = backend->PasswordOf("menu_reader");
    const struct {
        const char* name;
        std::string uri;
        std::string message; // a part of it
        ErrorKind kind;
    } cases[] = {
        {"server down", backend->TcpUriOnPort(empty.Place(), "menu_reader", secret, FreePort()),
         backend->ConnectionRefused(), ErrorKind::CannotOpen},
        {"wrong password", backend->TcpUri(empty.Place(), "menu_reader", secret), backend->WrongPassword("menu_reader"),
         ErrorKind::Authentication},
        {"missing database", backend->GoneDatabaseUri(empty.Place(), reader), backend->NoSuchDatabase(empty.Place()),
         ErrorKind::CannotOpen},
        {"missing table", backend->SocketUri(empty.Place(), "menu_reader", reader),
         backend->NoSuchTable(empty.Place(), Catalogued(backend, "MENU")), ErrorKind::NoSuchTable},
        {"missing column", backend->SocketUri(noColumn.Place(), "menu_reader", reader), "Field 'NAME' not found",
         ErrorKind::NoSuchColumn},
    };
    for (const auto& c : cases) {
        LoadRunner run(c.uri);
        const Failure failure = FailureOf([&] { run.Load(1, SimpleLayout); });
        const std::string& error = failure.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(failure.kind, c.kind) << c.name << ": " << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find(reader), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(Connection::Describe(c.uri).find(secret), std::string::npos) << c.name;
        EXPECT_EQ(Connection::Describe(c.uri).find(reader), std::string::npos) << c.name;
    }
}

TEST_P(ServerSource, TheReaderMayOnlyReadAndEveryLoadSucceeds)
{
    const ServerBackend backend = GetParam();
    TestDb db(BalancedRows(60, 3), backend);
    const ExpectedRows rights = backend->ReaderMayOnlyRead(db.Place());
    EXPECT_EQ(backend->Rows(db.Place(), rights.sql), rights.rows);
    const std::string before = backend->MenuFingerprint(db.Place());
    for (const MenuLayout* layout : {&SimpleLayout, &ComplexLayout})
        for (int method = 1; method <= 4; ++method) {
            LoadRunner run(db.Path());
            run.Load(method, *layout);
            EXPECT_EQ(run.count, "60 menu items added.") << layout->Name << " " << method;
        }
    EXPECT_EQ(backend->MenuFingerprint(db.Place()), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSource, testing::ValuesIn(ServerBackends()), BackendTestName());

// On a server of the test's own, which the test stops.
class ServerRestart : public testing::TestWithParam<ServerBackend> {};

TEST_P(ServerRestart, AKeptConnectionTheServerDroppedIsOpenedAgain)
{
    const std::unique_ptr<OwnServer> own = GetParam()->StartOwnServer(3000);
    LoadRunner run(own->ReaderUri());
    const std::string tree = run.Load(1, SimpleLayout);
    ASSERT_TRUE(run.connection.Connected());
    own->Halt();
    own->Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.connection.OpenCount(), 1);

    // While the server is down the load fails, the tree stays; once it is
    // back the next load succeeds.
    own->Halt();
    EXPECT_NE(ErrorOf([&] { run.Load(1, SimpleLayout); }), "");
    EXPECT_EQ(DumpTree(run.items), tree);
    own->Resume();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.count, "3000 menu items added.");
}

TEST_P(ServerRestart, TheServerStoppedInTheMiddleOfAMethod1Load)
{
    // A statement per item, some tens of microseconds each: the load runs
    // for a second or more, and the server goes down once it is under way.
    constexpr int kItems = 30000;
    const std::unique_ptr<OwnServer> own = GetParam()->StartOwnServer(kItems);
    LoadRunner run(own->ReaderUri());
    std::string error;
    std::thread load([&] { error = ErrorOf([&] { run.Load(1, SimpleLayout); }); });
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (own->ReaderSessions() == "0" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    own->Halt();
    load.join();
    // The server's farewell, or the client library's word for a connection gone.
    ASSERT_FALSE(error.empty()) << "the load ended before the server went down";
    std::cout << "the load ended with: " << error << std::endl;
    EXPECT_GT(run.items.Count(), 0u);
    EXPECT_LT(run.items.Count(), static_cast<uint32_t>(kItems));
    EXPECT_EQ(run.items.UpdateCount(), 0);
    EXPECT_TRUE(run.count.empty());
    own->Resume();
    run.Load(1, SimpleLayout);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
    EXPECT_EQ(run.items.Count(), static_cast<uint32_t>(kItems));
}

// An administrator ends the reader's connection (pg_terminate_backend,
// KILL): between two loads of method 1's kept connection the next load
// opens a new one; in the middle of a load, the load says it lost the
// connection and the next one is whole.
TEST_P(ServerRestart, AConnectionTheServerEndedIsOpenedAgain)
{
    constexpr int kItems = 30000;
    const std::unique_ptr<OwnServer> own = GetParam()->StartOwnServer(kItems);
    LoadRunner run(own->ReaderUri());
    const std::string tree = run.Load(1, SimpleLayout);
    ASSERT_TRUE(run.connection.Connected());
    own->TerminateReaders();
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");

    // A connection kept from the load before would count as this load's at
    // work where the server counts connections (MariaDB): it would be ended
    // before this load began, and this load would open it again unseen.
    run.connection.Close();
    Failure failure;
    std::thread load([&] { failure = FailureOf([&] { run.Load(1, SimpleLayout); }); });
    {
        // A statement per item: the load runs for a second or more once its
        // transaction has begun.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (own->ReaderSessions() == "0" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    own->TerminateReaders();
    load.join();
    const std::string& error = failure.text;
    ASSERT_FALSE(error.empty()) << "the load ended before its connection did";
    EXPECT_EQ(error.rfind("Lost the connection to the server '", 0), 0u) << error;
    EXPECT_EQ(failure.kind, ErrorKind::LostConnection) << error;
    EXPECT_EQ(run.Load(1, SimpleLayout), tree);
    EXPECT_EQ(run.count, std::to_string(kItems) + " menu items added.");
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRestart, testing::ValuesIn(ServerBackends()), BackendTestName());

} // namespace

} // namespace quorelly
