// The tray's state logic against scripted replies: states, tooltips,
// balloons, news and the address items.
#include "trayForm.h"

#include <gtest/gtest.h>

#include "trayFakes.h"

namespace mosaro {
namespace {

using test::Balloon;
using test::RecordingView;
using test::ScriptedRequester;

std::string statusBody(const char* running) {
    return std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<mr-status><ftpstatus running=\"") +
           running + "\"></ftpstatus></mr-status>";
}

// The time matters only to the conditional news request, so status replies leave it at 0.
TTrayReply ok(const std::string& body, LocalUnixSecs time = LocalUnixSecs(0)) { return {true, body, time}; }
TTrayReply failed() { return {false, "", LocalUnixSecs(0)}; }

// Wires a TTrayForm to the fakes and a clock that moves only when told to. The form is declared
// last and so destroyed first, before the view, requester and clock it was given.
class TrayFormTest : public ::testing::Test {
protected:
    TTraySettings settings() {
        TTraySettings s;
        s.appTitle = "Mosaro Test";
        return s;
    }
    void make(TTraySettings s) {
        // The addresses are handed over as a function, so a test can change the list and the form
        // sees the new one at its next call.
        form = std::make_unique<TTrayForm>(
            std::move(s), view, requester, [this] { return addresses; }, *clock);
    }
    void statusReply(TTrayReply reply) {
        // Ticks only when no status request is waiting, so the request sent by startPolling() is
        // answered first. The tick may also queue a news request; answer() picks by kind and
        // leaves that one alone.
        if (requester.count(false) == 0) form->tick();
        ASSERT_TRUE(requester.answer(false, std::move(reply)));
    }
    void newsReply(TTrayReply reply) {
        // startPolling() sends no news request, so the first news reply needs a tick to have
        // something to answer.
        if (requester.count(true) == 0) form->tick();
        ASSERT_TRUE(requester.answer(true, std::move(reply)));
    }

