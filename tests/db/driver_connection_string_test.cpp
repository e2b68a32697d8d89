// Connection strings: parsing, the choice of driver, and the messages of
// connections that fail.
#include "db/connection_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/db/driver_test_databases.h"
#include "text/error.h"

namespace morvex {
namespace {

std::string Items(std::string_view text) {
  std::string out;
  for (const auto& item : ParseConnectionString(text))
    out += "[" + item.Key + "|" + item.Value + "]";
  return out;
}

TEST(ParseConnectionString, SplitsTrimsAndUnquotes) {
  EXPECT_EQ(Items(" Provider = SQLite ; Data Source=/tmp/a b.db ;;"),
            "[Provider|SQLite][Data Source|/tmp/a b.db]");
  EXPECT_EQ(Items("Password='a;b''c'; User ID=\"x\"\"y\"; Driver={PostgreSQL Unicode};PWD={p}}q}"),
            "[Password|a;b'c][User ID|x\"y][Driver|PostgreSQL Unicode][PWD|p}q]");
  EXPECT_EQ(Items("Extended Properties=a=b;Empty=;"), "[Extended Properties|a=b][Empty|]");
  EXPECT_EQ(Items(""), "");
}

TEST(ParseConnectionString, BadItemsNeverEchoTheText) {
  for (const char* text : {"Password=abc;secretpart", "Password='secret", "Password='s' x", "=v"}) {
    try {
      ParseConnectionString(text);
      ADD_FAILURE() << text;
    } catch (const EMorvexError& e) {
      std::string message = e.what();
      EXPECT_EQ(
          message.rfind("Cannot connect to database! The connection string is not valid: ", 0), 0u)
          << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

TEST(ParseConnectionString, LastValueOfAnAliasWins) {
  auto items = ParseConnectionString("uid=a;User ID=b;Port=1");
  ASSERT_NE(FindConnectionValue(items, {"user id", "uid"}), nullptr);
  EXPECT_EQ(*FindConnectionValue(items, {"user id", "uid"}), "b");
  EXPECT_EQ(FindConnectionValue(items, {"password"}), nullptr);
}

// The file a run must not overwrite: only a SQLite connection opens one.
TEST(SqliteDatabaseFile, OnlySqliteFilesAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"Provider=SQLite;Data Source=data/a.db", "data/a.db"},
      {"Provider= sqlite.3 ;Data Source=/tmp/b.db", "/tmp/b.db"},
      {"Data Source=c.db", "c.db"},
      {"Data Source=:memory:", ""},
      {"Provider=SQLite", ""},
      {"Provider=PostgreSQL;Data Source=host", ""},
      {"Driver={SQLite3};Data Source=d.db", ""},
      {"DSN=local;Data Source=d.db", ""},
      {"Data Source='unterminated", ""},
  };
  for (const auto& [connection, file] : cases) {
    EXPECT_EQ(SqliteDatabaseFile(connection), file) << connection;
  }
}

TEST(ScrubSecret, MasksEveryOccurrence) {
  EXPECT_EQ(ScrubSecret("pw s3cr3t and s3cr3t", "s3cr3t"), "pw ******** and ********");
  EXPECT_EQ(ScrubSecret("nothing here", ""), "nothing here");
  EXPECT_EQ(ScrubSecret("aaaa", "aa"), "****************");
}

std::string ConnectError(const std::string& text) {
  try {
    OpenConnection(text);
  } catch (const EMorvexError& e) {
    return e.what();
  }
  return "<connected>";
}

TEST(MaskConnectionPasswords, HidesPasswordsWhereverTheyStand) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Provider=PostgreSQL;Data Source=db;User ID=u;Password=s3cret;Port=5432",
       "Provider=PostgreSQL;Data Source=db;User ID=u;Password=********;Port=5432"},
      {"DSN=x; pwd = 'a;b''c' ;UID=u", "DSN=x; pwd = ********;UID=u"},
      {"Driver={PostgreSQL};PWD={p;}}q}", "Driver={PostgreSQL};PWD=********"},
      {"PASSWORD=\"unterminated;Data Source=x", "PASSWORD=********"},
      {"Provider=SQLite;Data Source=shop.db", "Provider=SQLite;Data Source=shop.db"},
      {"postgresql://me:s3cret@db.example:5432/shop?sslmode=disable",
       "postgresql://me:********@db.example:5432/shop?sslmode=disable"},
      {"postgres://me@db/shop", "postgres://me@db/shop"},
      {"no items at all", "no items at all"},
      // A password among the query parameters of an address, in any case
      // and percent-encoding, and addresses inside items.
      {"postgresql://db/shop?user=me&password=s3cret&sslmode=require",
       "postgresql://db/shop?user=me&password=********&sslmode=require"},
      {"postgresql://me:a@db/shop?PassWord=b",
       "postgresql://me:********@db/shop?PassWord=********"},
      {"postgres://db?pass%77ord=s3cret", "postgres://db?pass%77ord=********"},
      {"postgresql://me:pa;ss@db/shop", "postgresql://me:********@db/shop"},
      {"postgresql://db/shop?password=s3cret#frag", "postgresql://db/shop?password=********#frag"},
      {"Provider=PostgreSQL;Data Source=postgresql://me:s3cret@db/x?password=p2;Port=1",
       "Provider=PostgreSQL;Data Source=postgresql://me:********@db/x?password=********;Port=1"},
      {"DSN=x;Description=see http://u:s3cret@host/ and https://h/?password=p2 ok",
       "DSN=x;Description=see http://u:********@host/ and https://h/?password=******** ok"},
      {"Driver=x;Extra={see ftp://u:s3cret@h}", "Driver=x;Extra={see ftp://u:********@h}"},
      {"not a connection string: http://u:s3cret@h/?password=p",
       "not a connection string: "
       "http://u:********@h/?password=********"},
      {"postgresql://db/shop?passwordx=1&apassword=2",
       "postgresql://db/shop?passwordx=1&apassword=2"},
      // Every item whose key holds "password" or "pwd" is a secret, and the
      // sslpassword of an address.
      {"Provider=PostgreSQL;Data Source=db;sslpassword=k3y;sslmode=require",
       "Provider=PostgreSQL;Data Source=db;sslpassword=********;sslmode=require"},
      {"Driver=x;ProxyPwd={p;q};Old Password='a';PWDHint=b;Pass=c",
       "Driver=x;ProxyPwd=********;Old Password=********;PWDHint=********;Pass=c"},
      {"postgresql://me@db/shop?sslpassword=k3y&sslmode=require",
       "postgresql://me@db/shop?sslpassword=********&sslmode=require"},
      // A quoted value holding ";" is masked whole, whatever blanks stand
      // before its quote.
      {"Provider=PostgreSQL;Password=\"a;b\";User ID=u",
       "Provider=PostgreSQL;Password=********;User ID=u"},
      {"Driver=x;PWD={a;b};UID=u", "Driver=x;PWD=********;UID=u"},
      {"Provider=PostgreSQL;Password=\t\"a;b\";User ID=u",
       "Provider=PostgreSQL;Password=\t********;User ID=u"},
      {"Driver=x;PWD=\r\n {a;b} ;UID=u", "Driver=x;PWD=\r\n ********;UID=u"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskConnectionPasswords(c.text), c.shown) << c.text;
}

TEST(OpenConnection, UnknownProvidersAndMissingSourcesFail) {
  EXPECT_EQ(ConnectError("Provider=Oracle.1;Data Source=x"),
            "Cannot connect to database! Unknown provider: Oracle.1");
  EXPECT_EQ(ConnectError("Provider=SQLOLEDB;Data Source=x"),
            "Cannot connect to database! Unknown provider: SQLOLEDB");
  EXPECT_EQ(ConnectError("Provider=SQLite"),
            "Cannot connect to database! The connection string names no Data Source");
  EXPECT_EQ(ConnectError("User ID=x"),
            "Cannot connect to database! The connection string names neither a Provider nor a "
            "Data Source");
}

TEST(SelectDriver, NamesTheDriverWithoutConnecting) {
  std::string problem = "stale";
  EXPECT_EQ(SelectDriver("Provider=SQLite.1;Data Source=/no/such.db", problem),
            TDriverKind::Sqlite);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(SelectDriver("Data Source=x.db", problem), TDriverKind::Sqlite);
  EXPECT_EQ(SelectDriver(" postgresql://u:p@host/db", problem), TDriverKind::Postgres);
  EXPECT_EQ(SelectDriver("Provider=PostgreSQL;Server=nowhere", problem), TDriverKind::Postgres);
  EXPECT_EQ(SelectDriver("DSN=reports", problem), TDriverKind::Odbc);
  EXPECT_EQ(SelectDriver("Provider=MSDASQL.1;Driver={x}", problem), TDriverKind::Odbc);
  EXPECT_EQ(SelectDriver("Provider=Oracle;Data Source=x", problem), TDriverKind::None);
  EXPECT_EQ(problem, "Unknown provider: Oracle");
  EXPECT_EQ(SelectDriver("User ID=u", problem), TDriverKind::None);
  EXPECT_EQ(problem, "The connection string names neither a Provider nor a Data Source");
  EXPECT_THROW(SelectDriver("Provider='SQLite", problem), EMorvexError);
}

TEST(OpenConnection, SqliteNeverCreatesAMissingFile) {
  std::string path =
      (std::filesystem::temp_directory_path() / testing::ProcessUniqueName("morvex-missing.db"))
          .string();
  EXPECT_EQ(ConnectError("Data Source=" + path),
            "Cannot connect to database! unable to open database file: " + path);
  EXPECT_FALSE(std::filesystem::exists(path));

  testing::TTempSqliteFile file;
  std::ofstream(file.Path()) << "this is not a database, it is plain text of some length......";
  EXPECT_EQ(ConnectError("Provider=SQLite;Data Source=" + file.Path()),
            "Cannot connect to database! file is not a database: " + file.Path());
}

// Two connections of this process stand in for two processes: SQLite
// locks per connection.
TEST(OpenConnection, SqliteWaitsForALockThenSaysWhoHoldsIt) {
  testing::TTempSqliteFile file;
  auto holder = OpenConnection("Data Source=" + file.Path());
  int64_t rows = 0;
  holder->Prepare("CREATE TABLE t (id INTEGER)", 0)->Execute({}, rows);
  holder->Prepare("BEGIN IMMEDIATE", 0)->Execute({}, rows);
  for (const char* timeout : {"0", "0.2"}) {
    auto waiter = OpenConnection("Data Source=" + file.Path() + ";Timeout=" + timeout);
    try {
      waiter->Prepare("INSERT INTO t VALUES (1)", 0)->Execute({}, rows);
      ADD_FAILURE() << "wrote into a locked database";
    } catch (const EMorvexError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("The database is locked by another process: gave up after waiting ") +
                    timeout + " seconds (Timeout= in the connection string sets the wait)");
    }
  }
  holder->Prepare("COMMIT", 0)->Execute({}, rows);
  // A lock that keeps out readers too holds up the connection itself.
  holder->Prepare("BEGIN EXCLUSIVE", 0)->Execute({}, rows);
  EXPECT_EQ(ConnectError("Data Source=" + file.Path() + ";Timeout=0.05"),
            "Cannot connect to database! The database is locked by another process: gave up "
            "after waiting 0.05 seconds (Timeout= in the connection string sets the wait): " +
                file.Path());
  holder->Prepare("COMMIT", 0)->Execute({}, rows);
  auto after = OpenConnection("Data Source=" + file.Path() + ";Timeout=1");
  EXPECT_EQ(after->Prepare("INSERT INTO t VALUES (1)", 0)->Execute({}, rows), nullptr);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(ConnectError("Data Source=" + file.Path() + ";Timeout=soon"),
            "Cannot connect to database! The connection string is not valid: Timeout must be a "
            "number of seconds");
  EXPECT_EQ(ConnectError("Data Source=" + file.Path() + ";Timeout=-1"),
            "Cannot connect to database! The connection string is not valid: Timeout must be a "
            "number of seconds");
}

