// The usage reports over HTTP against a small database built with the
// sqlite3 tool; replies are read back with Python's json and csv modules
// and xmllint.
#include "usageReportServer.h"

#include <gtest/gtest.h>

#include "../utils/commandOutput.h"
#include "../utils/tempFolder.h"
#include "publishFixture.h"
#include "usageReports.h"

namespace mosaro {
namespace {

const std::string kSchema = std::string(MOSARO_SOURCE_DIR) + "/service/programFolder/usagelogschema.sql";

// The text goes to the shell in double quotes, so it uses single quotes alone. In aggregateUsage
// the second value is the video and the third the user: user 1 has 50 + 200 = 250 seconds on two
// videos, first seen at 1000 and last at 2500. The pid 3000000000 does not fit in 32 bits.
const char* const kRows =
    "insert into user values(1, 'alice', 'TESTHOST', 'Alice A');"
    "insert into user values(2, 'obrien', 'TESTHOST', 'Pat O''Brien');"
    "insert into user values(3, 'bob', 'TESTHOST', '100% Bob');"
    "insert into video values(1, 10, 0, 'Intro', 'Inbox', 100, 0);"
    "insert into video values(2, 3000000000, 0, 'Deep dive', 'Talks', 200, 0);"
    "insert into aggregateUsage values(1000, 1, 1, 0, 50, 50, 2000);"
    "insert into aggregateUsage values(1500, 2, 1, 0, 200, 200, 2500);"
    "insert into aggregateUsage values(3000, 1, 2, 0, 100, 100, 4000);"
    "insert into aggregateUsage values(5000, 2, 3, 0, 20, 20, 6000);"
    "insert into rawUsage values(86400000, 'alice', 'TESTHOST', 'Intro', 'Inbox', 10, 0, 0, 50, 100, 0, '', '', "
    "-1, -1, -1, -1, -1, -1);"
    "insert into rawUsage values(90000000, 'obrien', 'TESTHOST', 'Intro', 'Inbox', 10, 0, 0, 100, 100, 0, '', '', "
    "-1, -1, -1, -1, -1, -1);";

class UsageReportTest : public test::PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        db = (dir / "usage.db3").string();
        testing::commandOutput("sqlite3 '" + db + "' < '" + kSchema + "' >/dev/null && sqlite3 '" + db + "' \"" +
                               kRows + "\"");
        // The path is handed over as a function, so a test can point db at another file after the
        // server has started. The clock stands still until a test advances it.
        web->addVirtualServer(std::make_unique<TusageReportServer2>(
            "/usage/generateReport", [this] { return db; }, clock));
        start();
    }
    // The body of a GET; "-D" puts the head first when asked.
    std::string curl(const std::string& query, const std::string& options = "") {
        // The URL is in single quotes, which keeps & from the shell. An apostrophe in a query must
        // therefore be sent as %27.
        return testing::commandOutput("curl -s -m 20 " + options + " 'http://127.0.0.1:" + std::to_string(port) +
                                      "/usage/generateReport?" + query + "'");
    }
    // What python3 prints for a reply piped into it.
    std::string python(const std::string& query, const std::string& script) {
        return testing::commandOutput("curl -s -m 20 'http://127.0.0.1:" + std::to_string(port) +
                                      "/usage/generateReport?" + query + "' | python3 -c '" + script + "'");
    }
    std::string db;
    ManualClock clock{UtcUnixMillis(1700000000000)};
};

const char* const kRowsOf = "import json,sys; d=json.load(sys.stdin); print(d[\"rowcount\"], json.dumps(d[\"rows\"]))";

