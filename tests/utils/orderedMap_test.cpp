/*
 * Covers the insertion-ordered map in its string, integer and object variants. Entries can be
 * reached by key or by position, so each operation that moves entries must also update the key
 * lookup; that is why many tests follow a change with indexOfKey. Removal, sweeping, eraseIf,
 * sorting and reversing are checked this way. Other tests cover failure messages, ownership of
 * stored objects, string splitting and the lock built into the map.
 */
#include "orderedMap.h"

#include <gtest/gtest.h>

#include "collectionTestSupport.h"

using namespace mosaro;
using mosaro::testing::collectionFailureOf;

namespace {

template <class Map>
std::vector<typename Map::Entry const*> entriesOf(const Map& m) {
    std::vector<typename Map::Entry const*> out;
    for (const auto& e : m) out.push_back(&e);
    return out;
}

// Joins the keys in iteration order, so one comparison checks both content and order. keyText also
// turns integer keys into text.
template <class Map>
std::string keysOf(const Map& m) {
    std::string out;
    for (const auto& e : m) out += (out.empty() ? "" : ",") + detail::keyText(e.key);
    return out;
}

struct Counted {
    explicit Counted(int* freed) : freed(freed) {}
    ~Counted() { ++*freed; }
    int* freed;
};

}  // namespace

TEST(OrderedMap, PutKeepsThePositionOfAnExistingKey) {
    TStrIntMap m;
    m.put("b", 1);
    m.put("a", 2);
    m.put("c", 3);
    // Writing an existing key replaces the value only; "b" stays at index 0 and is not moved
    // behind "c".
    m.put("b", 10);
    EXPECT_EQ(keysOf(m), "b,a,c");
    EXPECT_EQ(m.get("b"), 10);
    EXPECT_EQ(m.valueAt(0), 10);
    EXPECT_EQ(m.indexOfKey("c"), 2);
}

TEST(OrderedMap, RemoveMovesLaterEntriesDown) {
    TStrStrMap m;
    for (const char* k : {"one", "two", "three"}) m.put(k, std::string(k) + "!");
    m.remove("one");
    EXPECT_EQ(m.keyAt(0), "two");
    EXPECT_EQ(m.keyAt(1), "three");
    // The entries moved down by one, and a lookup still using the old positions would return the
    // wrong index or value.
    EXPECT_EQ(m.indexOfKey("two"), 0);
    EXPECT_EQ(m.indexOfKey("three"), 1);
    EXPECT_EQ(m.get("three"), "three!");
    m.deleteAt(0);
    EXPECT_EQ(keysOf(m), "three");
    EXPECT_EQ(m.indexOfKey("three"), 0);
}

TEST(OrderedMap, KeysAreCaseSensitive) {
    TStrStrMap m;
    m.put("A", "x");
    EXPECT_FALSE(m.containsKey("a"));
    EXPECT_EQ(m.find("a"), nullptr);
    EXPECT_EQ(m.getDefault("a", "dflt"), "dflt");
    EXPECT_EQ(m.getDefault("A", "dflt"), "x");
}

TEST(OrderedMap, FailureMessages) {
    TStrStrMap array;
    TIntStrMap ints;
    // This map type words a missing key differently from the two above, and the expectations below
    // keep both wordings.
    TWeakStrObjMap<int> hash;
    array.put("k", "v");
    EXPECT_EQ(collectionFailureOf([&] { array.get("missing"); }), "Collection element missing: missing");
    EXPECT_EQ(collectionFailureOf([&] { array.remove("missing"); }), "Collection element missing: missing");
    EXPECT_EQ(collectionFailureOf([&] { ints.get(42); }), "Collection element missing: 42");
    EXPECT_EQ(collectionFailureOf([&] { hash.get("gone"); }), "No hash entry for gone");
    EXPECT_EQ(collectionFailureOf([&] { hash.remove("gone"); }), "No hash entry for gone");
    EXPECT_EQ(collectionFailureOf([&] { array.keyAt(5); }), "Element 5 missing (max is 0)");
    EXPECT_EQ(collectionFailureOf([&] { ints.valueAt(5); }), "Element 5 missing (list is empty)");
    EXPECT_EQ(collectionFailureOf([&] { array.mark(-1); }), "Element -1 missing (max is 0)");
    // An unknown key turns into index -1, so the message speaks of an element and does not name
    // the key.
    EXPECT_EQ(collectionFailureOf([&] { array.markKey("missing"); }), "Element -1 missing (max is 0)");
}