TEST(OpenConnection, PicksTheDriverByProvider) {
  testing::TTempSqliteFile file;
  EXPECT_EQ(OpenConnection("Data Source=" + file.Path())->DriverName(), "SQLite");
  EXPECT_EQ(OpenConnection("provider=sqlite.3; data source=':memory:'")->DriverName(), "SQLite");
  // Another PostgreSQL server would ask for the driver first: the port is
  // closed, so the failure is libpq's.
  std::string refused =
      ConnectError("Provider=PostgreSQL.1;Server=127.0.0.1;Port=1;Database=x;UID=u;PWD=TopSecret1");
  EXPECT_EQ(
      refused.rfind("Cannot connect to database! connection to server at \"127.0.0.1\", port 1 "
                    "failed: Connection refused",
                    0),
      0u)
      << refused;
  EXPECT_EQ(refused.find('\n'), std::string::npos);
  EXPECT_EQ(refused.find("TopSecret1"), std::string::npos);
  std::string odbc = ConnectError("DSN=morvex_no_such_dsn;PWD=TopSecret1");
  EXPECT_NE(odbc.find("Data source name not found"), std::string::npos) << odbc;
  EXPECT_EQ(ConnectError("Provider=MSDASQL.1;Data Source=morvex_no_such_dsn"), odbc);
}

