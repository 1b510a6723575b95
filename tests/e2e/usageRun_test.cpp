// The usage database and the administration area against a running Mosaro4:
// reports posted with a Windows login land in the settings folder's
// database, every report answers in every format over a few thousand rows,
// and the status page shows the server's state in a headless browser.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "../utils/commandOutput.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;

// Output of a command made of fixed texts, paths of the test's own folder and numbers.
std::string run(const std::string& cmd) { return testing::commandOutput(cmd + " 2>/dev/null"); }

// The commands are chained with &&, so the status is 0 only when all four tools answer; one
// missing tool skips every test of the fixture.
bool haveTools() {
    return std::system(
               "curl --version >/dev/null 2>&1 && sqlite3 -version >/dev/null 2>&1 && "
               "xmllint --version >/dev/null 2>&1 && python3 -V >/dev/null 2>&1") == 0;
}

// A few thousand rows as the logger writes them: 120 users, 40 videos.
const char* const kRealisticRows =
    "insert into user(userId, name, domain, fullname) select value, 'user' || value, 'TESTHOST', "
    "'Person ' || value || ' <O''Neil & Co>' from generate_series(1, 120);"
    "insert into video(videoId, pid, sid, title, folder, duration, islive) select value, 1000 + value, 0, "
    "'Talk \"' || value || '\" – part', 'Inbox/Talks', 60 + value * 30, value % 10 = 0 from generate_series(1, 40);"
    "insert into rawUsage select 1700000000000 + value * 3600000, 'user' || (value % 120 + 1), 'TESTHOST', 'Talk', "
    "'Inbox/Talks', 1000 + (value % 40 + 1), 0, 0, value % 300, 600, 0, '10.0.0.1', 's', -1, -1, -1, -1, -1, -1 "
    "from generate_series(1, 3000);"
    "insert into aggregateUsage select 1700000000000 + value * 3600000, value % 40 + 1, value % 120 + 1, 0, "
    "value % 300, value % 300, 1700000000000 + value * 3600000 + 60000 from generate_series(1, 3000);";

// Gives each test its own installation, a database filled before the server starts, and a running
// server. The raw rows spread evenly: 3000 over 120 users makes 25 each. They step by 3600000, an
// hour in milliseconds, so they cover 125 days and the reports by day and month have several
// groups to show.
class UsageRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "curl, sqlite3, xmllint and python3 are needed";
        // The account has to match the one post() hands to curl, and the domain has to match the
        // two NETBIOS names below.
        std::ofstream(inst.dir / "ntlm-users") << "TESTHOST:alice:Secret-1\n";
        inst.env["NTLM_USER_FILE"] = (inst.dir / "ntlm-users").string();
        inst.env["NETBIOS_COMPUTER_NAME"] = "TESTHOST";
        inst.env["NETBIOS_DOMAIN_NAME"] = "TESTHOST";
        db = (inst.settingsDir / "usage.db3").string();
        // The schema goes in first because the inserts need its tables, and both steps finish
        // before launch() so that the server starts on a filled database.
        run("sqlite3 '" + db + "' < '" + MOSARO_BIN_DIR + "/usagelogschema.sql' >/dev/null");
        run("sqlite3 '" + db + "' \"" + kRealisticRows + "\"");
        inst.writeSettings("[Filestore]\nUsername=Demo Library\n[Log]\nLogLevel=FINE\n");
        pid = inst.launch({});
        // The address is of no use until the server listens. If the wait fails, the test body does
        // not run, but TearDown() still does and stops the process.
        ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText() << inst.stderrText();
        base = "http://127.0.0.1:" + std::to_string(inst.port);
    }
    void TearDown() override {
        // After a skip in SetUp() no process was started and pid is still -1. Passing -1 to kill
        // would signal every process the user may reach, so the check matters.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // An exit code of 0 after SIGTERM makes an orderly shutdown part of each test.
            EXPECT_EQ(inst.waitForExit(pid), 0);
        }
    }
    // The statement stands in double quotes on the shell's command line, so it should hold no
    // double quotes, dollar signs or backticks; single quotes are fine. Each result line keeps its
    // newline, hence expectations such as "1\n".
    std::string sqlite(const std::string& sql) { return run("sqlite3 '" + db + "' \"" + sql + "\""); }
    // Returns the body of the answer, not the status code. The form stands in single quotes, so it
    // must not contain one itself.
    std::string post(const std::string& form) {
        return run("curl -s -m 20 --ntlm -u 'TESTHOST\\alice:Secret-1' --data '" + form + "' '" + base +
                   "/uploadUsageLog'");
    }

    ServiceInstallation inst;
    // -1 means there is no server to stop; a test that stops it itself sets this back.
    pid_t pid = -1;
    std::string base;
    // The server and the sqlite3 tool both open this file, which lets the tests see stored rows
    // from outside the server.
    std::string db;
};

