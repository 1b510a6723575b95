#include "instanceMutexes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using mosaro::createInstanceMutexes;

namespace {

class InstanceMutexes : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mutexes-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        name_ = "MR4Tray-test-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (hadOld_) {
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(globalFile(), ec);
    }
    std::string ownFile() const { return dir_ + "/mosaro/" + name_ + ".mutex"; }
    std::string globalFile() const { return "/run/lock/" + name_ + ".mutex"; }

    // Whether another open file sees the lock held (an exclusive try fails).
    static bool held(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return busy;
    }

    std::string dir_, old_, name_;
    bool hadOld_ = false;
};

}  // namespace

TEST_F(InstanceMutexes, HoldsAPerUserLockFile) {
    ASSERT_TRUE(createInstanceMutexes(name_));
    EXPECT_TRUE(fs::is_regular_file(ownFile()));
    EXPECT_TRUE(held(ownFile()));
    if (fs::exists(globalFile())) {
        EXPECT_TRUE(held(globalFile()));
    }
    EXPECT_TRUE(createInstanceMutexes(name_));  // a second call holds it again
}

TEST_F(InstanceMutexes, RefusesBadNamesAndPlantedFiles) {
    EXPECT_FALSE(createInstanceMutexes(""));
    EXPECT_FALSE(createInstanceMutexes("../escape"));
    EXPECT_FALSE(createInstanceMutexes(".."));
    fs::create_directories(dir_ + "/mosaro");
    fs::permissions(dir_ + "/mosaro", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(dir_ + "/elsewhere", ownFile());
    EXPECT_FALSE(createInstanceMutexes(name_));
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere"));
}
