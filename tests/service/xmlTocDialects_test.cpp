/*
 * Checks the complete TOC documents of the older and newer dialects. Each builder takes the
 * packages in order, leaves out those not to be shown, and sets the entries the packages already
 * carry between a fixed head and tail. The expected texts are therefore put together from the same
 * entries, which keeps these tests about the frame and the choice of packages.
 */
#include <gtest/gtest.h>

#include "contentTestSupport.h"
#include "letterPairs.h"
#include "xmlTocDialects.h"

namespace mosaro {
namespace {

using namespace mosaro::testing;

// A fixed time, so that embargo and expiry dates in the fixtures give the same result on any day.
const LocalUnixMillis kNow(1400000000000);

// The order matters: the tests use index 2 as the hidden package, and the documents list the first
// two in this order.
std::vector<TVodPackagePtr> fixtures(TContentSettingsPtr s) {
    std::vector<TVodPackagePtr> out;
    out.push_back(readPackage("Inbox\\Talk one.xml", s));
    out.push_back(readPackage("Talk.xml", s));
    out.push_back(TVodPackagePtr(packageFromText(
        "Hidden.xml", "<video pid='h' length='1' hidden='yes'><lastmodified timestamp='1'/></video>", s)));
    return out;
}

TEST(XmlTocDialects, DocumentsOfTheFixtures) {
    auto s = allDialectsSettings();
    // The '&' shows that the URL is escaped on its way into the attribute.
    s->defaultLiveLinkUrl = "http://live/?a=1&b=2";
    const auto packages = fixtures(s);
    const std::string v1 = buildV1Toc(packages, kNow);
    EXPECT_EQ(v1, "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<xml><quorviandata><videos>" +
                      packages[0]->v1Entry + packages[1]->v1Entry + "</videos></quorviandata></xml>\r\n");
    const std::string v2 = buildVrxToc(tocV2, packages, *s, kNow);
    EXPECT_EQ(v2,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<vrx-toc sitename=\"Site &amp; Co\">\r\n"
              "<services>\r\n<service sid=\"0\" name=\"NYI\">" +
                  packages[0]->v2Entry + packages[1]->v2Entry + "</service></services></vrx-toc>\r\n");
    const std::string v3 = buildVrxToc(tocV3, packages, *s, kNow);
    EXPECT_EQ(v3,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<vrx-toc sitename=\"Site &amp; Co\">\r\n"
              "<live defaultLiveUrl=\"http://live/?a=1&amp;b=2\" />\r\n<services>\r\n<service sid=\"0\" name=\"NYI\">" +
                  packages[0]->v3Entry + packages[1]->v3Entry + "</service></services></vrx-toc>\r\n");
    // The admin TOC lists hidden packages too.
    const std::string admin = buildVrxToc(tocV3Admin, packages, *s, kNow);
    EXPECT_NE(admin.find(packages[2]->v3Entry), std::string::npos);
    EXPECT_NE(admin.find("hidden=\"yes\""), std::string::npos);
    // xmllint reads the document from a temporary file and exits with 0 if it is well-formed, so
    // the tool must be installed.
    for (const std::string& doc : {v1, v2, v3, admin}) EXPECT_EQ(runWithFile("xmllint --noout", doc, ".xml"), 0) << doc;
}

TEST(XmlTocDialects, ServiceGroups) {
    auto s = allDialectsSettings();
    // No packages means no service element, and without a default live URL there is no live
    // element either.
    EXPECT_EQ(buildVrxToc(tocV3, {}, *s, kNow),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<vrx-toc sitename=\"Site &amp; Co\">\r\n"
              "<services>\r\n</services></vrx-toc>\r\n");
    // The service element depends on the list, not on what is visible: one hidden package gives an
    // empty group.
    const auto hiddenOnly = std::vector<TVodPackagePtr>{fixtures(s)[2]};
    EXPECT_EQ(buildVrxToc(tocV2, hiddenOnly, *s, kNow),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<vrx-toc sitename=\"Site &amp; Co\">\r\n"
              "<services>\r\n<service sid=\"0\" name=\"NYI\"></service></services></vrx-toc>\r\n");
    EXPECT_EQ(buildV1Toc({}, kNow),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<xml><quorviandata><videos>"
              "</videos></quorviandata></xml>\r\n");
    EXPECT_STREQ(tocTypeName(tocPodJson), "podJSON");
}

}  // namespace
}  // namespace mosaro
