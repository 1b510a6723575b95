/*
 * Checks how rebuildSyncProfiles turns the templates named in the settings into filled copies. A
 * template lies in the program folder under its bare name and its copy in the data folder with
 * .ini added. Beside the contents, the tests check the copies' mode and owner.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "settingsFixture.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

using testing::SettingsPlaces;
using testing::TestKeyFile;

// The mask drops the file type and keeps the permission bits, so the result compares with plain
// octal modes.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SyncProfiles, TemplatesAreFilledIntoPrivateCopies) {
    TestKeyFile key;
    SettingsPlaces places;
    // The names are separated by '|'. Gone has no template and is passed over without stopping the
    // list, since SiteC behind it is still written. The name that leads out of the folder has a
    // template, yet no copy may appear for it.
    places.write(places.dataFile("Mosaro4.ini"),
                 "[Paths]\nVRXRoot=/srv/mosaro\n[Sync]\nFiles=SiteA|Gone|SiteC|../escape\nDestSubfolder=content/In\n"
                 "[Filestore]\nAddress=ftp.example.org\nUsername=feed\n[Log]\nLogLevel=FINEST\n");
    places.write(
        places.programFile("SiteA"),
        "host=%hostname% user=%USERNAME% pw=%PASSWORD%\ndest=%DESTDIR% logs=%LOGS% log=%LOGGING% tmp=%TEMP%\n");
    places.write(places.programFile("SiteC"), "no placeholders \xc3\xa9\n");
    places.write(places.programFile("../escape"), "must never be read\n");
    // An existing copy readable by others, to show that a rebuild replaces the text and also
    // narrows the mode to 0600.
    places.write(places.dataFile("SiteC.ini"), "an older copy");
    ::chmod(places.dataFile("SiteC.ini").c_str(), 0644);
    {
        TVRXSettings settings(places.locations());
        settings.setFilestorePassword("se%TEMP%cret");  // a value holding placeholder text stays as it is
        settings.rebuildSyncProfiles();
    }
    // DESTDIR joins the root and the subfolder and ends in a slash: /srv/mosaro and content/In
    // give /srv/mosaro/content/In/.
    EXPECT_EQ(places.read(places.dataFile("SiteA.ini")),
              "host=ftp.example.org user=feed pw=se%TEMP%cret\ndest=/srv/mosaro/content/In/ logs=" + places.dataDir() +
                  "logs/sync log=Yes tmp=/srv/mosaro/temp\n");
    EXPECT_EQ(places.read(places.dataFile("SiteC.ini")), "no placeholders \xc3\xa9\n");
    EXPECT_FALSE(std::filesystem::exists(places.dataFile("Gone.ini")));
    EXPECT_FALSE(std::filesystem::exists(places.dataDir() + "../escape.ini"));
    EXPECT_EQ(modeOf(places.dataFile("SiteA.ini")), 0600u);
    EXPECT_EQ(modeOf(places.dataFile("SiteC.ini")), 0600u);
}

TEST(SyncProfiles, CopiesMadeByRootBelongToTheSettingsFolderOwner) {
    // Giving a folder to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TestKeyFile key;
    SettingsPlaces places;
    places.write(places.dataFile("Mosaro4.ini"), "[Paths]\nVRXRoot=/srv\n[Sync]\nFiles=S\n");
    places.write(places.programFile("S"), "x");
    // The folder exists by now because writing the settings file created it. It must change hands
    // before the rebuild, which takes the owner from it.
    ASSERT_EQ(::chown(places.dataDir().c_str(), 65534, 65534), 0);
    TVRXSettings settings(places.locations());
    settings.rebuildSyncProfiles();
    struct stat st {};
    ASSERT_EQ(::stat(places.dataFile("S.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(SyncProfiles, LoggingIsYesOnlyForFinestInCapitals) {
    TestKeyFile key;
    struct Case {
        const char* level;
        const char* expected;
    } cases[] = {{"FINEST", "Yes"}, {"finest", "No"}, {"FINE", "No"}};
    for (const auto& c : cases) {
        // Fresh folders for each level, so no copy from the round before can be read by mistake.
        SettingsPlaces places;
        places.write(places.dataFile("Mosaro4.ini"),
                     std::string("[Paths]\nVRXRoot=/srv\n[Sync]\nFiles=S\n[Log]\nLogLevel=") + c.level + "\n");
        places.write(places.programFile("S"), "%LOGGING%");
        TVRXSettings settings(places.locations());
        settings.rebuildSyncProfiles();
        EXPECT_EQ(places.read(places.dataFile("S.ini")), c.expected) << c.level;
    }
}

}  // namespace
}  // namespace mosaro
