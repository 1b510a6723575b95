/*
 * Folds one viewing interval into a sorted, disjoint list in one pass: the first entry it touches
 * absorbs it, later entries that the grown one now overlaps are marked, and the marked ones are
 * erased at the end.
 */
#include "usageEntry.h"

#include <algorithm>

namespace mosaro {

namespace {

void mergeInto(TInterval& a, const TInterval& b) {
    a.start = std::min(a.start, b.start);
    a.end = std::max(a.end, b.end);
    a.time = std::min(a.time, b.time);
    a.total += b.total;
}

}  // namespace

void mergeInterval(std::vector<TInterval>& list, double start, double end, std::int64_t time) {
    if (start > end) start = end;
    const TInterval added{false, start, end, time, end - start};
    bool found = false;
    std::size_t target = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!found) {
            if (list[i].end < added.start) continue;
            if (list[i].start > added.end) {
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), added);
                target = i;
                found = true;
                continue;
            }
            // With 0-10 and 20-30 listed, a report of 5-25 grows the first to 0-25 (total 10 +
            // 20), then takes in the second: 0-30, total 40.
            mergeInto(list[i], added);
            target = i;
            found = true;
            continue;
        }
        if (list[i].start >= list[target].end) break;
        if (list[i].end > list[target].end) mergeInto(list[target], list[i]);
        list[i].deleted = true;
    }
    if (!found) list.push_back(added);
    // Erased after the loop, so i and target stay valid indexes while it runs.
    std::erase_if(list, [](const TInterval& t) { return t.deleted; });
}

}  // namespace mosaro
