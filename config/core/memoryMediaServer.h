#pragma once
// A media server held in memory, for tests of the publishing-point logic:
// what is registered, the version-9 points and the 4.1 channels and
// programs, with failures to inject.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mediaServerAdmin.h"

namespace mosaro {

struct TMemoryMediaServer {
    bool wms9 = false;
    bool programManager = false;
    bool channelManager = false;
    std::string version = "9.1.1.5000";
    bool hasAnonymousPlugin = true;
    TAuthenticatorState anonymousPlugin{"", true};
    std::vector<TPublishingPoint> points;
    struct TProgram {
        std::string name;
        int state = 0;
    };
    std::vector<std::string> channels;
    std::map<int, TProgram> programs;
    std::set<std::string> failing;   // "remove", "stop", "delete", "close <channel>"
    std::vector<std::string> calls;  // every change, in order
};

// The provider hands out objects working on the given state, which must
// outlive them.
std::unique_ptr<IMediaServerProvider> createMemoryMediaServerProvider(TMemoryMediaServer& state);

}  // namespace mosaro