TEST(OpenConnection, PostgresUriAsDataSourceIsAConnectionUri) {
  // The address is no host name: its port is tried (closed), and neither the
  // address's password nor its query password shows in the message.
  std::string refused = ConnectError(
      "Provider=PostgreSQL;Data Source=postgresql://u:Uri-Secret-1@127.0.0.1:1/db"
      "?password=Query-Secret-2");
  EXPECT_EQ(refused.rfind("Cannot connect to database! connection to server at \"127.0.0.1\", "
                          "port 1 failed: Connection refused",
                          0),
            0u)
      << refused;
  EXPECT_EQ(refused.find("Secret"), std::string::npos) << refused;
  // The string's other items override what the address says.
  std::string port = ConnectError(
      "Provider=PostgreSQL;Port=2;Server=postgresql://u@127.0.0.1:1/db?password=Query-Secret-2");
  EXPECT_NE(port.find("port 2 failed"), std::string::npos) << port;
  EXPECT_EQ(port.find("Secret"), std::string::npos) << port;
  // A malformed address fails with libpq's reason, masked as well.
  std::string malformed = ConnectError(
      "Provider=PostgreSQL;Data Source=postgresql://u:Uri-Secret-1@127.0.0.1:1/db?bad=1");
  EXPECT_NE(malformed.find("bad"), std::string::npos) << malformed;
  EXPECT_EQ(malformed.find("Secret"), std::string::npos) << malformed;
}

class ServerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVEX_REQUIRE_TEST_DB(testing::TTestDb::PostgreSQL, pg_);
    auto items = ParseConnectionString(pg_);
    host_ = *FindConnectionValue(items, {"data source"});
    port_ = *FindConnectionValue(items, {"port"});
  }
  std::string pg_, host_, port_;
};

TEST_F(ServerConnectionTest, AcceptsAliasesAndUris) {
  auto aliases = OpenConnection("Provider=postgresql;Server=" + host_ + ";Port=" + port_ +
                                ";Database=morvex_test;UID=morvex;Persist Security Info=False;"
                                "connect_timeout=5;application_name=morvex-test");
  EXPECT_EQ(aliases->DriverName(), "PostgreSQL");
  auto uri = OpenConnection("postgresql://morvex@" + host_ + ":" + port_ + "/morvex_test");
  EXPECT_EQ(uri->DriverName(), "PostgreSQL");
  std::string odbc;
  MORVEX_REQUIRE_TEST_DB(testing::TTestDb::Odbc, odbc);
  EXPECT_EQ(OpenConnection("Provider=MSDASQL;Data Source=morvex_pg")->DriverName(), "ODBC");
}

TEST_F(ServerConnectionTest, UriAsDataSourceConnectsWithTheStringsOtherItems) {
  // The address names a closed port and another database: the items after
  // it give the server's.
  auto connection = OpenConnection("Provider=PostgreSQL;Data Source=postgresql://morvex@" + host_ +
                                   ":1/elsewhere;Port=" + port_ +
                                   ";Initial Catalog=morvex_test;connect_timeout=5");
  EXPECT_EQ(connection->DriverName(), "PostgreSQL");
  std::string wrong = ConnectError("Provider=PostgreSQL;Data Source=postgresql://morvex_auth@" +
                                   host_ + ":" + port_ + "/morvex_test?password=Uri-Secret-9");
  EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;
  EXPECT_EQ(wrong.find("Uri-Secret-9"), std::string::npos) << wrong;
}

TEST_F(ServerConnectionTest, PasswordsInUrisAreMasked) {
  std::string wrong =
      ConnectError("postgresql://morvex_auth:Uri-Secret-9@" + host_ + ":" + port_ + "/morvex_test");
  EXPECT_NE(wrong.find("password authentication failed"), std::string::npos) << wrong;
  EXPECT_EQ(wrong.find("Uri-Secret-9"), std::string::npos) << wrong;
  std::string malformed =
      ConnectError("postgresql://morvex_auth:Uri-Secret-9@" + host_ + ":" + port_ + "/db?bad=1");
  EXPECT_EQ(malformed.rfind("Cannot connect to database! ", 0), 0u) << malformed;
  EXPECT_EQ(malformed.find("Uri-Secret-9"), std::string::npos) << malformed;
  // libpq quotes a malformed query value: a password given there is masked
  // in its message as written and as decoded.
  std::string query = ConnectError("postgresql://" + host_ + ":" + port_ +
                                   "/morvex_test?user=morvex_auth&password=Query-Secret%zz");
  EXPECT_EQ(query.rfind("Cannot connect to database! ", 0), 0u) << query;
  EXPECT_EQ(query.find("Query-Secret"), std::string::npos) << query;
  std::string decoded = ConnectError("postgresql://" + host_ + ":" + port_ +
                                     "/morvex_test?user=morvex_auth&password=Query%2DSecret");
  EXPECT_NE(decoded.find("password authentication failed"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Query-Secret"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Query%2DSecret"), std::string::npos) << decoded;
  std::string unknown = ConnectError(pg_ + "no_such_option=Opt-Secret");
  EXPECT_NE(unknown.find("no_such_option"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace morvex
