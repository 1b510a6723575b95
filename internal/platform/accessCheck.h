#pragma once
// What a logged-in user may do with a file, decided from the user's uid and
// gids against the file's owner, mode and POSIX ACL. The service never takes
// on the user's credentials; it asks this before acting for the user.
#include <sys/types.h>

#include <string>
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

}  // namespace mosaro