TEST_F(UsageReportTest, UnknownOrMissingQuery) {
    // Report names are case-sensitive, so Users is unknown. The failure is told in the JSON while
    // the status stays 200.
    for (const char* q : {"", "q=Users", "q=nothing"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(curl(q, "-w ' %{http_code}'"), "{\"success\": false, \"message\": \"unknown query\"} 200");
    }
}

TEST_F(UsageReportTest, EveryReportInEveryFormat) {
    for (const char* q : {"users", "vids", "topvids", "vidbyday", "uservids", "vidusers", "allbymonth", "retention"}) {
        SCOPED_TRACE(q);
        const std::string base =
            std::string("q=") + q + "&filter=%5B%7B%22property%22%3A%22id%22%2C%22value%22%3A1%7D%5D";
        EXPECT_EQ(python(base, "import json,sys; d=json.load(sys.stdin); print(d[\"success\"], d[\"rowcount\"] > 0)"),
                  "True True\n");
        // The csv module reads the title as row 0 and the blank line as an empty row 1. With the
        // column names in row 2, more than 3 rows means at least one row of data.
        EXPECT_EQ(python(base + "&fmt=csv", "import csv,sys; r=list(csv.reader(sys.stdin)); print(len(r) > 3, r[1])"),
                  "True []\n");
        // xmllint's messages are sent to the output too, so a mere warning makes the text differ
        // from "valid".
        EXPECT_EQ(
            testing::commandOutput("curl -s 'http://127.0.0.1:" + std::to_string(port) + "/usage/generateReport?" +
                                   base + "&fmt=html' | xmllint --html --noout - 2>&1 && echo valid"),
            "valid\n");
    }
}

TEST_F(UsageReportTest, ReportsMatchTheSqliteTool) {
    EXPECT_EQ(python("q=users", kRowsOf),
              "3 [[1, \"Alice A\", \"TESTHOST\\\\alice\", 2, 250.0, 1000, 2500], "
              "[2, \"Pat O'Brien\", \"TESTHOST\\\\obrien\", 1, 100.0, 3000, 4000], "
              "[3, \"100% Bob\", \"TESTHOST\\\\bob\", 1, 20.0, 5000, 6000]]\n");
    EXPECT_EQ(python("q=vids", "import json,sys; d=json.load(sys.stdin); print([r[2] for r in d[\"rows\"]])"),
              "['10', '3000000000']\n");
    EXPECT_EQ(python("q=uservids", "import json,sys; d=json.load(sys.stdin); print([r[0] for r in d[\"rows\"]])"),
              "[1, 2]\n");  // user 1 without an id
    // The raw rows at 86400000 and 90000000 are one hour apart, and both fall on the day that
    // starts at 86400000 ms.
    EXPECT_EQ(python("q=vidbyday", kRowsOf), "1 [[86400000, 2, \"TESTHOST\\\\alice,TESTHOST\\\\obrien\"]]\n");
    const std::string sqliteUsers =
        testing::commandOutput("sqlite3 '" + db + "' \"select count(*) from (" +
                               usageReportStatement(*findUsageReport("vidusers"), TReportParams{"", "2"}, "") + ")\"");
    EXPECT_EQ(sqliteUsers, "2\n");
    // Here the id is sent as text, not as a number. Video 1 was watched from 0 to 50 and from 0 to
    // 100, so both viewers are there at 0, which is 100 percent, and none at 100000 ms, its full
    // length.
    const std::string retention =
        python("q=retention&filter=%5B%7B%22property%22%3A%22video%22%2C%22value%22%3A%221%22%7D%5D",
               "import json,sys; d=json.load(sys.stdin); print(d[\"rows\"][0], d[\"rows\"][-1])");
    EXPECT_EQ(retention, "[0, 2, 100.0] [100000.0, 0, 0]\n");
}

TEST_F(UsageReportTest, FiltersAreLiteralTextAndSortsComeFromTheColumnList) {
    // As LIKE wildcards, % and _ would match far more: a lone underscore must find nothing and
    // 100% only Bob. Letter case is ignored, so ALICE finds user 1.
    struct Row {
        const char* filter;  // the filter text, URL-encoded
        const char* names;
    } rows[] = {{"O%27Br", "[2]"}, {"100%25", "[3]"}, {"_", "[]"}, {"ALICE", "[1]"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.filter);
        const std::string q = std::string("q=users&filter=%5B%7B%22property%22%3A%22filter%22%2C%22value%22%3A%22") +
                              r.filter + "%22%7D%5D";
        EXPECT_EQ(python(q, "import json,sys; d=json.load(sys.stdin); print([r[0] for r in d[\"rows\"]])"),
                  std::string(r.names) + "\n");
    }
    // Each text ends the property and goes on with the direction. A column not on the list, or a
    // direction other than ascending or descending, gives the default order 1, 2, 3. By seconds
    // the users stand at 250, 100 and 20.
    struct Sort {
        const char* sort;  // property, direction
        const char* ids;
    } sorts[] = {{"secs%22%2C%22direction%22%3A%22desc", "[1, 2, 3]"},
                 {"secs%22%2C%22direction%22%3A%22ASC", "[3, 2, 1]"},
                 {"secs%3Bdrop%22%2C%22direction%22%3A%22ASC", "[1, 2, 3]"},
                 {"secs%22%2C%22direction%22%3A%22sideways", "[1, 2, 3]"},
                 {"fullname%22%2C%22direction%22%3A%22DESC", "[2, 1, 3]"}};
    for (const Sort& s : sorts) {
        SCOPED_TRACE(s.sort);
        const std::string q = std::string("q=users&sort=%5B%7B%22property%22%3A%22") + s.sort + "%22%7D%5D";
        EXPECT_EQ(python(q, "import json,sys; d=json.load(sys.stdin); print([r[0] for r in d[\"rows\"]])"),
                  std::string(s.ids) + "\n");
    }
}

TEST_F(UsageReportTest, CsvHasTitleBlankLineAndASafeFileName) {
    // The id holds the JSON escapes for CR and LF, which become real line breaks when parsed. The
    // file name drops them and turns / into _ and a double quote into a single one. The CSV title
    // keeps them inside its quoted field and doubles the quotes.
    const std::string reply = curl(
        "q=users&fmt=csv&filter=%5B%7B%22property%22%3A%22filter%22%2C%22value%22%3A%22a%22%7D%2C%7B%22property%22"
        "%3A%22id%22%2C%22value%22%3A%22x%5Cr%5CnSet-Cookie%3A%20a%3Db%2F%5C%22%22%7D%5D",
        "-D -");
    EXPECT_NE(reply.find("Content-Type: application/csv\r\n"), std::string::npos);
    const auto at = reply.find(
        "Content-Disposition: attachment; filename=\"Mosaro Usage Report (User List for "
        "xSet-Cookie: a=b_' filtered by 'a') at ");
    EXPECT_NE(at, std::string::npos) << reply;
    // The search stops at the blank line that ends the head, because the body does contain this
    // text at the start of a line.
    EXPECT_EQ(reply.substr(0, reply.find("\r\n\r\n")).find("\r\nSet-Cookie"), std::string::npos);
    EXPECT_NE(reply.find("\r\n\r\n\"User List for x\r\nSet-Cookie: a=b/\"\" filtered by \"\"a\"\"\"\r\n\r\n\"Id\","
                         "\"Fullname\",\"Name\",\"Vids\",\"Secs\",\"FirstTime\",\"LastTime\"\r\n1,\"Alice A\""),
              std::string::npos)
        << reply;
}

TEST_F(UsageReportTest, AllByMonthIsCachedPerFormat) {
    const std::string csv = curl("q=allbymonth&fmt=csv");
    EXPECT_EQ(csv.rfind("\"All Usage by Month\"\r\n\r\n\"Date\",\"Views\"\r\n0,2\r\n", 0), 0u) << csv;
    // With the rows deleted, an unchanged CSV can only come from the cache. JSON was not asked for
    // before, so it is computed anew and is empty. Advancing the clock by exactly kCacheMillis is
    // enough to expire the CSV.
    testing::commandOutput("sqlite3 '" + db + "' \"delete from rawUsage\"");
    EXPECT_EQ(curl("q=allbymonth&fmt=csv"), csv);  // cached
    EXPECT_EQ(python("q=allbymonth", kRowsOf), "0 []\n");
    clock.advance(TusageReportServer2::kCacheMillis);
    EXPECT_EQ(curl("q=allbymonth&fmt=csv"), "\"All Usage by Month\"\r\n\r\n\"Date\",\"Views\"\r\n");
}

TEST_F(UsageReportTest, DatabaseWithoutTablesGivesSqlitesMessage) {
    // The server asks for the path again, so the new value counts although it is already running.
    // The message goes on with the statement, so its start alone is compared.
    db = (dir / "empty.db3").string();
    EXPECT_EQ(
        curl("q=users").rfind("{\"success\": false, \"message\": \"no such table: aggregateUsage [ select u.userId", 0),
        0u);
}

TEST(SafeFileNameText, DropsControlsQuotesAndSeparators) {
    // CR, LF, tab and 0x7f vanish, the double quote becomes a single one, and both kinds of slash
    // become underscores.
    EXPECT_EQ(safeFileNameText("a\r\nb\"c/d\\e\x7f\tf"), "ab'c_d_ef");
}

}  // namespace
}  // namespace mosaro
