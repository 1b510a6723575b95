/*
 * Checks where the service's log lines end up. Each sink test installs a capturing event sink
 * through setEventSink, logs through a TVRXLog bound to a TService, and takes the sink out again
 * before looking at the entries.
 */
#include "vrxLog.h"

#include <gtest/gtest.h>

#include <mutex>

#include "eventLog.h"
#include "serviceApplication.h"

namespace mosaro {
namespace {

// Stores each entry as ident|text, so one string comparison covers the name as well. The lock lets
// lines arrive from another thread.
class CapturingSink : public IEventSink {
public:
    void write(const std::string& ident, const std::string& text) override {
        std::lock_guard lock(mutex);
        entries.push_back(ident + "|" + text);
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

TEST(TVRXLog, ErrorMessageText) {
    EXPECT_EQ(TVRXLog::errorMessage("Mosaro 4", "Disk full"),
              "Mosaro 4 encountered the following error: \r\n\r\nDisk full\r\n\r\nPlease make a note of this error, "
              "you may need it when contacting technical support");
}

// Under a service manager a SEVERE line becomes an event-log entry under the
// service's (renamed) name; nothing is shown.
TEST(TVRXLog, SevereLinesGoToTheEventLogOutsideTheForeground) {
    auto sink = std::make_shared<CapturingSink>();
    setEventSink(sink);
    const char* argv[] = {"/opt/mosaro4/Mosaro4"};
    // Only the program name is passed, so nothing asks for a foreground run.
    TServiceApplication app(1, argv);
    TService module("copy2", "Copy 2");
    TVRXLog log(&module);
    log.severe("Unable to start HTTP Server on port 2510");
    // Taken out before the first assertion, because a failing ASSERT returns at once and would
    // leave the sink installed for later tests.
    setEventSink(nullptr);
    ASSERT_EQ(sink->entries.size(), 1u);
    // rfind with position 0 looks at the start alone, so 0 means the entry begins with the
    // service's name, copy2.
    EXPECT_EQ(sink->entries[0].rfind("copy2|", 0), 0u) << sink->entries[0];
    EXPECT_NE(
        sink->entries[0].find("encountered the following error: \r\n\r\nUnable to start HTTP Server on port 2510"),
        std::string::npos)
        << sink->entries[0];
}

TEST(TVRXLog, WarningsReachNobody) {
    auto sink = std::make_shared<CapturingSink>();
    setEventSink(sink);
    TService module("mosaro4", "Mosaro 4");
    TVRXLog log(&module);
    log.warning("just a warning");
    log.status("just a status");
    setEventSink(nullptr);
    EXPECT_TRUE(sink->entries.empty());
}

}  // namespace
}  // namespace mosaro
