/*
 * Compares the JSON messages of an announcing helper with their expected bytes, and also checks a
 * change counter, a mount point lookup and a small status document. Most message tests start from
 * sampleFacts, change at most one field and look at the resulting body. Parts that are JSON
 * already are pasted into the body as they are, so tests also run the finished text through a
 * validity check.
 */
#include "announceMessages.h"

#include <gtest/gtest.h>

#include "trayServer.h"

namespace mosaro {
namespace {

// Holds quotes, an apostrophe and a two-byte UTF-8 letter so that the escapes show up in the body.
// The upload destination and temporary path are left unset and appear as empty strings.
TAnnounceFacts sampleFacts() {
    TAnnounceFacts f;
    f.os = "Debian GNU/Linux 12 (bookworm)";
    f.helperVersion = "4.0.0.1";
    f.cpu = "Xeon \"Gold\"";
    f.cpuCount = 8;
    f.vrxRootDrive = "/srv";
    f.vrxRootSpaceMegs = 51234;
    f.logDrive = "/";
    f.logSpaceMegs = 20480;
    f.maxMem = 250;
    f.memUsed = 73400320;
    f.maxHandles = 1000;
    f.usedHandles = 57;
    f.servicePid = 1234;
    f.serviceVersion = "4.0.0.1";
    f.videoLinkString = "/%realvideopath%";
    f.port = 2510;
    f.defaultFolder = "Inbox";
    f.location = "Caf\xc3\xa9 'A'";
    f.v4FlashLinkString = f.v4MMSLinkString = f.v4DocumentLinkString = "/content/";
    f.defaultCXUploadShare = "mr4";
    f.announceRemoteServer = true;
    f.bestInterface = "192.0.2.2";
    // These are members without outer braces, because they are placed among the body's own
    // members.
    f.interfacesJson = "\"interfaces\":[],\"Hostname\":\"media01\",\"Domainname\":\"\",\"DNSList\":[]";
    f.pollReply = "{\"status\": \"ok\"}";
    return f;
}

TEST(AnnounceMessages, BodyMembersInOrderWithTheirEscapes) {
    EXPECT_EQ(announceBody(sampleFacts()),
              "{\"OS\":\"Debian GNU/Linux 12 (bookworm)\",\"HelperServiceVersion\":\"4.0.0.1\",\"CPU\":\"Xeon "
              "\\u0022Gold\\u0022\",\"CPUcount\":\"8\",\"VRXRootdrive\":\"/srv\",\"VRXRootspaceMegs\":51234,"
              "\"Logdrive\":\"/\",\"LogspaceMegs\":20480,\"MaxMem\":250,\"MemUsed\":73400320,\"MaxHandles\":1000,"
              "\"UsedHandles\":57,\"ServicePID\":1234,\"ServiceVersion\":\"4.0.0.1\",\"VideoLinkString\":\"/"
              "%realvideopath%\",\"Port\":2510,\"DefaultFolder\":\"Inbox\",\"Location\":\"Caf\\u00e9 "
              "\\u0027A\\u0027\",\"v4FlashLinkString\":\"/content/\",\"v4MMSLinkString\":\"/content/\","
              "\"v4DocumentLinkString\":\"/content/\",\"UploadDestination\":\"\",\"UploadTempPath\":\"\","
              "\"DefaultCXUploadShare\":\"mr4\",\"AnnounceRemoteServer\":1,\"BestInterface\":\"192.0.2.2\","
              "\"interfaces\":[],\"Hostname\":\"media01\",\"Domainname\":\"\",\"DNSList\":[],\"MRJSON\":{\"status\": "
              "\"ok\"}}");
    EXPECT_TRUE(isValidJson(announceBody(sampleFacts())));
}

TEST(AnnounceMessages, PollRepliesThatAreNoObject) {
    // A reply that isn't a JSON object is wrapped as a string with the state Invalid, even when it
    // is valid JSON like the array [1,2]. An error object passes through unwrapped.
    struct Case {
        std::string reply;
        std::string mrjson;
    } cases[] = {
        {"<html>\"down\"</html>", "{\"State\":\"Invalid\",\"String\":\"<html>\\u0022down\\u0022</html>\"}"},
        {"[1,2]", "{\"State\":\"Invalid\",\"String\":\"[1,2]\"}"},
        {pollErrorObject("Couldn't connect"), "{\"error\":\"Couldn\\u0027t connect\"}"},
    };
    for (const auto& c : cases) {
        TAnnounceFacts f = sampleFacts();
        f.pollReply = c.reply;
        std::string body = announceBody(f);
        // The 9 is the length of the search text with its quotes and colon. MRJSON is the last
        // member, so after its value just the body's closing brace remains.
        EXPECT_EQ(body.substr(body.find("\"MRJSON\":") + 9), c.mrjson + "}") << c.reply;
        EXPECT_TRUE(isValidJson(body)) << c.reply;
    }
}

TEST(AnnounceMessages, EnvelopeAndEntries) {
    TEnvelopeSource source{"media \"01\"", "media01.example.org", 86400123};
    // The number 1 appears in the message id as "mrm1", and the body goes in as given, without
    // escapes.
    EXPECT_EQ(announceEnvelope("announce", source, 1, "{}"),
              "{\"messageSource\":\"MR\",\"messageType\":\"announce\",\"messageFormatVersion\":1,\"sourceName\":"
              "\"media \\u002201\\u0022\",\"sourceId\":\"media01.example.org\",\"uptime\":86400123,\"messageId\":"
              "\"mrm1\",\"message\": {}}");
    // The line break between the entries goes completely, while the final line feed, which has no
    // carriage return of its own, stays.
    EXPECT_EQ(entriesWithoutLineBreaks("{\"a\":1},\r\n{\"b\":2}\r\r\n\n"), "{\"a\":1},{\"b\":2}\n");
    EXPECT_EQ(publishBody("{\"a\":1},{\"b\":2}"), "{\"CxPublishPoint\":[{\"a\":1},{\"b\":2}]}");
    EXPECT_FALSE(isValidJson("{\"a\":"));
}

TEST(AnnounceMessages, CounterMovesOnlyWhenTheBodyChanges) {
    TChangeCounter counter;
    EXPECT_EQ(counter.numberFor("a"), 1u);
    EXPECT_EQ(counter.numberFor("a"), 1u);
    EXPECT_EQ(counter.numberFor("b"), 2u);
    // Just the previous body is remembered, so going back to "a" counts as a change and gives 3,
    // not the earlier 1.
    EXPECT_EQ(counter.numberFor("a"), 3u);
}

TEST(AnnounceMessages, MountPointOfAPath) {
    EXPECT_EQ(mountPointOf("/"), "/");
    EXPECT_EQ(mountPointOf("/proc/self/status"), "/proc");
    // A path that doesn't exist is no error: the answer is the mount point of the nearest existing
    // folder above it, here the root.
    EXPECT_EQ(mountPointOf("/no/such/folder/"), "/");
}

TEST(TrayStatus, DocumentBytes) {
    std::string off = TTrayServer::statusDocument(false);
    EXPECT_EQ(off,
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<mr-status><ftpstatus "
              "running=\"false\"></ftpstatus></mr-status>");
    // The fixed sizes catch any stray byte; "true" is one letter shorter than "false", hence 107
    // against 108.
    EXPECT_EQ(off.size(), 108u);
    EXPECT_EQ(TTrayServer::statusDocument(true).size(), 107u);
}

}  // namespace
}  // namespace mosaro
