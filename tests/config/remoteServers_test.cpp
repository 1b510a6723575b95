/*
 * Checks the numbered list of remote sites against temporary folders: sites are changed in memory,
 * and save() writes them both to an ini file and to a script that defines serverMap. One test
 * deletes from an existing ini and reads it back through a second object. Another has node
 * evaluate the script, which proves the escaping with a real parser. The rest cover a write that
 * fails and the texts that the dialog checks produce.
 */
#include "remoteServers.h"

#include <gtest/gtest.h>

#include "../utils/commandOutput.h"
#include "../utils/tempFolder.h"

namespace mosaro {
namespace {

using testing::TempFolder;

// The fields go in the order enabled, name, address, start IP, end IP.
TRemoteSite site(const std::string& name, const std::string& address = "10.0.0.1") {
    return {true, name, address, "10.1.0.1", "10.1.0.255"};
}

TEST(RemoteServersTest, DeletingRenumbersAndDropsStaleSectionsKeepingTheRest) {
    TempFolder dir;
    // Server4 is left out on purpose. The reader counts up from Server1 and stops at the gap, so
    // Server5 is a leftover section that is not part of the list.
    dir.write("remoteservers.ini",
              "; sites of the organisation\r\n[Other]\r\nKeep=me\r\n[Server1]\r\nName=a\r\n[Server2]\r\nName=b\r\n"
              "[Server3]\r\nName=c\r\nEnabled=true\r\n[Server5]\r\nName=gap\r\n");
    TRemoteServers list(dir.dir());
    ASSERT_EQ(list.count(), 3);  // reading stops at the missing Server4
    EXPECT_EQ(list.getLastSeen(1), "0");
    // Sites are numbered from 1. Removing site 1 makes b the new site 1 and c the new site 2.
    list.deleteSite(1);
    list.save();
    // The old Server3 and Server5 are gone, while the comment and [Other] survive. The file named
    // no Enabled value for b, so b is written as false, and other absent fields get their defaults
    // too.
    EXPECT_EQ(dir.read("remoteservers.ini"),
              "; sites of the organisation\r\n[Other]\r\nKeep=me\r\n"
              "[Server1]\r\nName=a\r\nEnabled=false\r\nAddress=\r\nStartIP=\r\nEndIP=\r\nLastSeen=0\r\n"
              "[Server2]\r\nName=c\r\nEnabled=true\r\nAddress=\r\nStartIP=\r\nEndIP=\r\nLastSeen=0\r\n");
    TRemoteServers again(dir.dir());
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.getName(2), "c");
    EXPECT_TRUE(again.getEnabled(2));
}

TEST(RemoteServersTest, ScriptEscapesEveryFieldAndNodeReadsItBack) {
    TempFolder dir;
    TRemoteServers list(dir.dir());
    list.save();
    // An empty list still has to give a valid script, so that a page loading it finds an empty
    // array and not an undefined name.
    EXPECT_EQ(dir.read("remoteservers.js"), "var serverMap = [\r\n\r\n];");
    EXPECT_EQ(dir.read("remoteservers.ini"), "");

    // The index -1 appends. The quotes in both fields would end the script's string literals early
    // if they were written unescaped.
    list.storeSite(-1, site("Head\"Office", "h\"); alert(1); (\""));
    TRemoteSite second = site("Br\xc3\xa4nch");
    second.enabled = false;
    list.storeSite(-1, second);
    // With two sites stored, naming the fourth creates sites 3 and 4, and site 3 keeps its empty
    // fields.
    list.setName(4, "fourth");  // appends empty sites up to the fourth
    list.save();
    const std::string script = dir.read("remoteservers.js");
    // rfind with start position 0 can match at the very beginning only, so a result of 0 means
    // that the script starts with this text.
    EXPECT_EQ(
        script.rfind("var serverMap = [\r\n\t{name: \"Head\\u0022Office\", server: \"h\\u0022); alert(1); (\\u0022\", "
                     "startip: \"10.1.0.1\", endip: \"",
                     0),
        0u)
        << script;
    const std::string js = dir.file("remoteservers.js");
    // The script is read as Latin-1, so a name written as raw UTF-8 bytes would come back garbled.
    // The assignment is joined to the script inside the same eval, where serverMap is visible.
    const std::string out = testing::commandOutput(
        "node -e 'const fs=require(\"fs\"); eval(fs.readFileSync(process.argv[1],\"latin1\") + "
        "\";globalThis.m=serverMap\"); console.log(JSON.stringify(m))' '" +
        js + "'");
    EXPECT_EQ(
        out,
        "[{\"name\":\"Head\\\"Office\",\"server\":\"h\\\"); alert(1); (\\\"\",\"startip\":\"10.1.0.1\","
        "\"endip\":\"10.1.0.255\",\"lastseen\":\"0\",\"enabled\":\"true\"},"
        "{\"name\":\"Br\xc3\xa4nch\",\"server\":\"10.0.0.1\",\"startip\":\"10.1.0.1\",\"endip\":\"10.1.0.255\","
        "\"lastseen\":\"0\",\"enabled\":\"false\"},"
        "{\"name\":\"\",\"server\":\"\",\"startip\":\"\",\"endip\":\"\",\"lastseen\":\"0\",\"enabled\":\"false\"},"
        "{\"name\":\"fourth\",\"server\":\"\",\"startip\":\"\",\"endip\":\"\",\"lastseen\":\"0\",\"enabled\":"
        "\"false\"}]\n");
}

TEST(RemoteServersTest, AFailedWriteIsReported) {
    TempFolder dir;
    TRemoteServers list(dir.dir());
    list.storeSite(-1, site("a"));
    // A folder under the script's name makes opening it for writing fail, even for root, whom file
    // permissions would not stop.
    std::filesystem::create_directory(dir.file("remoteservers.js"));
    EXPECT_THROW(list.save(), IOException);
}

TEST(RemoteServersTest, DialogChecks) {
    EXPECT_TRUE(remoteSiteProblems(site("a")).empty());
    // A blank and a tab count as blank just as an empty text does, so all four fields are
    // reported, in the order of the dialog text below.
    std::vector<std::string> all = remoteSiteProblems({true, " ", "", "\t", ""});
    EXPECT_EQ(remoteSiteRefusal(all),
              "The remote site could not be saved for the following reasons:\r\n\r\nThe name cannot be blank\r\n"
              "The server address cannot be blank\r\nThe start IP cannot be blank\r\nThe end IP cannot be blank"
              "\r\n\r\nClick OK to go back and make changes.");
    EXPECT_TRUE(isValidSiteNameText("Site.2b"));
    EXPECT_FALSE(isValidSiteNameText("Site 2"));
    EXPECT_FALSE(isValidSiteNameText("a\"b"));
}

}  // namespace
}  // namespace mosaro
