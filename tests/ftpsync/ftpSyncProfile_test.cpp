/*
 * Checks the way from a command line to a transfer script in three separate steps: parsing the
 * arguments, reading a profile from an INI file, and writing the lftp commands for it. Errors in
 * the first two steps are exceptions, of a different type for each. The last step works on a
 * profile filled in by hand, so it needs neither a file nor a server.
 */
#include "ftpSyncProfile.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

TEST(FtpSyncArguments, CommandLineOfTheController) {
    TFtpSyncArguments a = parseFtpSyncArguments({"SiteA", "/REVERERDATA:/var/lib/Ardentis Mosaro/", "/quiet"});
    EXPECT_EQ(a.name, "SiteA");
    EXPECT_EQ(a.dataFolder, "/var/lib/Ardentis Mosaro/");
    EXPECT_TRUE(a.quiet);
    EXPECT_FALSE(a.debug);
    // Option names are matched without regard to case, and a data folder without a final slash
    // gets one: /srv becomes /srv/.
    a = parseFtpSyncArguments({"SiteA", "/revererdata:/srv", "/DEBUG", "/INIT"});
    EXPECT_EQ(a.dataFolder, "/srv/");
    EXPECT_TRUE(a.debug);
    // Refused are a missing name or folder, a relative folder, a name that contains a path, an
    // unknown option and a second name.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"/REVERERDATA:/srv/"},
        {"SiteA"},
        {"SiteA", "/REVERERDATA:relative"},
        {"../x", "/REVERERDATA:/srv/"},
        {"SiteA", "/REVERERDATA:/srv/", "/FORCE"},
        {"SiteA", "SiteB", "/REVERERDATA:/srv/"},
    };
    for (const auto& args : refused) EXPECT_THROW(parseFtpSyncArguments(args), std::invalid_argument) << args.size();
}

TEST(FtpSyncProfile, ReadsTheFilledTemplate) {
    TempFolder dir;
    // Folder stands in three sections, so a key counts only together with its section. A value
    // starts after the first equals sign, which keeps "p=w" whole, and the host is split at the
    // colon into name and port.
    dir.write("SiteA.ini",
              "[Remote]\r\nHost=ftp.example.org:2121\r\nUser=feed\r\nPassword=p=w\r\nFolder=/out\r\n[Local]\r\n"
              "Folder=/srv/mosaro/content/TV Recordings/\r\n[Log]\r\nFolder=/var/log/sync\r\nEnabled=Yes\r\n");
    TFtpSyncProfile p = readFtpSyncProfile(dir.file("SiteA.ini"));
    EXPECT_EQ(p.host, "ftp.example.org");
    EXPECT_EQ(p.port, 2121);
    EXPECT_EQ(p.user, "feed");
    EXPECT_EQ(p.password, "p=w");
    EXPECT_EQ(p.remoteFolder, "/out");
    EXPECT_EQ(p.localFolder, "/srv/mosaro/content/TV Recordings/");
    EXPECT_TRUE(p.logging);
    // The local folder has to be absolute; a relative one is refused just like a missing file.
    dir.write("bad.ini", "[Remote]\nHost=h\n[Local]\nFolder=relative\n");
    EXPECT_THROW(readFtpSyncProfile(dir.file("bad.ini")), std::runtime_error);
    EXPECT_THROW(readFtpSyncProfile(dir.file("missing.ini")), std::runtime_error);
    // Without a Mosaro4.ini in the folder the extension falls back to .ini.
    EXPECT_EQ(profileExtension(dir.dir()), ".ini");
    dir.write("Mosaro4.ini", "[Sync]\nFilesExt=.profile\n");
    EXPECT_EQ(profileExtension(dir.dir()), ".profile");
}

TEST(FtpSyncProfile, ScriptMirrorsMediaFirstAndHoldsNoPassword) {
    TFtpSyncProfile p;
    p.host = "ftp.example.org";
    p.port = 2121;
    p.user = "fe\"ed";
    p.password = "secret";
    p.remoteFolder = "/out";
    p.localFolder = "/srv/TV Recordings/";
    std::string script = lftpScript(p);
    // The script may not contain the password; its open command tells lftp to take it from the
    // environment.
    EXPECT_EQ(script.find("secret"), std::string::npos);
    EXPECT_NE(script.find("open --env-password -u \"fe\\\"ed\" -p 2121 \"ftp://ftp.example.org\"\n"), std::string::npos)
        << script;
    // Two passes over the same folders: everything except XML first, then XML alone. The position
    // of each command in the script gives the order in which they run.
    size_t media = script.find("--exclude-glob *.xml \"/out\" \"/srv/TV Recordings/\"\n");
    size_t packages = script.find("--include-glob *.xml \"/out\" \"/srv/TV Recordings/\"\n");
    ASSERT_NE(media, std::string::npos) << script;
    EXPECT_GT(packages, media);
    EXPECT_NE(script.find("set xfer:use-temp-file yes\n"), std::string::npos);
    // Backslash and quote get a backslash in front, and a line feed is dropped, since it would
    // otherwise break the quoted word across two lines of the script.
    EXPECT_EQ(lftpQuoted("a\\b\"c\nd"), "\"a\\\\b\\\"cd\"");
}

}  // namespace
}  // namespace mosaro
