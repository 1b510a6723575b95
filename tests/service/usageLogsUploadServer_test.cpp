// Usage reports posted as players post them, with a Windows login (curl
// --ntlm), down to the rows in the usage database.
#include "usageLogsUploadServer.h"

#include <gtest/gtest.h>

#include "../platform/ntlmUserFile.h"
#include "../utils/commandOutput.h"
#include "authModules.h"
#include "publishFixture.h"
#include "sspiServerContext.h"
#include "usageLogHandler.h"

namespace mosaro {
namespace {

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it. Its one account is the login that post() gives to curl.
const auto* const kUsers =
    ::testing::AddGlobalTestEnvironment(new testing::NtlmUserFile("usage-upload-", "TESTHOST:alice:Secret-1\n"));

class UsageUploadTest : public test::PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        db = (dir / "usage.db3").string();
        // The function captures this, so TearDown() has to clear it before the fixture is
        // destroyed. It is cleared after the server is gone, because the logger still writes its
        // queue until then.
        TUsageLogHandler::setInstanceOptions([this] {
            TUsageLogOptions o;
            o.databasePath = db;
            o.schemaPath = std::string(MOSARO_SOURCE_DIR) + "/service/programFolder/usagelogschema.sql";
            return o;
        });
        web->core().authContextFactory = windowsLoginContextFactory();
        web->addAuthModule(
            std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/uploadUsageLog"}, "Mosaro Usage Logs"));
        web->addVirtualServer(std::make_unique<TUsageLogsUploadServer>("/uploadUsageLog"));
        start();
    }
    void TearDown() override {
        PublishTest::TearDown();  // frees the server, which writes what is queued
        TUsageLogHandler::setInstanceOptions(nullptr);
    }
    std::string post(const std::string& path, const std::string& form) {
        // With an empty form curl gets no --data and sends a GET; otherwise it sends a POST.
        return testing::commandOutput("curl -s -m 20 --ntlm -u 'TESTHOST\\alice:Secret-1' -w ' %{http_code}' " +
                                      (form.empty() ? std::string() : "--data '" + form + "' ") +
                                      "'http://127.0.0.1:" + std::to_string(port) + path + "'");
    }
    std::string sqlite(const std::string& sql) {
        return testing::commandOutput("sqlite3 '" + db + "' \"" + sql + "\" 2>/dev/null");
    }
    std::string db;
};

bool answered(const std::string& reply, const std::string& word) {
    // The reply must be the word, a space, digits and " 200". After the word that takes at least 6
    // characters: the space, one digit and the four of the status. In "ERROR 12 200" the first
    // non-digit from position 6 on is at 8, which is the length 12 less 4.
    if (reply.rfind(word + " ", 0) != 0 || reply.size() < word.size() + 6) return false;
    return reply.substr(reply.size() - 4) == " 200" &&
           reply.find_first_not_of("0123456789", word.size() + 1) == reply.size() - 4;
}

TEST_F(UsageUploadTest, ReportsAreValidatedAndQueued) {
    const std::string good = "video=Talk&folder=Inbox&pid=7&sid=0&start=0&end=30&length=60";
    // The required numbers must be present, finite and in range: a sid of 3000000000 is above the
    // signed 32-bit limit of 2147483647. An unreadable bufferingCount is tolerated and stored as
    // -1, the same value as when it is absent.
    struct Row {
        const char* form;
        const char* answer;
    } rows[] = {
        {"", "ERROR"},
        {"video=Talk&folder=Inbox&pid=7&sid=0&start=abc&end=30&length=60", "ERROR"},
        {"video=Talk&folder=Inbox&sid=0&start=0&end=30&length=60", "ERROR"},
        {"video=Talk&folder=Inbox&pid=7&sid=3000000000&start=0&end=30&length=60", "ERROR"},
        {"video=Talk&folder=Inbox&pid=7&sid=0&start=inf&end=30&length=60", "ERROR"},
        {"video=Talk&folder=Inbox&pid=7&sid=0&start=0&end=30&length=", "ERROR"},
        {"video=Talk&folder=Inbox&pid=7&sid=0&start=20&end=60&length=60&bufferingCount=abc&framesSkipped=3",
         "Submitted OK"},
        {"video=Live&folder=Inbox&pid=8&sid=0&start=0&end=30&length=0&isLive=True&receptionQuality=99", "Submitted OK"},
        {"video=Live&folder=Inbox&pid=9&sid=0&start=0&end=30&length=0&isLive=true&sessionId=s1", "Submitted OK"},
    };
    EXPECT_PRED2(answered, post("/uploadUsageLog", good), "Submitted OK");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.form);
        EXPECT_PRED2(answered, post("/uploadUsageLog", r.form), r.answer);
    }
    EXPECT_NE(post("/uploadUsageLog/other", good).find(" 404"), std::string::npos);
    web.reset();  // stops the logger after writing the queue
    // Four of the ten posts are stored, in the order sent. The lower-case isLive=true of pid 9
    // sets live, while True for pid 8 leaves it 0.
    EXPECT_EQ(sqlite("select pid, username, domain, live, bufferingCount, framesSkipped, receptionQuality, sessionId "
                     "from rawUsage order by rowid"),
              "7|alice|TESTHOST|0|-1|-1|-1|\n7|alice|TESTHOST|0|-1|3|-1|\n8|alice|TESTHOST|0|-1|-1|99|\n"
              "9|alice|TESTHOST|1|-1|-1|-1|s1\n");
    // The two reports for pid 7, 0-30 and 20-60, merge into 0-60, but the accumulated time is 30 +
    // 40 = 70.
    EXPECT_EQ(sqlite("select v.pid, a.start, a.\\\"end\\\", a.accumTime from aggregateUsage a join video v "
                     "using(videoId) order by v.pid"),
              "7|0.0|60.0|70.0\n8|0.0|30.0|30.0\n9|0.0|30.0|30.0\n");
}

TEST_F(UsageUploadTest, WhoamiShowsTheWindowsLogin) {
    const std::string page = post("/uploadUsageLog/whoami", "");
    EXPECT_NE(page.find("<title>Whoami - alice</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><td>Username</td><td>alice</td></tr><tr><td>Remote IP Address</td><td>127.0.0.1</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<tr><td>Domain</td><td>TESTHOST</td></tr>"), std::string::npos) << page;
    // This request carries no login, so it is turned away with 401 before its pid is looked at as
    // a report.
    EXPECT_EQ(testing::commandOutput("curl -s -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" +
                                     std::to_string(port) + "/uploadUsageLog?pid=1'"),
              "401");
}

}  // namespace
}  // namespace mosaro