    std::unique_ptr<ManualClock> clock = std::make_unique<ManualClock>(UtcUnixMillis(1'700'000'000'000));
    RecordingView view;
    ScriptedRequester requester;
    std::vector<std::string> addresses{"10.0.0.5", "192.168.1.9"};
    std::unique_ptr<TTrayForm> form;
};

// Only the status request goes out at the start, to port 2511, while the tooltip shows port 2510
// for each address. The news request follows with the first tick.
TEST_F(TrayFormTest, StartShowsTheIconVerifyingAndAsksTheHelper) {
    make(settings());
    ASSERT_TRUE(form->startPolling());
    EXPECT_EQ(view.iconsShown, 1);
    ASSERT_EQ(view.tooltips.size(), 1u);
    EXPECT_EQ(view.tooltips[0], "Mosaro Test\r\nVerifying...\r\nhttp://10.0.0.5:2510\r\nhttp://192.168.1.9:2510");
    ASSERT_EQ(requester.pending.size(), 1u);
    EXPECT_EQ(requester.pending[0].url, "http://127.0.0.1:2511");
    EXPECT_FALSE(requester.pending[0].conditional);
}

TEST_F(TrayFormTest, DisabledIconMeansNoIconAndNoRequests) {
    TTraySettings s = settings();
    s.disableTrayIcon = true;
    make(s);
    EXPECT_FALSE(form->startPolling());
    EXPECT_EQ(view.iconsShown, 0);
    EXPECT_TRUE(requester.pending.empty());
    EXPECT_TRUE(view.tooltips.empty());
}

// At most one request of each kind is under way. The start sends the status request, the first
// tick adds the news request, and the second adds nothing. After the status reply, the next tick
// sends that kind again while the old news request still waits.
TEST_F(TrayFormTest, ARequestStillRunningIsNotSentAgain) {
    make(settings());
    form->startPolling();
    form->tick();
    form->tick();
    EXPECT_EQ(requester.count(false), 1u);
    ASSERT_EQ(requester.count(true), 1u);
    EXPECT_EQ(requester.pending[1].url, "http://127.0.0.1:2510/tocnews.xml");
    requester.answer(false, failed());
    form->tick();
    EXPECT_EQ(requester.count(false), 1u);
    EXPECT_EQ(requester.count(true), 1u);
}

// Each row: the state before (reached by replies), the reply, how long after
// the start it comes, and what follows.
struct StatusCase {
    const char* name;
    std::vector<std::string> before;  // bodies; "" is a failed request
    std::string body;                 // "" is a failed request
    // Counted from the start of polling, not from the replies in before.
    int afterSecs;
    int state;
    std::vector<std::string> balloons;
};

// The running attribute tells whether a download is active, not whether the service is up: "true"
// gives kDownloading and "false" gives kRunning. Only a failed request can mean stopped, and early
// on it is excused: at 5 s the state is still kPleaseWait, at 20 s it is kStopped. A reply that
// cannot be read leaves the state as it was.
TEST_F(TrayFormTest, StatusRepliesDriveStateAndBalloons) {
    const StatusCase cases[] = {
        {"silent helper while starting", {}, "", 5, TTrayForm::kPleaseWait, {}},
        {"silent helper after 20 s", {}, "", 20, TTrayForm::kStopped, {"The service was stopped."}},
        {"running false from start", {}, statusBody("false"), 1, TTrayForm::kRunning, {}},
        {"running true", {}, statusBody("true"), 1, TTrayForm::kDownloading, {}},
        {"yes counts", {}, statusBody("yes"), 1, TTrayForm::kDownloading, {}},
        {"a non-zero integer counts", {}, statusBody("1"), 1, TTrayForm::kDownloading, {}},
        {"any case and blanks", {}, statusBody("TRUE "), 1, TTrayForm::kDownloading, {}},
        {"zero is running", {}, statusBody("0"), 1, TTrayForm::kRunning, {}},
        {"other words are running", {}, statusBody("busy"), 1, TTrayForm::kRunning, {}},
        {"back from stopped, idle", {""}, statusBody("false"), 30, TTrayForm::kRunning, {"The service is running."}},
        {"back from stopped, downloading", {""}, statusBody("true"), 30, TTrayForm::kDownloading, {}},
        {"back from please wait", {""}, statusBody("false"), 2, TTrayForm::kRunning, {}},
        {"not XML changes nothing", {statusBody("true")}, "<<garbage", 30, TTrayForm::kDownloading, {}},
        {"no ftpstatus changes nothing", {statusBody("true")}, "<mr-status/>", 30, TTrayForm::kDownloading, {}},
        {"no running attribute changes nothing",
         {statusBody("true")},
         "<mr-status><ftpstatus/></mr-status>",
         30,
         TTrayForm::kDownloading,
         {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes are reset by assignment, so they stay the same objects that the form is given.
        view = RecordingView();
        requester = ScriptedRequester();
        // The form of the previous row still exists until make() replaces it, so nothing may call
        // it between here and there.
        clock = std::make_unique<ManualClock>(UtcUnixMillis(1'700'000'000'000));
        make(settings());
        form->startPolling();
        // Replies before a late one come 25 s after the start (a failure then stops).
        const int beforeSecs = !c.before.empty() && c.afterSecs >= 25 ? 25 : 0;
        // For "back from stopped", the earlier failure comes at 25 s and stops the service, and
        // the clock then moves 5 s more to 30. For "back from please wait" it comes at 0 s, within
        // the grace, so the later recovery shows no balloon.
        clock->advance(beforeSecs * 1000LL);
        for (const std::string& body : c.before) statusReply(body.empty() ? failed() : ok(body));
        // Drops the balloons shown on the way to the starting state, such as "The service was
        // stopped.", so only those of the tested reply are compared.
        view.balloons.clear();
        clock->advance((c.afterSecs - beforeSecs) * 1000LL);
        statusReply(c.body.empty() ? failed() : ok(c.body));
        EXPECT_EQ(form->state(), c.state);
        std::vector<std::string> texts;
        for (const Balloon& b : view.balloons) texts.push_back(b.text);
        EXPECT_EQ(texts, c.balloons);
    }
}

// 25 s pass and the wall clock then goes back 3600 s. A form that measured by wall time would see
// a start that lies in the future and still excuse the failure.
TEST_F(TrayFormTest, TheStartGraceCountsElapsedTimeNotTheWallClock) {
    make(settings());
    form->startPolling();
    clock->advance(25000);
    // The wall clock set back an hour (summer time ends) does not bring back "Please wait".
    clock->set(UtcUnixMillis(clock->nowUtcUnixMillis().value - 3'600'000));
    statusReply(failed());
    EXPECT_EQ(form->state(), TTrayForm::kStopped);
}

TEST_F(TrayFormTest, StateChangeSetsPictureTooltipAndTimedBalloons) {
    make(settings());
    form->startPolling();
    // 21 s is past the start grace, so the failure below counts as a stop.
    clock->advance(21000);
    statusReply(failed());
    statusReply(ok(statusBody("false")));
    EXPECT_EQ(view.pictures, (std::vector<int>{TTrayForm::kStopped, TTrayForm::kRunning}));
    EXPECT_EQ(view.tooltips.back(), "Mosaro Test\r\nRunning\r\nhttp://10.0.0.5:2510\r\nhttp://192.168.1.9:2510");
    // The stop balloon stays for 30 s, the one for the recovery for 5 s.
    EXPECT_EQ(view.balloons, (std::vector<Balloon>{{"Mosaro Test", "The service was stopped.", 30000},
                                                   {"Mosaro Test", "The service is running.", 5000}}));
    EXPECT_EQ(form->previousState(), TTrayForm::kStopped);
    // The same state again changes nothing.
    statusReply(ok(statusBody("false")));
    EXPECT_EQ(view.pictures.size(), 2u);
}

// The setting silences the balloons only; the state and the picture must still follow the replies.
TEST_F(TrayFormTest, PopupsOffStillChangesStates) {
    TTraySettings s = settings();
    s.disableTrayPopups = true;
    make(s);
    form->startPolling();
    clock->advance(21000);
    statusReply(failed());
    statusReply(ok(statusBody("false")));
    EXPECT_EQ(form->state(), TTrayForm::kRunning);
    EXPECT_EQ(view.pictures.size(), 2u);
    EXPECT_TRUE(view.balloons.empty());
}

// Port 80 is left out of the addresses shown to the user, but the form's own news URL still spells
// it out.
TEST_F(TrayFormTest, TooltipAndAddressItemsOmitPort80) {
    TTraySettings s = settings();
    s.port = 80;
    make(s);
    form->startPolling();
    EXPECT_EQ(view.tooltips[0], "Mosaro Test\r\nVerifying...\r\nhttp://10.0.0.5\r\nhttp://192.168.1.9");
    EXPECT_EQ(form->newsUrl(), "http://127.0.0.1:80/tocnews.xml");
    form->rebuildAddressItems();
    EXPECT_EQ(view.items, (std::vector<std::string>{"http://192.168.1.9", "http://10.0.0.5"}));
}

// The items are set in the reverse of the address order. A rebuild with the same addresses must
// not reach the view, so the counter stays at 1 after the second call. An empty address list has
// to clear the items and not keep the old ones.
TEST_F(TrayFormTest, AddressItemsComeInReverseAndAreRebuiltOnlyOnChange) {
    make(settings());
    form->rebuildAddressItems();
    EXPECT_EQ(view.items, (std::vector<std::string>{"http://192.168.1.9:2510", "http://10.0.0.5:2510"}));
    form->rebuildAddressItems();
    EXPECT_EQ(view.itemRebuilds, 1);
    addresses = {"10.0.0.7"};
    form->tick();  // ticks keep them current too
    EXPECT_EQ(view.items, (std::vector<std::string>{"http://10.0.0.7:2510"}));
    addresses.clear();
    form->rebuildAddressItems();
    EXPECT_TRUE(view.items.empty());
}

TEST_F(TrayFormTest, TickKeepsTheTooltipOfTheState) {
    make(settings());
    form->startPolling();
    form->tick();  // no state yet: the tooltip stays "Verifying..."
    EXPECT_EQ(view.tooltips.size(), 1u);
    statusReply(ok(statusBody("true")));
    form->tick();
    // rfind with position 0 is a prefix test: only the title and state lines are compared, not the
    // addresses after them.
    EXPECT_EQ(view.tooltips.back().rfind("Mosaro Test\r\nDownloading remote content\r\n", 0), 0u);
}

std::string news(const char* attributes) { return std::string("<toc><packages ") + attributes + "/></toc>"; }

// A balloon appears only for a timestamp that differs from the last one seen, which starts at 0;
// without a timestamp, each reply counts as new. When packages were both added and changed, only
// the added balloon is shown. The large timestamp is 2^32 + 5: if the stored copy were cut to 32
// bits it would be 5, would not match the second reply, and the balloon would come twice.
TEST_F(TrayFormTest, NewsRepliesShowTheirBalloons) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;  // "" is a failed request
        std::vector<std::string> balloons;
    } cases[] = {
        {"added", {news("timestamp=\"5\" added=\"2\" changed=\"1\"")}, {"New packages are available."}},
        {"changed", {news("timestamp=\"5\" added=\"0\" changed=\"3\"")}, {"A package has been updated."}},
        {"nothing new", {news("timestamp=\"5\" added=\"0\" changed=\"0\"")}, {}},
        {"the same timestamp again",
         {news("timestamp=\"7\" added=\"1\""), news("timestamp=\"7\" added=\"4\"")},
         {"New packages are available."}},
        {"a new timestamp",
         {news("timestamp=\"7\" added=\"1\""), news("timestamp=\"8\" changed=\"1\"")},
         {"New packages are available.", "A package has been updated."}},
        {"timestamp 0 at first is old", {news("timestamp=\"0\" added=\"1\"")}, {}},
        {"no timestamp never repeats",
         {news("added=\"1\""), news("added=\"1\"")},
         {"New packages are available.", "New packages are available."}},
        {"a large timestamp compares whole",
         {news("timestamp=\"4294967301\" added=\"1\""), news("timestamp=\"4294967301\" added=\"1\"")},
         {"New packages are available."}},
        {"counts not numeric are 0", {news("timestamp=\"5\" added=\"many\" changed=\"x1\"")}, {}},
        {"no packages element", {"<toc/>"}, {}},
        {"not XML", {"<<"}, {}},
        {"failed (404, 304)", {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingView();
        requester = ScriptedRequester();
        make(settings());
        // Works without startPolling(), since newsReply() ticks when it has to. The status request
        // from that tick stays unanswered, so no state balloon mixes in with the news.
        for (const std::string& body : c.bodies) newsReply(body.empty() ? failed() : ok(body));
        std::vector<std::string> texts;
        for (const Balloon& b : view.balloons) texts.push_back(b.text);
        EXPECT_EQ(texts, c.balloons);
        for (const Balloon& b : view.balloons) EXPECT_EQ(b.timeoutMs, 30000);
    }
}

// The first request asks since 0, and each later one since the time of the last successful reply,
// even if that reply held no packages. The failed reply carries time 0, which must not replace the
// stored time, or the next request would fetch old news again.
TEST_F(TrayFormTest, NewsAsksAgainSinceTheLastAnswer) {
    make(settings());
    form->tick();
    ASSERT_EQ(requester.count(true), 1u);
    // The tick queues the status request first, so the news request is at index 1.
    EXPECT_EQ(requester.pending[1].time.value, 0);
    requester.answer(true, ok("<toc/>", LocalUnixSecs(1'709'626'150)));
    form->tick();
    EXPECT_EQ(requester.pending.back().time.value, 1'709'626'150);
    requester.answer(true, failed());  // 304: the time stays
    form->tick();
    EXPECT_EQ(requester.pending.back().time.value, 1'709'626'150);
}

}  // namespace
}  // namespace mosaro
