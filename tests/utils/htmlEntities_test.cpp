#include "htmlEntities.h"

#include "exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace mosaro;

// The whole table against python3's own list, in the stored order.
TEST(HtmlEntities, TableEqualsPythonList) {
    FILE* p = popen(
        "python3 -c 'import html.entities as h\n"
        "d=dict(h.name2codepoint); d[\"apos\"]=39\n"
        "for n,c in sorted(d.items(), key=lambda kv:(kv[1],kv[0])): print(n,c)'",
        "r");
    ASSERT_NE(p, nullptr);
    const THTMLEntities& table = getHtmlEntities();
    char name[64];
    int code;
    std::size_t i = 0;
    while (fscanf(p, "%63s %d", name, &code) == 2) {
        ASSERT_LT(i, table.count());
        EXPECT_STREQ(table.entry(i).name, name);
        EXPECT_EQ(table.entry(i).code, code);
        EXPECT_EQ(table.codeOf(name), code);
        ++i;
    }
    pclose(p);
    EXPECT_EQ(i, 253u);
    EXPECT_EQ(table.count(), 253u);
}

TEST(HtmlEntities, NamesAreCaseSensitive) {
    const THTMLEntities& table = getHtmlEntities();
    EXPECT_EQ(table.codeOf("Agrave"), 192);
    EXPECT_EQ(table.codeOf("agrave"), 224);
    EXPECT_FALSE(table.find("AMP"));
    try {
        table.codeOf("zz");
        FAIL();
    } catch (const CollectionElementMissingException& e) {
        EXPECT_EQ(e.message(), "Collection element missing: zz");
    }
    EXPECT_EQ(&getHtmlEntities(), &table);
}
