/*
 * Finds the accounts whose name starts with a search text. The text is lower-cased once, then
 * matching() filters, sorts and cuts the list for each kind, and the results are joined as users,
 * domain groups, local groups. The system-wide search only supplies the name service's lists.
 */
#include "accountSearch.h"

#include <algorithm>

#include "accountDirectory.h"
#include "accountNames.h"
#include "logHandler.h"
#include "textUtils.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

struct Candidate {
    // "DOM\Ann" gives "ann", a line feed, "dom\ann". The line feed sorts below printable
    // characters, so "ann" comes before "ann-marie" whatever their domains.
    std::string sortKey;  // the lower-cased name without its domain, then the whole name
    // Points into the caller's list, which must stay unchanged while the candidates are in use.
    const std::string* name;
};

// The matching names in name order, at most limit of them.
enum class Kind { any, domain, local };

// text must already be lower-cased, since only the names are lowered here.
std::vector<std::string> matching(const std::string& text, const std::vector<std::string>& names, Kind kind,
                                  std::size_t limit) {
    std::vector<Candidate> found;
    for (const std::string& n : names) {
        if (kind != Kind::any && isDomainAccount(n) != (kind == Kind::domain)) continue;
        const std::string whole = lowerCase(n);
        const std::string part = lowerCase(splitAccountName(n).name);
        if (startsWith(part, text) || startsWith(whole, text)) found.push_back({part + '\n' + whole, &n});
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.sortKey < b.sortKey; });
    std::vector<std::string> out;
    for (const Candidate& c : found) {
        if (out.size() >= limit) break;
        // A name repeated directly after itself is taken once and does not use up the limit.
        if (out.empty() || out.back() != *c.name) out.push_back(*c.name);
    }
    return out;
}

}  // namespace

std::vector<TAccountMatch> searchAccounts(const std::string& text, const std::vector<std::string>& users,
                                          const std::vector<std::string>& groups) {
    const std::string lower = lowerCase(text);
    std::vector<TAccountMatch> out;
    for (const std::string& n : matching(lower, users, Kind::any, kMaxUserMatches)) out.push_back({n, "user"});
    for (const std::string& n : matching(lower, groups, Kind::domain, kMaxUserMatches))
        out.push_back({n, "domainGroup"});
    // One more than the limit is asked for: a 1001st match is never listed, it only shows that the
    // list was cut and a warning is due.
    const auto local = matching(lower, groups, Kind::local, kMaxLocalGroupMatches + 1);
    for (std::size_t i = 0; i < local.size() && i < std::size_t(kMaxLocalGroupMatches); ++i)
        out.push_back({local[i], "localGroup"});
    if (local.size() > std::size_t(kMaxLocalGroupMatches) && hasLog())
        getLog().warningFmt("Account search for %s: only the first %d local groups are listed", text,
                            kMaxLocalGroupMatches);
    return out;
}

std::vector<TAccountMatch> searchSystemAccounts(const std::string& text) {
    return searchAccounts(text, TNssAccountDirectory::allUsers(), TNssAccountDirectory::allGroups());
}

}  // namespace mosaro
