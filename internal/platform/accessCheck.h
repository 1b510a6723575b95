#pragma once
// What a logged-in user may do with a file, decided from the user's uid and
// gids against the file's owner, mode and POSIX ACL. The service never takes
// on the user's credentials; it asks this before acting for the user.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mosaro {

struct TAccessIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups, the primary one included
};

enum TAccessMode { accessExecute = 1, accessWrite = 2, accessRead = 4 };

// True when every bit of mode is granted. The owner entry, a named-user
// entry, then the group class (owning group and named groups, each masked),
// then others, as the kernel decides; uid 0 gets no override here. A file
// that cannot be read for its ACL is denied.
bool accessAllowed(const std::string& path, const TAccessIdentity& who, int mode);

// Access decisions remembered per asker, path and question, each valid while
// the path and every folder above it keep their status (change time, mode,
// owner, group): a chmod, chown or ACL change anywhere on the way is seen on
// the next look. Any thread.
class TAccessDecisionCache {
public:
    // The statuses looked at during one request, so the folders above
    // several paths are looked at once.
    class Lookups {
    private:
        friend class TAccessDecisionCache;
        struct Print {
            std::int64_t changeNs = -1;  // -1: the path could not be looked at
            std::uint32_t mode = 0;
            std::uint32_t uid = 0, gid = 0;
            bool operator==(const Print&) const = default;
        };
        const Print& print(const std::string& path);
        std::unordered_map<std::string, Print> prints_;
    };

    // The remembered decision of asker (the caller's key for who asks and
    // what) on path, or decide()'s, remembered from now on.
    bool decide(Lookups& lookups, const std::string& asker, const std::string& path,
                const std::function<bool()>& decide);

private:
    struct Entry {
        bool allowed = false;
        std::vector<Lookups::Print> prints;  // the path's, then each folder's above it
    };
    static std::vector<Lookups::Print> printsOf(Lookups& lookups, const std::string& path);

    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;  // guarded by lock_
};

}  // namespace mosaro
