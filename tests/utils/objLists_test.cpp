/*
 * Contrasts the owning and the non-owning object list by counting destructor calls. TObjList takes
 * unique_ptr values and frees them on removal, replacement, clearing and destruction, but hands
 * ownership back through extract and popLast. TWeakObjList stores bare pointers and frees nothing.
 * The last test covers the index messages and the mark-then-sweep deletion.
 */
#include "objLists.h"

#include <gtest/gtest.h>

#include "collectionTestSupport.h"

using namespace mosaro;
using mosaro::testing::collectionFailureOf;

namespace {

// Each destruction adds one to a counter owned by the test, so that counter must outlive the
// objects.
struct Counted {
    explicit Counted(int* freed, int id = 0) : freed(freed), id(id) {}
    ~Counted() { ++*freed; }
    int* freed;
    int id;
};

}  // namespace

TEST(ObjLists, OwningListFreesExceptOnExtractAndPopLast) {
    int freed = 0;
    // Declared outside the block so that these two objects survive the list: nine are created, and
    // the final count of 7 leaves out the two held here.
    std::unique_ptr<Counted> extracted, popped;
    {
        TObjList<Counted> list;
        for (int i = 0; i < 5; ++i) list.add(std::make_unique<Counted>(&freed, i));
        list.deleteAt(0);
        EXPECT_EQ(freed, 1);
        list.remove(list.get(0));
        EXPECT_EQ(freed, 2);
        list.setAt(0, std::make_unique<Counted>(&freed, 10));
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(list.get(0)->id, 10);
        extracted = list.extract(0);
        popped = list.popLast();
        EXPECT_EQ(freed, 3);
        EXPECT_EQ(extracted->id, 10);
        EXPECT_EQ(popped->id, 4);
        EXPECT_EQ(list.count(), 1);
        list.insert(0, std::make_unique<Counted>(&freed, 20));
        list.clear();
        EXPECT_EQ(freed, 5);
        list.add(std::make_unique<Counted>(&freed, 30));
        EXPECT_EQ(list.popLast()->id, 30);  // freed by the caller's temporary
        // Popping from an empty list gives null, whereas get on an empty list throws.
        EXPECT_EQ(list.popLast(), nullptr);
        list.add(std::make_unique<Counted>(&freed, 40));
    }
    EXPECT_EQ(freed, 7);  // destruction frees the last one
}

TEST(ObjLists, WeakListNeverFrees) {
    int freed = 0;
    Counted a(&freed, 1), b(&freed, 2);
    {
        TWeakObjList<Counted> list;
        list.add(&a);
        list.setAt(1, &b);  // index = count appends
        EXPECT_EQ(list.count(), 2);
        list.setAt(0, &b);
        // The list holds &b twice at this point; remove drops one occurrence and the other stays
        // at index 0.
        list.remove(&b);
        EXPECT_EQ(list.get(0), &b);
        list.deleteAt(0);
        list.add(&a);
        list.clear();
        list.add(&b);
    }
    EXPECT_EQ(freed, 0);
}

TEST(ObjLists, IndexFailuresAndMarks) {
    int freed = 0;
    TObjList<Counted> list;
    EXPECT_EQ(collectionFailureOf([&] { list.get(5); }), "Element 5 missing (list is empty)");
    for (int i = 0; i < 5; ++i) list.add(std::make_unique<Counted>(&freed, i));
    EXPECT_EQ(collectionFailureOf([&] { list.get(5); }), "Element 5 missing (max is 4)");
    // The owning list refuses an index equal to its count, where the weak list above appends.
    EXPECT_EQ(collectionFailureOf([&] { list.setAt(5, std::make_unique<Counted>(&freed)); }),
              "Element 5 missing (max is 4)");
    Counted stranger(&freed);
    EXPECT_EQ(collectionFailureOf([&] { list.remove(&stranger); }), "Element -1 missing (max is 4)");
    // Inserting right after the last element is allowed, so the maximum reported is 5, one more
    // than for get.
    EXPECT_EQ(collectionFailureOf([&] { list.insert(7, nullptr); }), "Element 7 missing (max is 5)");

    // The object rejected by setAt was destroyed too, so the sweep is measured from the count at
    // this moment.
    const int before = freed;
    list.mark(0);
    list.mark(2);
    EXPECT_EQ(list.sweepUnmarked(), 3);
    EXPECT_EQ(freed - before, 3);
    EXPECT_EQ(list.get(0)->id, 0);
    EXPECT_EQ(list.get(1)->id, 2);
    EXPECT_FALSE(list.isMarked(0));
    EXPECT_FALSE(list.isMarked(1));

    std::vector<int> ids;
    for (Counted* c : list) ids.push_back(c->id);
    EXPECT_EQ(ids, (std::vector<int>{0, 2}));
}
