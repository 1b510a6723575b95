#pragma once
// TWmEncs: finds which media server the machine has (mode 0 version 9,
// 1 version 4.1, 2 none) and finds, creates, deletes and remaps its
// on-demand publishing points.
#include <memory>
#include <string>

#include "mediaServerAdmin.h"

namespace mosaro {

class TWmEncs {
public:
    static constexpr int kModeWms9 = 0;
    static constexpr int kModeWms41 = 1;
    static constexpr int kModeNone = 2;

    explicit TWmEncs(IMediaServerProvider& provider);
    ~TWmEncs();
    TWmEncs(const TWmEncs&) = delete;
    TWmEncs& operator=(const TWmEncs&) = delete;

    int mode() const { return mode_; }
    // The index of the point named exactly so, else -1 (version 9 only).
    int findPublishingPoint(const std::string& name);
    // Version 9 only (else nothing); failures reach the caller.
    void createPublishingPoint(const std::string& name, const std::string& path, const std::string& category);
    // Failures are logged.
    void deletePublishingPoint(const std::string& name);
    // The path of the first on-demand point, else "" (version 9 only).
    std::string getRootPath();
    // Every on-demand point gets the path and the flag (version 9 only).
    void remapRoot(const std::string& path, bool allow);
    static std::string programName(const std::string& channelName);

private:
    void findServer(IMediaServerProvider& provider);
    void checkAnonymousPlugin();
    void deleteChannel(const std::string& name);

    int mode_ = kModeNone;
    std::unique_ptr<IWms9Server> server_;
    std::unique_ptr<IWms41Admin> managers_;
};

}  // namespace mosaro
