/*
 * Checks access decisions taken from a file's ACL for a given identity, and the cache that
 * remembers such decisions. The first test writes a real ACL to a temporary file and asks about
 * invented users and groups, so no login is needed. The second counts how often the cache calls
 * its decider while modes change along a path. Both work in temp folders named after the process
 * id, which they remove at the end.
 */
#include "accessCheck.h"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mosaro {
namespace {

namespace fs = std::filesystem;

TEST(AccessCheck, OwnerNamedEntriesMaskAndOthers) {
    fs::path dir = fs::temp_directory_path() / ("acl-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string file = (dir / "f").string();
    std::ofstream(file) << "x";
    uid_t me = getuid();
    gid_t myGroup = getgid();
    // The stranger ids have no entry in the ACL; the ids one higher are the named user and the
    // named group.
    uid_t stranger = me + 1000;
    gid_t strangerGroup = myGroup + 1000;
    // The mask r-x limits named users and all groups, but not the owner. The named user's rw-
    // shrinks to r--, the named group's rwx to r-x, while the owner keeps rw-.
    std::string text = "u::rw-,u:" + std::to_string(stranger + 1) +
                       ":rw-,g::r--,g:" + std::to_string(strangerGroup + 1) + ":rwx,m::r-x,o::---";
    acl_t acl = acl_from_text(text.c_str());
    ASSERT_NE(acl, nullptr);
    if (acl_set_file(file.c_str(), ACL_TYPE_ACCESS, acl) != 0) {
        acl_free(acl);
        fs::remove_all(dir);
        GTEST_SKIP() << "the temp folder's file system has no ACLs";
    }
    acl_free(acl);

    // An identity is a user, its primary group and its further groups, so the owning group is also
    // tested through the third member. User 0 gets no bypass here: it may read only when the test
    // runs as root and root therefore owns the file.
    struct Row {
        const char* who;
        TAccessIdentity id;
        int mode;
        bool allowed;
    } rows[] = {
        {"owner reads and writes", {me, myGroup, {}}, accessRead | accessWrite, true},
        {"owner cannot execute", {me, myGroup, {}}, accessExecute, false},
        {"named user: write masked off", {stranger + 1, strangerGroup, {}}, accessWrite, false},
        {"named user reads", {stranger + 1, strangerGroup, {}}, accessRead, true},
        {"owning group reads", {stranger, strangerGroup, {myGroup}}, accessRead, true},
        {"owning group cannot write", {stranger, strangerGroup, {myGroup}}, accessWrite, false},
        {"named group executes through the mask", {stranger, strangerGroup + 1, {}}, accessExecute, true},
        {"others get nothing", {stranger, strangerGroup, {}}, accessRead, false},
        {"root has no override", {0, 0, {}}, accessRead, me == 0},
    };
    for (const auto& r : rows) EXPECT_EQ(accessAllowed(file, r.id, r.mode), r.allowed) << r.who;
    // A path that doesn't exist is answered with a refusal, not an exception.
    EXPECT_FALSE(accessAllowed((dir / "missing").string(), {me, myGroup, {}}, accessRead));
    fs::remove_all(dir);
}

// A remembered decision holds until the path or a folder above it changes status.
TEST(AccessDecisionCache, DecidesAgainAfterAChangeOnTheWay) {
    const fs::path top = fs::temp_directory_path() / ("mosaro-cache-" + std::to_string(::getpid()));
    fs::create_directories(top / "mid" / "leaf");
    const std::string leaf = (top / "mid" / "leaf").string();
    TAccessDecisionCache cache;
    // The decider says yes on odd calls and no on even ones. A second yes for asker "a" can thus
    // only be the remembered one.
    int calls = 0;
    auto ask = [&](const std::string& asker) {
        // Each question starts with Lookups of its own, so it carries nothing over from the
        // question before.
        TAccessDecisionCache::Lookups lookups;
        return cache.decide(lookups, asker, leaf, [&] { return ++calls % 2 == 1; });
    };
    EXPECT_TRUE(ask("a"));
    EXPECT_TRUE(ask("a"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ask("b"));  // another asker decides for itself
    EXPECT_EQ(calls, 2);
    // The leaf and both folders above it are changed in turn. The two modes, 750 and 775, differ,
    // so each step is a real change and costs one new decision: calls goes from 2 to 4, 6 and 8.
    for (const fs::path& changed : {top / "mid" / "leaf", top / "mid", top}) {
        const int before = calls;
        // A mode change moves the status, whatever the clock's granularity.
        fs::permissions(changed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        ask("a");
        fs::permissions(changed,
                        fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
        ask("a");
        EXPECT_EQ(calls, before + 2) << changed;
    }
    fs::remove_all(top);
}

}  // namespace
}  // namespace mosaro
