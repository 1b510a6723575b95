/*
 * Checks the texts and actions behind the configuration window without opening one. The port
 * messages are tested against a real socket, held and then released. The database tests share a
 * fixture that writes a settings file and a database file, then runs rebuildDatabase against fake
 * services and a scripted user. What matters there is the order: both services must be stopped
 * before the file may go, and a start is offered only after the deletion.
 */
#include "configWindowSetup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "../settings/settingsFixture.h"
#include "configTestSupport.h"
#include "logHandler.h"

namespace mosaro {
namespace {

using S = ServiceState;

// A listening socket on all addresses and a port the system picks.
class HeldPort {
public:
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address means all interfaces and port 0, which asks the system for a free
        // port. getsockname then reads back the number it chose.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port = ntohs(a.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    int port = 0;

private:
    int fd_ = -1;
};

TEST(ConfigWindowSetupTest, PortTestMessages) {
    // Held in an optional so the test can close the socket halfway through while keeping the
    // number.
    std::optional<HeldPort> held(std::in_place);
    const int port = held->port;
    EXPECT_EQ(portTestMessage(port, port, false), "That port is presently in use by this application.");
    // The port is just as busy as in the line before. Only the second argument differs, so a busy
    // port that is not the application's own is reported as unavailable.
    EXPECT_EQ(portTestMessage(port, 2510, false),
              jqFormat("Sorry, the selected port of %u is unavailable right now.", port));
    // Closing the socket frees the same number, so the next check differs from the first in the
    // port's real state and in the flag.
    held.reset();
    const int freePort = port;
    EXPECT_EQ(portTestMessage(freePort, freePort, true),
              jqFormat("The selected port of %u is currently available.", freePort));
}

TEST(ConfigWindowSetupTest, Texts) {
    EXPECT_EQ(configWindowTitle("Mosaro"), "Mosaro Configuration");
    EXPECT_EQ(mediaServerNoteText("/srv/mosaro/"),
              "Note: Please add an on-demand shortcut from \"/MR\" to \"/srv/mosaro/content\\\" in your Windows Media "
              "Services configuration");
    // A folder without a readable version gives zeros and no error.
    EXPECT_EQ(versionLabelText("/nonexistent/"), "Version 0.0.0.0");
    testing::FakeServiceManager manager;
    EXPECT_FALSE(servicesInstalled(manager));
    // One of the two services is enough to count as installed, even when stopped.
    manager.states["mosaro4"] = S::stopped;
    EXPECT_TRUE(servicesInstalled(manager));
}

class DatabaseRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are read when the object is built, so the file has to exist first.
        places.write(places.dataFile("Mosaro4.ini"), "[Paths]\r\nVRXRoot=/srv/mosaro/\r\n");
        settings = std::make_unique<TVRXSettings>(places.locations());
        database = places.write(places.dataFile("vrxlite.db3"), "data");
        manager.states = {{"mosaro4", S::running}, {"mr4help", S::running}};
    }
    testing::TestKeyFile key;
    testing::SettingsPlaces places;
    std::unique_ptr<TVRXSettings> settings;
    std::string database;
    testing::FakeServiceManager manager;
    testing::InstantWaitClock clock;
    // Built from manager and clock, which must therefore stay declared above it: members are
    // initialised in declaration order.
    ServiceControl services{manager, clock};
    testing::ScriptedPrompter prompter;
};

// The level name is accepted in any case and stored in upper case. An unknown one throws and
// leaves the previous level in place.
TEST_F(DatabaseRebuildTest, TheLevelChoiceReachesTheSetting) {
    changeLogLevel(*settings, "finest");
    EXPECT_EQ(settings->getLogLevel(), "FINEST");
    EXPECT_THROW(changeLogLevel(*settings, "LOUD"), ELogLevelError);
    EXPECT_EQ(settings->getLogLevel(), "FINEST");
}

TEST_F(DatabaseRebuildTest, StopsBothDeletesAndOffersTheStart) {
    // Answers the restart question. With an empty queue the answer would be No and the two start
    // calls below would be missing.
    prompter.answers = {true};
    rebuildDatabase(*settings, services, prompter);
    EXPECT_FALSE(std::filesystem::exists(database));
    EXPECT_EQ(prompter.shown,
              (std::vector<std::string>{"ask: The database was successfully emptied. Restart the Mosaro service?"}));
    EXPECT_EQ(manager.calls,
              (std::vector<std::string>{"stop mosaro4", "stop mr4help", "start mosaro4", "start mr4help"}));
}

TEST_F(DatabaseRebuildTest, NothingIsDeletedWhileAServiceRuns) {
    // The fake never leaves a pending state by itself, and InstantWaitClock makes the wait run out
    // at once. The single error shown also means that no restart was offered.
    manager.states["mr4help"] = S::stopPending;  // stuck: the stop times out
    rebuildDatabase(*settings, services, prompter);
    EXPECT_TRUE(std::filesystem::exists(database));
    EXPECT_EQ(prompter.shown,
              (std::vector<std::string>{"error: The database file \"vrxlite.db3\" could not be removed."}));
}

TEST_F(DatabaseRebuildTest, APathOutsideTheSettingsFolderIsNeverDeleted) {
    // The file really exists, so the refusal must come from its location and not from a missing
    // file.
    const std::string outside = places.write(places.dataDir() + "../outside.db3", "keep");
    places.write(places.dataFile("Mosaro4.ini"), "[Paths]\r\nVRXRoot=/srv/mosaro/\r\nDatabasePath=../outside.db3\r\n");
    // SetUp has already loaded the earlier file, so the new DatabasePath takes effect only after a
    // reload.
    settings->reload();
    rebuildDatabase(*settings, services, prompter);
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(prompter.shown,
              (std::vector<std::string>{"error: The database file \"../outside.db3\" could not be removed."}));
}

}  // namespace
}  // namespace mosaro
