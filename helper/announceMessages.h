#pragma once
// The two datagrams the helper multicasts: the announce message describing
// this server, and the announce-entries message. Byte layout written by
// hand (member order and spacing are what listeners parse); a JSON reader
// only validates.
#include <cstdint>
#include <string>

namespace mosaro {

struct TAnnounceFacts {
    std::string os;
    std::string helperVersion;
    std::string cpu;
    int cpuCount = 0;
    std::string vrxRootDrive;  // mount point of the file system holding VRXRoot
    std::int64_t vrxRootSpaceMegs = 0;
    std::string logDrive;  // likewise for the settings folder
    std::int64_t logSpaceMegs = 0;
    int maxMem = 0;
    std::int64_t memUsed = 0;
    int maxHandles = 0;
    std::int64_t usedHandles = 0;
    int servicePid = 0;
    std::string serviceVersion;
    std::string videoLinkString;
    int port = 0;
    std::string defaultFolder;
    std::string location;
    std::string v4FlashLinkString;
    std::string v4MMSLinkString;
    std::string v4DocumentLinkString;
    std::string uploadDestination;
    std::string uploadTempPath;
    std::string defaultCXUploadShare;
    bool announceRemoteServer = false;
    std::string bestInterface;
    std::string interfacesJson;  // the fragment of localInterfaces
    std::string pollReply;       // the main service's last status text
};

struct TEnvelopeSource {
    std::string sourceName;
    std::string sourceId;
    std::int64_t uptimeMs = 0;
};

std::string announceBody(const TAnnounceFacts& facts);
// {"CxPublishPoint":[<entries>]} of the entries text without its line breaks.
std::string publishBody(const std::string& entries);
// Every CR, and an LF right after a CR, removed.
std::string entriesWithoutLineBreaks(const std::string& text);
std::string announceEnvelope(const std::string& messageType, const TEnvelopeSource& source, std::uint32_t counter,
                             const std::string& body);
// {"error":"<escaped message>"}
std::string pollErrorObject(const std::string& message);
// True when the text parses as a JSON object.
bool isValidJson(const std::string& text);

// The mount point of the file system that holds path (longest match in
// /proc/self/mountinfo); "/" when it cannot be told.
std::string mountPointOf(const std::string& path);

// Counts changed bodies: the same body keeps its number.
class TChangeCounter {
public:
    std::uint32_t numberFor(const std::string& body) {
        if (body != last_) {
            last_ = body;
            ++counter_;
        }
        return counter_;
    }

private:
    std::string last_;
    std::uint32_t counter_ = 0;
};

}  // namespace mosaro