TEST(OrderedMap, SweepDeletesTheUnmarkedAndClearsMarks) {
    TStrIntMap m;
    for (int i = 0; i < 5; ++i) m.put("k" + std::to_string(i), i);
    // Marks can be set by position or by key. Entries 0 and 2 survive, "k2" moves to index 1, and
    // the marks are gone afterwards, so a later sweep needs fresh ones.
    m.mark(0);
    m.markKey("k2");
    EXPECT_EQ(m.sweepUnmarked(), 3);
    EXPECT_EQ(keysOf(m), "k0,k2");
    EXPECT_FALSE(m.isMarked(0));
    EXPECT_FALSE(m.isMarked(1));
    EXPECT_EQ(m.get("k2"), 2);
    EXPECT_EQ(m.indexOfKey("k2"), 1);
}

TEST(OrderedMap, EraseIfCompactsAndReindexes) {
    TStrIntMap m;
    for (const char* k : {"Inbox\\a.xml", "Talks\\b.xml", "Inbox\\c.xml", "d.xml"}) m.put(k, 1);
    // The predicate sees the whole entry, and the result is the number erased. "d.xml" moves from
    // index 3 to 1.
    EXPECT_EQ(m.eraseIf([](const auto& e) { return e.key.starts_with("Inbox\\"); }), 2);
    EXPECT_EQ(keysOf(m), "Talks\\b.xml,d.xml");
    EXPECT_EQ(m.indexOfKey("d.xml"), 1);
    EXPECT_FALSE(m.containsKey("Inbox\\c.xml"));
}

TEST(OrderedMap, OwningMapFreesWeakMapNever) {
    int freed = 0;
    {
        TStrObjMap<Counted> owning;
        owning.put("a", std::make_unique<Counted>(&freed));
        owning.put("b", std::make_unique<Counted>(&freed));
        owning.put("c", std::make_unique<Counted>(&freed));
        Counted* c = owning.get("c");
        EXPECT_EQ(c->freed, &freed);
        owning.remove("a");
        EXPECT_EQ(freed, 1);
        owning.put("b", std::make_unique<Counted>(&freed));  // replace frees the old value
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(owning.indexOfKey("b"), 0);
        owning.put("d", std::make_unique<Counted>(&freed));
        // After "a" was removed the order is b, c, d, so index 2 is "d"; clear then frees the
        // remaining two.
        owning.deleteAt(2);
        EXPECT_EQ(freed, 3);
        owning.clear();
        EXPECT_EQ(freed, 5);
        owning.put("e", std::make_unique<Counted>(&freed));
    }
    EXPECT_EQ(freed, 6);  // destruction

    // The counter is reused for the weak maps. x and y live on the stack beyond both maps, so a
    // single free by either map would show in the final check.
    freed = 0;
    Counted x(&freed), y(&freed);
    {
        TWeakStrObjMap<Counted> weak;
        weak.put("x", &x);
        weak.put("x", &y);
        weak.put("z", &x);
        weak.remove("z");
        weak.put("q", &x);
        weak.clear();
        weak.put("w", &y);
        EXPECT_EQ(weak.get("w"), &y);
    }
    TWeakIntObjMap<Counted> weakInts;
    weakInts.put(7, &x);
    weakInts.deleteAt(0);
    EXPECT_EQ(freed, 0);
}

TEST(OrderedMap, SortByPathDepthDeepestFirstThenLocaleOrder) {
    TStrIntMap m;
    // The keys go in unsorted, with folder depths of two, one and zero separators mixed.
    for (const char* k : {"b.xml", "Inbox\\z.xml", "A.xml", "é.xml", "a.xml", "Inbox\\Sub\\x.xml", "e.xml", "B.xml",
                          "f.xml", "Inbox\\a.xml"})
        m.put(k, 0);
    m.sortByPathDepth();
    // Depth decides first: two separators, then one, then none. Within a depth the order is
    // linguistic, not by bytes: "a" comes before "A", and "é" sits between "e" and "f" although
    // its first byte 0xC3 is larger than both.
    EXPECT_EQ(keysOf(m), "Inbox\\Sub\\x.xml,Inbox\\a.xml,Inbox\\z.xml,a.xml,A.xml,b.xml,B.xml,e.xml,é.xml,f.xml");
    for (int i = 0; i < m.count(); ++i) EXPECT_EQ(m.indexOfKey(m.keyAt(i)), i);
}

