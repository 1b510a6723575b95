/*
 * Compares the process-wide application identity, the system version table, the environment
 * accessors and the private runtime folder with fixed values and with what the system itself
 * reports. TAppInfo exists once per process, so each test that creates it first drops one left
 * behind and resets it at the end. Creating it also moves the process into the program's folder,
 * so those tests save the working directory and go back to it. Environment variables are shared in
 * the same way and are put back after use, which keeps the tests independent of their order.
 */
#include "appInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "environment.h"
#include "exceptions.h"
#include "fileVersion.h"
#include "runtimeFolder.h"

using namespace mosaro;
namespace fs = std::filesystem;

namespace {

// Gives the command's standard output without its trailing line ends, or an empty text when no
// pipe can be opened. The exit status is not looked at.
std::string commandOutput(const char* command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command, "r"), pclose);
    if (!pipe) return "";
    std::string out;
    // A line longer than 255 characters arrives in several pieces, which the loop joins again.
    char buf[256];
    while (fgets(buf, sizeof buf, pipe.get())) out += buf;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mosaro-appinfo-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv runs, because the pointer from getenv may no longer hold the old
        // value afterwards.
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // The optional tells a variable that was unset from one that was set to an empty text, so
        // each returns to its former state.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// A point in first place does not count, so ".x" stays whole, while "a.b.c" loses everything from
// its first point on and becomes "a".
TEST(AppInfoTest, ProgramNameIsCutAtTheFirstInnerPoint) {
    struct Row {
        const char* file;
        const char* name;
    } rows[] = {{"a.b.c", "a"}, {".x", ".x"}, {"Mosaro4", "Mosaro4"}, {"MR4Cfg.exe", "MR4Cfg"}};
    for (const auto& r : rows) EXPECT_EQ(TAppInfo::programNameOf(r.file), r.name) << r.file;
}

TEST(AppInfoTest, OneIdentityPerProcessInItsProgramFolder) {
    TempFolder folder;
    const std::string program = folder.path() + "/My.Program.bin";
    std::ofstream(program) << "x";
    const fs::path oldCwd = fs::current_path();
    if (hasAppInfo()) TAppInfo::resetForTests();

    TAppInfo& info = TAppInfo::create("My Application", program);
    EXPECT_EQ(info.applicationName(), "My Application");
    EXPECT_EQ(info.programPath(), program);
    // The folder is reported with a closing slash, which lets callers append a file name directly.
    EXPECT_EQ(info.programFolder(), folder.path() + "/");
    EXPECT_EQ(info.programName(), "My");
    EXPECT_EQ(info.instanceSlot(), -1);
    // Creating the identity has moved the whole process into the program's folder.
    EXPECT_EQ(fs::current_path(), fs::path(folder.path()));
    EXPECT_EQ(&getAppInfo(), &info);
    try {
        // A second create() must raise and not replace the first identity, to which references may
        // still be held.
        TAppInfo::create("Again");
        FAIL();
    } catch (const InitialisationException& e) {
        EXPECT_STREQ(e.what(), "Appinfo already initialised");
    }
    TAppInfo::resetForTests();
    // Has to happen before the TempFolder is destroyed; otherwise the process would stand in a
    // deleted folder and the next test's current_path() would throw.
    fs::current_path(oldCwd);
    try {
        getAppInfo();
        FAIL();
    } catch (const InitialisationException& e) {
        EXPECT_STREQ(e.what(), "Appinfo not initialised");
    }
}

TEST(AppInfoTest, RunningProgramIsTakenFromProcSelfExe) {
    const fs::path oldCwd = fs::current_path();
    if (hasAppInfo()) TAppInfo::resetForTests();
    TAppInfo& info = TAppInfo::create("Tests");
    EXPECT_EQ(info.programPath(), fs::read_symlink("/proc/self/exe").string());
    // This is the name of the test binary itself, so renaming the build target breaks this line.
    EXPECT_EQ(info.programName(), "framework_test");
    EXPECT_GT(info.programFileTime().value, 0);
    EXPECT_EQ(info.version(), fileVersion(info.programPath()));
    EXPECT_EQ(info.versionText(), fileVersionText(info.programPath()));
    EXPECT_GE(info.uptimeSeconds(), 0);
    TAppInfo::resetForTests();
    fs::current_path(oldCwd);
}

