#pragma once
// The prefix search of the editing pages over the machine's accounts: users
// and domain groups (the first 10 matches each, in name order) and local
// groups (every match). A name matches when it, or its part without the
// domain, starts with the search text, without regard to case.
#include <string>
#include <vector>

namespace mosaro {

struct TAccountMatch {
    std::string name;  // as the name service gives it
    std::string type;  // "user", "domainGroup" or "localGroup"
};

inline constexpr int kMaxUserMatches = 10;
inline constexpr int kMaxLocalGroupMatches = 1000;

// Over given name lists; text is lower-cased here.
std::vector<TAccountMatch> searchAccounts(const std::string& text, const std::vector<std::string>& users,
                                          const std::vector<std::string>& groups);
// Over every user and group the name service lists.
std::vector<TAccountMatch> searchSystemAccounts(const std::string& text);

}  // namespace mosaro
