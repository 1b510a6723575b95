#include "newContentPopup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../settings/settingsFixture.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

// The popup reads the process's settings: those of a data folder of our own.
TEST(NewContentPopup, TitleAndViewComeFromTheSettings) {
    TestKeyFile key;
    SettingsPlaces places;
    places.write(places.dataFile("Mosaro4.ini"),
                 std::string(kMinimalSettings) + "[General]\nAppTitle=Talks \xC3\xA9\n[Server Options]\nPort=3123\n");
    ::setenv("MOSARO_APPDATA", places.locations().commonAppData.c_str(), 1);
    TVRXSettings::freeInstance();
    TnewContentPopup popup;
    EXPECT_EQ(popup.title(), "Talks \xC3\xA9");
    EXPECT_EQ(TnewContentPopup::viewUrl(), "http://localhost:3123");
    TVRXSettings::freeInstance();
    ::unsetenv("MOSARO_APPDATA");
}

}  // namespace
}  // namespace mosaro
