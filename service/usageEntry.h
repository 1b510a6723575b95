#pragma once
// One viewing report of a media player, and the merge of a user's viewing
// intervals of one video into disjoint intervals.
#include <cstdint>
#include <string>
#include <vector>

namespace mosaro {

struct TUsageEntry {
    std::string title;
    std::string folder;
    std::int64_t pid = 0;
    std::int32_t sid = 0;
    double start = 0;  // seconds
    double end = 0;
    double length = 0;
    std::string userName;
    std::string domain;
    std::string sessionId;
    std::string fullName;
    bool live = false;
    std::string clientAddress;
    // -1 when absent or not a number.
    int bufferingCount = -1;
    int framesSkipped = -1;
    int lostPackets = -1;
    int receivedPackets = -1;
    int recoveredPackets = -1;
    int receptionQuality = -1;
};

struct TInterval {
    bool deleted = false;
    double start = 0;
    double end = 0;
    std::int64_t time = 0;  // local milliseconds, the earliest report
    double total = 0;       // watched seconds, repeats included
};

// Merges one report into list, which stays in ascending start order with
// disjoint intervals. A start after its end counts as starting at the end.
void mergeInterval(std::vector<TInterval>& list, double start, double end, std::int64_t time);

}  // namespace mosaro
