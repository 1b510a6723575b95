/*
 * Turns the configured folders into a list of absolute paths without overlap: each candidate loses
 * its trailing slashes and is kept only when no folder kept before it contains it, so the order of
 * the candidates matters.
 */
#include <algorithm>

#include "vrxSettings.h"

namespace mosaro {

namespace {

// A lone "/" stays as it is, while "/srv/a//" becomes "/srv/a".
std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The prefix must end at a path boundary: "/srv/a" covers "/srv/a/tmp" but not "/srv/ab".
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

}  // namespace

std::vector<std::string> serviceWritablePaths(const TVRXSettings& settings) {
    std::string root = withoutSlash(settings.getVRXRoot());
    std::string upload = settings.getUploadDestination(), temp = settings.getUploadTempPath();
    std::vector<std::string> wanted = {root, upload.empty() ? root + "/upload" : withoutSlash(upload),
                                       temp.empty() ? root + "/tmp" : withoutSlash(temp),
                                       withoutSlash(settings.getConfigDir()), kServiceRuntimeFolder};
    std::vector<std::string> paths;
    for (const std::string& p : wanted) {
        if (p.empty() || p[0] != '/') continue;
        bool covered = std::any_of(paths.begin(), paths.end(), [&](const std::string& q) { return inside(p, q); });
        if (!covered) paths.push_back(p);
    }
    return paths;
}

}  // namespace mosaro
