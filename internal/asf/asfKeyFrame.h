#pragma once
#include <cstdint>

namespace mosaro {

// Where a key frame of a stream starts in the data packets, and how many
// packets it spans.
struct TKeyFrame {
    uint32_t presentationTime = 0;  // milliseconds
    uint32_t sendTime = 0;
    uint32_t packetNumber = 0;
    uint16_t packetCount = 1;
    uint16_t streamNumber = 0;
};

}  // namespace mosaro
