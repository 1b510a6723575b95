#include "urlRegistration.h"

#include <gtest/gtest.h>

#include <set>

namespace mosaro {
namespace {

// The web server asks modules and servers in registration order, so this
// order is the service's URL space.
TEST(UrlRegistration, KeepsTheOneOrder) {
    std::vector<std::string> ids;
    for (const UrlRegistrationRow& row : urlRegistrationRows()) ids.push_back(row.id);
    std::vector<std::string> expected = {"A1", "A2", "A3", "A4", "A5"};
    for (int i = 1; i <= 13; ++i) expected.push_back("V" + std::to_string(i));
    expected.push_back("A6");
    for (int i = 14; i <= 22; ++i) expected.push_back("V" + std::to_string(i));
    for (const char* id : {"A7", "A8", "V23"}) expected.push_back(id);
    for (int i = 24; i <= 30; ++i) expected.push_back("V" + std::to_string(i));
    EXPECT_EQ(ids, expected);
}

}  // namespace
}  // namespace mosaro