TEST(AppInfoTest, UptimeIgnoresSummerTimeAndClockChanges) {
    const fs::path oldCwd = fs::current_path();
    if (hasAppInfo()) TAppInfo::resetForTests();
    // The text is copied before TZ changes; afterwards oldTz serves only to tell whether the
    // variable was set at all.
    const char* oldTz = getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "Europe/London", 1);
    // Makes the C library read TZ again; the same call at the end puts the old zone into effect.
    tzset();
    // 2024-03-31 00:30 UTC: half an hour before London's clocks go forward.
    ManualClock clock(UtcUnixMillis(1711845000000), 5000);
    TAppInfo& info = TAppInfo::create("Tests", "", clock);
    // UTC goes from 00:30 to 01:30 while London's clocks go from 00:30 to 02:30. An uptime worked
    // out from local time would be 7200 and not 3600.
    clock.advance(3600 * 1000);  // local time moves two hours
    EXPECT_EQ(info.uptimeSeconds(), 3600);
    // The result stays 3600 although the wall clock now lies before the start, so the uptime
    // cannot rest on wall clock times.
    clock.set(UtcUnixMillis(1711845000000 - 86400 * 1000));  // the system clock is set back a day
    EXPECT_EQ(info.uptimeSeconds(), 3600);
    TAppInfo::resetForTests();
    fs::current_path(oldCwd);
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The version numbers alone do not settle the answer. 4.0 is Windows 95 or NT 4 depending on the
// nt flag, and 6.2 is code 14 on a workstation but 13 on a server. The suite bits change only the
// name: both 5.2 rows have code 9. A pair outside the table, such as 6.3, gives 9999999 and no
// name.
TEST(OsVersionTest, ReleaseTable) {
    struct Row {
        unsigned major, minor;
        bool nt, workstation;
        unsigned suite;
        int code;
        const char* name;
    } rows[] = {
        {3, 51, true, true, 0, 2, "Windows NT 3.5.1"},
        {4, 0, false, true, 0, 3, "Windows 95"},
        {4, 10, false, true, 0, 4, "Windows 98"},
        {4, 90, false, true, 0, 5, "Windows ME"},
        {4, 0, true, true, 0, 6, "Windows NT 4"},
        {5, 0, true, false, 0, 7, "Windows 2000 Server"},
        {5, 1, true, true, 0x0200, 8, "Windows XP Home Edition"},
        {5, 1, true, true, 0, 8, "Windows XP Professional"},
        {5, 2, true, false, 0x0080, 9, "Windows Server 2003 Datacenter"},
        {5, 2, true, false, 0x0002, 9, "Windows Server 2003 Enterprise"},
        {6, 0, true, true, 0, 10, "Windows Vista"},
        {6, 1, true, false, 0, 12, "Windows Server 2008 R2"},
        {6, 2, true, true, 0, 14, "Windows 8"},
        {6, 2, true, false, 0, 13, "Windows Server 2012"},
        {6, 3, true, true, 0, 9999999, ""},
        {10, 0, true, true, 0, 9999999, ""},
    };
    for (const auto& r : rows) {
        JQVersionInfo v = osVersionFromNumbers(r.major, r.minor, r.nt, r.workstation, r.suite);
        EXPECT_EQ(v.code, r.code) << r.major << "." << r.minor;
        EXPECT_EQ(v.name, r.name) << r.major << "." << r.minor;
    }
    // The real system has no place in the table either, but here the name is filled and contains
    // the kernel release from uname.
    JQVersionInfo here = getOsVersion();
    EXPECT_EQ(here.code, 9999999);
    utsname u{};
    uname(&u);
    EXPECT_NE(here.name.find(u.release), std::string::npos) << here.name;
}

// The expected values come from id, nproc and hostname at run time, so the test fits any machine
// that has these tools and on which hostname can resolve its full name.
TEST(EnvironmentTest, AccessorsAgreeWithTheSystemTools) {
    TEnvironment& env = getEnvironment();
    EXPECT_EQ(env.userName(), commandOutput("id -un"));
    EXPECT_EQ(std::to_string(env.processorCount()), commandOutput("nproc"));
    EXPECT_EQ(env.computerName(), commandOutput("hostname -s"));
    EXPECT_EQ(env.fullComputerName(), commandOutput("hostname -f"));
    EXPECT_EQ(env.systemDrive(), "/");
    EXPECT_FALSE(env.processorIdentifier().empty());
    try {
        env.variable("MOSARO_SURELY_UNSET_VARIABLE");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not get environment variable: MOSARO_SURELY_UNSET_VARIABLE");
    }
}

TEST(EnvironmentTest, AppDataFoldersFollowTheirVariables) {
    TEnvironment& env = getEnvironment();
    {
        // These three last until the end of the block; after it the variables have their former
        // values again.
        ScopedEnv common("MOSARO_APPDATA", "/srv/data");
        ScopedEnv user("XDG_DATA_HOME", "/home/someone/data");
        ScopedEnv domain("USERDOMAIN", "OFFICE");
        EXPECT_EQ(env.appDataFolder(true), "/srv/data/");
        EXPECT_EQ(env.appDataFolder(false), "/home/someone/data/");
        EXPECT_EQ(env.userDomain(), "OFFICE");
        EXPECT_EQ(env.variable("USERDOMAIN"), "OFFICE");
    }
    ScopedEnv home("HOME", "/home/other");
    ScopedEnv user("XDG_DATA_HOME", "");
    // Now the folder is built from HOME, with the usual .local/share below it.
    EXPECT_EQ(env.appDataFolder(false), "/home/other/.local/share/");
}

TEST(RuntimeFolderTest, CreatedPrivateAndRefusedWhenUnsafe) {
    TempFolder base;
    // Declared after base, so the variable is restored before the folder it names is deleted.
    ScopedEnv xdg("XDG_RUNTIME_DIR", base.path());
    EXPECT_EQ(runtimeFolder(), base.path() + "/mosaro/");
    struct stat st {};
    // lstat does not follow links, so the mode read here is that of the entry itself.
    ASSERT_EQ(lstat((base.path() + "/mosaro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::remove(base.path() + "/mosaro");
    fs::create_directory(base.path() + "/elsewhere");
    fs::create_directory_symlink(base.path() + "/elsewhere", base.path() + "/mosaro");
    // The link leads to an ordinary folder of the same user, yet it is refused: what counts is the
    // entry itself and not its target.
    EXPECT_THROW(runtimeFolder(), IOException);

    fs::remove(base.path() + "/mosaro");
    fs::create_directory(base.path() + "/mosaro");
    // Set separately because the umask cuts the mode of a new folder; with 022 it would be 0755
    // and not open to everyone.
    chmod((base.path() + "/mosaro").c_str(), 0777);
    EXPECT_THROW(runtimeFolder(), IOException);
}