// rfind with position 0 matches only at the start of the answer, so a result of 0 means that the
// answer begins with the text.
TEST_F(UsageRun, PostedReportsLandInTheDatabase) {
    EXPECT_EQ(post("video=Demo&folder=Inbox&pid=4242&sid=0&start=0&end=30&length=60").rfind("Submitted OK ", 0), 0u);
    EXPECT_EQ(post("video=Demo&folder=Inbox&pid=4242&sid=0&start=20&end=60&length=60").rfind("Submitted OK ", 0), 0u);
    // The first report covers 0 to 30 and the second 20 to 60, which makes 30 + 40 = 70: the
    // shared stretch from 20 to 30 counts twice. Both must have gone into a single row for the
    // count to be 1.
    const std::string query =
        "select count(*) from aggregateUsage a join video v using(videoId) where v.pid=4242 "
        "and a.accumTime=70";
    // The answer to the post does not prove that the row is stored yet, so the query is repeated,
    // with pauses adding up to 5 seconds at most.
    for (int i = 0; i < 200 && sqlite(query) != "1\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(sqlite(query), "1\n");
    const std::string before = sqlite("select count(*) from rawUsage");
    for (const char* bad : {"pid=1&sid=0&start=abc&end=30&length=60", "pid=1&sid=0&end=30&length=60",
                            "pid=x&sid=0&start=0&end=30&length=60"})
        EXPECT_EQ(post(bad).rfind("ERROR ", 0), 0u) << bad;
    // A valid report after the bad ones shows the logger has caught up.
    post("video=Demo&folder=Inbox&pid=4243&sid=0&start=0&end=5&length=60");
    // Just one more row is allowed, the valid report's; a stored bad report would push the count
    // past it. With 3002 rows before, the expected text is "3003\n". stoi stops at the newline
    // that sqlite3 prints.
    const std::string after = std::to_string(std::stoi(before) + 1) + "\n";
    for (int i = 0; i < 200 && sqlite("select count(*) from rawUsage") != after; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(sqlite("select count(*) from rawUsage"), after);
    // The form carries neither name, so both can only come from the login. sqlite3 puts "|"
    // between columns.
    EXPECT_EQ(sqlite("select username, domain from rawUsage where pid=4243"), "alice|TESTHOST\n");
}

TEST_F(UsageRun, EveryReportInEveryFormat) {
    // Percent-encoded JSON that narrows each report to the id 3. Encoded, its quotes and brackets
    // pass through the URL and the shell unchanged.
    const std::string byId = "&filter=%5B%7B%22property%22%3A%22id%22%2C%22value%22%3A%223%22%7D%5D";
    for (const char* q : {"users", "vids", "topvids", "vidbyday", "uservids", "vidusers", "allbymonth", "retention"}) {
        SCOPED_TRACE(q);
        const std::string url = base + "/usage/generateReport?q=" + q + byId;
        // The number of rows delivered must equal rowcount, or 1000000 when rowcount is larger.
        EXPECT_EQ(run("curl -s '" + url +
                      "' | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                      "print(d[\"success\"], d[\"rowcount\"] > 0, len(d[\"rows\"]) == min(d[\"rowcount\"], 1000000))'"),
                  "True True True\n");
        // Python reads a blank line as an empty list, so the second line must be blank. From the
        // third line on every record must have the same number of columns, which a badly quoted
        // comma or quote in the data would upset.
        EXPECT_EQ(run("curl -s '" + url +
                      "&fmt=csv' | python3 -c 'import csv,sys; r=list(csv.reader(sys.stdin)); "
                      "print(r[1] == [], len(r) > 3, len(set(len(x) for x in r[2:])))'"),
                  "True True 1\n");
        // With --noout xmllint prints nothing but complaints, and 2>&1 brings them into the
        // captured text. A single warning therefore spoils the match with "valid\n", even if the
        // exit status is 0.
        EXPECT_EQ(run("curl -s '" + url + "&fmt=html' | xmllint --html --noout - 2>&1 && echo valid"), "valid\n");
    }
}

TEST_F(UsageRun, AdministrationAreaAndStatusPage) {
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code} %{redirect_url}' '" + base + "/_1.2/'"),
              "302 " + base + "/_1.2/status.html");
    // Prints the name and text of the first element under "serialized". The site name expected
    // below is the Username that SetUp() wrote under [Filestore].
    const std::string names =
        run("curl -s '" + base +
            "/_1.2/status.xml' | python3 -c 'import sys,xml.etree.ElementTree as E; "
            "s=E.parse(sys.stdin).getroot().find(\"serialized\"); print([e.get(\"name\") for e in s][0], s[0].text)'");
    EXPECT_EQ(names, "m_general_siteName Demo Library\n");
    EXPECT_TRUE(fs::exists(inst.settingsDir / "vrxlite.db3"));
    for (const char* asset : {"/_1.2/status.html", "/_1.2/jq.css", "/_1.2/ajax.js", "/_1.2/progress.gif",
                              "/_1.2/header.jpg", "/_1.2/but_bg.jpg"})
        EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' '" + base + asset + "'"), "200") << asset;
    // SetUp() reads this schema from the program folder; the administration area must not hand it
    // out.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' '" + base + "/_1.2/usagelogschema.sql'"), "404");

    // The page as a person sees it, kept for people to look at.
    if (std::system("chromium --version >/dev/null 2>&1") == 0) {
        const std::string shot = std::string(MOSARO_BIN_DIR) + "/../status-page.png";
        // A picture left by an earlier run would otherwise satisfy the size check below.
        fs::remove(shot);
        run("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1000,760 "
            "--virtual-time-budget=6000 --screenshot='" +
            shot + "' '" + base + "/_1.2/status.html'");
        // file_size throws for a missing file, so the absence is turned into 0 and reported as an
        // ordinary failure.
        EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u) << shot;
    }

    fs::remove(inst.settingsDir / "vrxlite.db3");
    // The server is still running, so an answer of 500 shows that it goes back to this path for a
    // later status request.
    fs::create_directory(inst.settingsDir / "vrxlite.db3");  // cannot be opened as a database
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' '" + base + "/_1.2/status.xml'"), "500");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(inst.waitForExit(pid), 0);
    // The process has been reaped and its number may be given to another one, so TearDown() must
    // not signal it again.
    pid = -1;
    EXPECT_NE(inst.logText().find("administrator area is not password-protected"), std::string::npos);
}

}  // namespace
}  // namespace mosaro::e2e
