// The account search over given name lists.
#include "accountSearch.h"

#include <gtest/gtest.h>

#include "accountNames.h"

namespace mosaro {
namespace {

// Keeps the order the search returned, so the EXPECT_EQ calls below check the ranking as well as
// which names were found.
std::vector<std::string> namesOf(const std::vector<TAccountMatch>& matches, const std::string& type) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        if (m.type == type) out.push_back(m.name);
    return out;
}

TEST(AccountSearch, UsersDomainGroupsAndLocalGroupsByPrefix) {
    const std::vector<std::string> users{"root", "Administrator", "TESTDOM\\adm-ops", "bob", "admiral@corp.example"};
    const std::vector<std::string> groups{"adm",   "Administrators", "TESTDOM\\Admins",
                                          "staff", "TESTDOM\\Staff", "admin@corp.example"};
    // The text is matched, ignoring case, against the start of either the bare name or the whole
    // name: "st" finds TESTDOM\Staff, and "testdom\" finds what belongs to that domain. Groups
    // with a domain part in either form count as domain groups, the others as local ones. The
    // expected lists are ordered by bare name without case: adm-ops, Administrator, admiral.
    struct Case {
        const char* text;
        std::vector<std::string> users, domainGroups, localGroups;
    } cases[] = {
        {"adm",
         {"TESTDOM\\adm-ops", "Administrator", "admiral@corp.example"},
         {"admin@corp.example", "TESTDOM\\Admins"},
         {"adm", "Administrators"}},
        {"ADMINISTRATOR", {"Administrator"}, {}, {"Administrators"}},
        {"testdom\\", {"TESTDOM\\adm-ops"}, {"TESTDOM\\Admins", "TESTDOM\\Staff"}, {}},
        {"st", {}, {"TESTDOM\\Staff"}, {"staff"}},
        {"zzz", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = searchAccounts(c.text, users, groups);
        EXPECT_EQ(namesOf(found, "user"), c.users);
        EXPECT_EQ(namesOf(found, "domainGroup"), c.domainGroups);
        EXPECT_EQ(namesOf(found, "localGroup"), c.localGroups);
    }
}

// The names go in from 12 down to 1, so the result shows that sorting comes before the cut to ten:
// cutting first would leave user03 to user12.
TEST(AccountSearch, TenUsersAndDomainGroupsAtMostButEveryLocalGroup) {
    std::vector<std::string> users, groups;
    for (int i = 12; i >= 1; --i) {
        // The padding to two digits makes text order equal number order; without it "user10" would
        // sort before "user2".
        const std::string n = (i < 10 ? "user0" : "user") + std::to_string(i);
        users.push_back(n);
        groups.push_back(n);
        groups.push_back("DOM\\" + n);
    }
    const auto found = searchAccounts("user", users, groups);
    const auto listed = namesOf(found, "user");
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front(), "user01");
    EXPECT_EQ(listed.back(), "user10");
    EXPECT_EQ(namesOf(found, "domainGroup").size(), 10u);
    EXPECT_EQ(namesOf(found, "localGroup").size(), 12u);
}

// In "@odd" nothing stands before the @, so the whole text stays the name and the domain is empty.
TEST(AccountNames, DomainAndNameOfEachForm) {
    struct Case {
        const char *nss, *name, *domain;
    } cases[] = {{"alice", "alice", ""},
                 {"TESTDOM\\alice", "alice", "TESTDOM"},
                 {"alice@corp.example", "alice", "corp.example"},
                 {"@odd", "@odd", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(splitAccountName(c.nss).name, c.name) << c.nss;
        EXPECT_EQ(splitAccountName(c.nss).domain, c.domain) << c.nss;
    }
}

}  // namespace
}  // namespace mosaro
