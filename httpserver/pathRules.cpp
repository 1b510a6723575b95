/*
 * Compares paths as plain, case-sensitive text, without decoding them or resolving dot segments.
 */
#include "pathRules.h"

namespace mosaro {

bool pathInFolder(std::string_view path, std::string_view folder) {
    if (folder.empty() || folder == "/") return !path.empty() && path.front() == '/';
    // "/content/" and "/content" name the same folder.
    if (folder.back() == '/') folder.remove_suffix(1);
    if (path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool pathHasPrefix(std::string_view path, std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; }

}  // namespace mosaro