TEST(OrderedMap, SortsAreTotalSoOutputIsStable) {
    // Keys the collator calls equal (different normalisation of é) still
    // come out in one fixed order, whatever the insertion order.
    const std::string composed = "\xC3\xA9";     // U+00E9
    const std::string decomposed = "e\xCC\x81";  // e + U+0301
    // Trying both insertion orders shows that the result depends on the keys alone.
    for (bool composedFirst : {true, false}) {
        TStrIntMap m;
        m.put(composedFirst ? composed : decomposed, 1);
        m.put(composedFirst ? decomposed : composed, 1);
        m.sortByPathDepth();
        EXPECT_EQ(m.keyAt(0), decomposed);

        // Both values are 1, so the comparator returns 0 and the tie-break on the key has to
        // decide.
        m.sortByValue([](int a, int b) { return a - b; });
        EXPECT_EQ(m.keyAt(0), decomposed);  // equal values: byte order of keys ("e" < 0xC3)
    }
}

TEST(OrderedMap, SortByValueRenumbers) {
    TStrIntMap m;
    m.put("x", 3);
    m.put("y", 1);
    m.put("z", 2);
    // The comparator must return a negative, zero or positive number, not a bool. Comparing
    // instead of subtracting also avoids overflow for values far apart.
    m.sortByValue([](int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); });
    EXPECT_EQ(keysOf(m), "y,z,x");
    EXPECT_EQ(m.indexOfKey("x"), 2);
    // Reversing also renumbers the lookup: "y" goes from index 0 to 2.
    m.reverse();
    EXPECT_EQ(keysOf(m), "x,z,y");
    EXPECT_EQ(m.indexOfKey("y"), 2);
}

TEST(OrderedMap, StringMapHelpers) {
    struct Row {
        const char* text;
        const char* key;
        const char* value;
    };
    // The split happens at the first separator, so "a=b=c" gives "a" and "b=c". Without a
    // separator the whole text becomes the key with an empty value, and an empty key is accepted.
    for (const Row& r : {Row{"a=b", "a", "b"}, Row{"a=b=c", "a", "b=c"}, Row{"plain", "plain", ""}, Row{"=v", "", "v"},
                         Row{"k=", "k", ""}}) {
        TStrStrMap m;
        m.putSplit(r.text, "=");
        // An ASSERT, because the lines below read entry 0.
        ASSERT_EQ(m.count(), 1) << r.text;
        EXPECT_EQ(m.keyAt(0), r.key) << r.text;
        EXPECT_EQ(m.valueAt(0), r.value) << r.text;
    }
    TStrStrMap m;
    // The separator may be longer than one character; the blank after the colon is part of it and
    // does not end up in the value.
    m.putSplit("Host: example", ": ");
    EXPECT_EQ(m.get("Host"), "example");
    // Unlike putSplit, addStrings skips a text without a separator. The second "x" overwrites the
    // first and keeps its place, so the order is Host, x, y.
    m.addStrings({"x=1", "no separator", "y=2", "x=3"});
    EXPECT_EQ(keysOf(m), "Host,x,y");
    EXPECT_EQ(m.get("x"), "3");
    EXPECT_EQ(m.indexOfValue("2"), 2);
    EXPECT_TRUE(m.containsValue("example"));
    EXPECT_FALSE(m.containsValue("EXAMPLE"));
}

TEST(OrderedMap, LockIsReentrant) {
    TStrStrMap m;
    std::lock_guard outer(m);
    // The map itself serves as the lockable object. A second lock from the same thread would hang
    // if its mutex were not recursive.
    std::lock_guard inner(m);
    m.put("k", "v");
    TStrStrMap copy = m;  // a copy has its own lock
    EXPECT_TRUE(copy.try_lock());
    // Pairs with the successful try_lock; a mutex must not be destroyed while it is held.
    copy.unlock();
    EXPECT_EQ(copy.get("k"), "v");
}

TEST(OrderedMap, LooksUpByStringViewWithoutCopies) {
    TStrIntMap m;
    const std::string_view key = "Content-Length: 12";
    // The 14-character view is not followed by a terminator but by ": 12", so the map has to go by
    // the view's length, or it would store the longer text as the key.
    m.put(key.substr(0, 14), 12);
    EXPECT_TRUE(m.containsKey(key.substr(0, 14)));
    EXPECT_EQ(m.get(std::string_view("Content-Length")), 12);
    EXPECT_EQ(m.indexOfKey(std::string("Content-Length")), 0);
    EXPECT_EQ(m.find("Content-Type"), nullptr);
}
