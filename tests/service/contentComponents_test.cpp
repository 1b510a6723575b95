/*
 * Checks that contentSettingsFrom carries the values of an ini file over into the content settings
 * and fills in defaults for keys the file leaves out.
 */
#include <gtest/gtest.h>

#include "../settings/settingsFixture.h"
#include "contentComponents.h"
#include "contentTestSupport.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

TEST(ContentComponents, SettingsComeFromTheServiceSettings) {
    TestKeyFile key;
    SettingsPlaces places;
    TempFolder root;
    places.write(places.programFile("Mosaro4.ini"),
                 "[Paths]\nVRXRoot=" + root.path().string() +
                     "\nVideoLinkString=mms://%server%/%videopath%\n"
                     "[Server Options]\nPort=3000\nSkipToc3=false\n[Filestore]\nUsername=Library\n"
                     "[Podcast]\nAudioTitle=Talks\n");
    TVRXSettings settings(places.locations());
    const TContentSettingsPtr s = contentSettingsFrom(settings);
    // The folder is derived from VRXRoot and ends in a slash.
    EXPECT_EQ(s->contentFolder, root.path().string() + "/content/");
    EXPECT_FALSE(s->skipToc3);
    // The ini does not set this flag, the document link or the video title, so those three checks
    // pin defaults.
    EXPECT_TRUE(s->skipBackwardsCompatibleTocs);
    EXPECT_EQ(s->port, 3000);
    EXPECT_EQ(s->videoLinkString, "mms://%server%/%videopath%");
    EXPECT_EQ(s->documentLinkString, "%realdocumentpath%");
    EXPECT_EQ(s->siteName, "Library");
    EXPECT_EQ(s->audioTitle, "Talks");
    EXPECT_EQ(s->videoTitle, "Video Podcast");
    // No address is configured, so the test can only require that one was filled in.
    EXPECT_FALSE(s->serverAddress.empty());
}

}  // namespace
}  // namespace mosaro
