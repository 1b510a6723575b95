/*
 * Compares a built-in table of HTML entities with the list in Python's standard library, entry by
 * entry, then checks exact-case lookup and the error for unknown names. It needs python3 on the
 * machine.
 */
#include "htmlEntities.h"

#include "exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandOutput.h"

using namespace mosaro;

// The whole table against python3's own list, in the stored order.
TEST(HtmlEntities, TableEqualsPythonList) {
    // Python's list lacks "apos", so it is added by hand. Sorting by code, then by name, gives the
    // order in which the table must be stored.
    const std::vector<std::string> lines = mosaro::testing::commandOutputLines(
        "python3 -c 'import html.entities as h\n"
        "d=dict(h.name2codepoint); d[\"apos\"]=39\n"
        "for n,c in sorted(d.items(), key=lambda kv:(kv[1],kv[0])): print(n,c)'");
    const THTMLEntities& table = getHtmlEntities();
    std::size_t i = 0;
    for (const std::string& line : lines) {
        const std::string name = line.substr(0, line.find(' '));
        const int code = std::stoi(line.substr(line.find(' ') + 1));
        // Stops before entry(i) would read beyond the table.
        ASSERT_LT(i, table.count());
        EXPECT_STREQ(table.entry(i).name, name.c_str());
        EXPECT_EQ(table.entry(i).code, code);
        EXPECT_EQ(table.codeOf(name), code);
        ++i;
    }
    // Without this count, empty output from python3 would skip the loop and pass.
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
        EXPECT_STREQ(e.what(), "Collection element missing: zz");
    }
    EXPECT_EQ(&getHtmlEntities(), &table);
}
