#pragma once
// The one place that decides where runtime files (instance locks, local
// sockets) live: $XDG_RUNTIME_DIR/mosaro/; without it /run/mosaro4/ for root
// and system users, else /tmp/mosaro-<uid>/. The folder is created 0700 when
// missing and refused unless it is a real folder (no symlink) owned by this
// user that nobody else may write.
#include <string>

namespace mosaro {

// With a trailing "/". Raises IOException when no safe folder can be had.
std::string runtimeFolder();

}  // namespace mosaro
