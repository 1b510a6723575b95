/*
 * Checks the pairs of link strings written for each delivery mode, and the reverse step that works
 * out the mode from the WMV string alone. The reverse step gives no value for strings it does not
 * recognise, and callers treat that as Http. Name initials and the computer name are covered as
 * well.
 */
#include <gtest/gtest.h>

#include "linkModes.h"
#include "textUtils.h"

namespace mosaro {
namespace {

TEST(LinkModesTest, EachModeWritesBothStrings) {
    struct Case {
        TLinkMode mode;
        const char* video;
        const char* wmv;
    } cases[] = {
        {TLinkMode::Http, "/%realvideopath%", "/content/"},
        {TLinkMode::FileSharing, "file://\\\\media.example.org\\gms\\%videopath%",
         "file://\\\\media.example.org\\gms\\"},
        {TLinkMode::MediaServer, "rtsp://media.example.org/gms/%videopath%", "rtsp://media.example.org/gms/"},
        {TLinkMode::Standalone, "file:///srv/mosaro/content/%videopath%", "file:///srv/mosaro/content/"},
    };
    for (const Case& c : cases) {
        const TLinkStrings s = linkModeStrings(c.mode, "media.example.org", "gms", "/srv/mosaro/");
        EXPECT_EQ(s.videoLinkString, c.video) << int(c.mode);
        EXPECT_EQ(s.wmvLinkString, c.wmv) << int(c.mode);
        // "/content/" matches no prefix, so Http comes back only through value_or; the other modes
        // must be recognised from their own output.
        EXPECT_EQ(shownLinkMode(s.wmvLinkString).value_or(TLinkMode::Http), c.mode) << int(c.mode);
    }
}

TEST(LinkModesTest, TheWmvStringShowsItsModeByCaseSensitivePrefixes) {
    struct Case {
        const char* wmv;
        std::optional<TLinkMode> mode;
    } cases[] = {
        {"mms://server/gms/", TLinkMode::MediaServer},
        {"http://server/gms/%videopath%", TLinkMode::MediaServer},
        {"http://server/gms/", std::nullopt},
        {"RTSP://server/gms/", std::nullopt},
        {"file://\\\\server\\gms\\", TLinkMode::FileSharing},
        {"file://C:\\Mosaro\\content\\", TLinkMode::Standalone},
        {"/content/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(shownLinkMode(c.wmv), c.mode) << c.wmv;
}

// Letters may take several bytes in UTF-8, so cutting after one byte would break "Ärger". Repeated
// spaces add no initials, and the flag asks for lower case.
TEST(LinkModesTest, InitialsTakeWholeCharactersOfEachWord) {
    struct Case {
        const char* title;
        const char* initials;
    } cases[] = {{"Grand Media Server", "gms"},
                 {"  Grand   Media  ", "gm"},
                 {"Ärger Öl Über", "äöü"},
                 {"", ""},
                 {"日本 語", "日語"}};
    for (const Case& c : cases) EXPECT_EQ(initialsOf(c.title, true), c.initials) << c.title;
    // The name depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(fullComputerName().empty());
}

}  // namespace
}  // namespace mosaro
