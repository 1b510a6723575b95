/*
 * Runs one service object through a start that fails halfway and the stop that follows. The
 * component factories are replaced: one gives a component that notes its calls in a shared list,
 * the other throws. An event sink collects what is reported outside the log. The settings folder
 * and the sink are in place before the service is built, and the list of calls then shows which
 * component ran and in what order.
 */
#include "mosaro4Service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "appInfo.h"
#include "eventLog.h"
#include "exceptions.h"
#include "logHandler.h"
#include "vrxLog.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Holds the caller's list by reference, so the list has to outlive the component; the test
// declares it before the service.
class Recording : public IServiceComponent {
public:
    Recording(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
    void start() override { calls_.push_back(name_ + " start"); }
    void stop(int waitMs) override { calls_.push_back(name_ + " stop " + std::to_string(waitMs)); }

private:
    std::string name_;
    std::vector<std::string>& calls_;
};

class CapturingSink : public IEventSink {
public:
    void write(const std::string& ident, const std::string& text) override {
        std::lock_guard lock(mutex);
        entries.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

// A watcher that cannot be made stops the start after the TOC maker already
// runs; the maker is left to the stop stage, and a person is told.
TEST(Tmosaro4, AWatcherThatCannotBeMadeStopsTheStart) {
    fs::path dir = fs::temp_directory_path() / ("tmosaro4-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "appdata" / "Ardentis Mosaro");
    fs::create_directories(dir / "root" / "content");
    // The unnamed stream closes at the end of this statement, so the settings are on disk before
    // the service is built.
    std::ofstream(dir / "appdata" / "Ardentis Mosaro" / "Mosaro4.ini")
        << "[Paths]\nVRXRoot=" << (dir / "root").string() << "\n";
    ::setenv("MOSARO_APPDATA", (dir / "appdata").c_str(), 1);
    auto sink = std::make_shared<CapturingSink>();
    setEventSink(sink);

    std::vector<std::string> calls;
    ServiceComponentFactories parts;
    parts.tocMaker = [&] { return std::make_unique<Recording>("maker", calls); };
    // The return type is spelled out because a body that only throws would otherwise deduce void.
    parts.watcher = []() -> std::unique_ptr<IServiceComponent> { throw IOException("cannot watch the folder"); };
    const char* argv[] = {"Mosaro4"};
    TServiceApplication app(1, argv);
    TAppInfo::resetForTests();
    Tmosaro4 service(app, parts);
    if (&getLog() != &service.log()) GTEST_SKIP() << "an earlier test's log is this process's log";
    // Begins as true, so a false afterwards has to come from serviceStart.
    bool started = true;
    service.serviceStart(started);
    EXPECT_FALSE(started);
    EXPECT_EQ(calls, (std::vector<std::string>{"maker start"}));
    std::string lines = service.log().getRecentLines(50);
    EXPECT_NE(lines.find("WARNING:  cannot watch the folder"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SEVERE:  The service cannot start."), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Starting components"), std::string::npos) << lines;
    ASSERT_EQ(sink->entries.size(), 1u);
    EXPECT_NE(sink->entries[0].find("The service cannot start."), std::string::npos);

    bool stopped = false;
    service.serviceStop(stopped);
    EXPECT_TRUE(stopped);
    // The maker that did start is stopped once, with a wait of 3000 ms; the watcher was never
    // made, so it adds no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"maker start", "maker stop 3000"}));
    lines = service.log().getRecentLines(50);
    // Compares positions in the text: the stopped line has to stand nearer the top than the
    // request line.
    EXPECT_LT(lines.find("*** SERVICE STOPPED ***"), lines.find("Request to stop service received")) << lines;

    setEventSink(nullptr);
    ::unsetenv("MOSARO_APPDATA");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mosaro
