#pragma once
// Maps that iterate in insertion order: one template for the system's array
// maps (small, string or integer keys) and hash maps (string keys, object
// values). Keys compare exactly (case matters). `put` of an existing key
// replaces the value in place; `remove` moves every later entry down one
// position. Each entry carries a mark flag for mark-and-sweep refreshes.
//
// Value kinds: plain values (std::string, int32_t, int64_t, ...), owning
// object values (std::unique_ptr<T>: freed on remove, clear, replace and
// destruction) and weak object values (T*: never freed; the objects must
// outlive their entries in the map).
#include <algorithm>
#include <functional>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collectionBase.h"
#include "exceptions.h"
#include "jqFormat.h"

namespace mosaro {

// Array and hash maps behave alike; they differ in the missing-key message.
enum class MapKind { Array, Hash };

// Depth sort order of package keys: more "\" first, then the locale-aware
// case-sensitive order, then byte order (so the order never varies between
// runs). Returns <0, 0 or >0.
int comparePathKeys(const std::string& a, const std::string& b);

namespace detail {

template <class V>
struct MapValue {
    using View = const V&;  // what get/valueAt give
    using Copy = V;         // what getDefault gives
    static const V& view(const V& v) { return v; }
};

template <class T, class D>
struct MapValue<std::unique_ptr<T, D>> {
    using View = T*;
    using Copy = T*;
    static T* view(const std::unique_ptr<T, D>& v) { return v.get(); }
};

template <class T>
struct MapValue<T*> {
    using View = T*;
    using Copy = T*;
    static T* view(T* v) { return v; }
};

// String keys are looked up by std::string_view without a copy.
struct StringKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class K>
struct MapKey {
    using Arg = const K&;
    using Hash = std::hash<K>;
    using Equal = std::equal_to<K>;
};

template <>
struct MapKey<std::string> {
    using Arg = std::string_view;
    using Hash = StringKeyHash;
    using Equal = std::equal_to<>;
};

inline std::string keyText(std::string_view key) { return std::string(key); }
template <class K>
requires std::is_integral_v<K> std::string keyText(K key) { return std::to_string(key); }

template <class K>
int compareKeys(const K& a, const K& b) {
    if constexpr (std::is_same_v<K, std::string>) {
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    } else {
        return a < b ? -1 : (b < a ? 1 : 0);
    }
}

}  // namespace detail

template <class K, class V, MapKind Kind = MapKind::Array>
class OrderedMap : public ContainerLock {
public:
    struct Entry {
        K key;
        V value;
        bool marked = false;
    };
    using View = typename detail::MapValue<V>::View;
    using Copy = typename detail::MapValue<V>::Copy;
    using KeyArg = typename detail::MapKey<K>::Arg;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    int count() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    // Replaces the value of an existing key in place, else appends.
    View put(KeyArg key, V value) {
        if (auto it = index_.find(key); it != index_.end()) {
            Entry& e = entries_[it->second];
            e.value = std::move(value);
            return detail::MapValue<V>::view(e.value);
        }
        entries_.push_back(Entry{K(key), std::move(value), false});
        index_.emplace(entries_.back().key, entries_.size() - 1);
        return detail::MapValue<V>::view(entries_.back().value);
    }

    View get(KeyArg key) const { return detail::MapValue<V>::view(entries_[positionOf(key)].value); }

    Copy getDefault(KeyArg key, Copy defaultValue) const {
        const Entry* e = find(key);
        return e ? Copy(detail::MapValue<V>::view(e->value)) : defaultValue;
    }

    Entry* find(KeyArg key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second];
    }
    const Entry* find(KeyArg key) const { return const_cast<OrderedMap*>(this)->find(key); }

    bool containsKey(KeyArg key) const { return index_.contains(key); }
    int indexOfKey(KeyArg key) const {
        auto it = index_.find(key);
        return it == index_.end() ? -1 : static_cast<int>(it->second);
    }

    void remove(KeyArg key) { eraseAt(positionOf(key)); }
    void deleteAt(int index) {
        checkCollectionIndex(index, entries_.size());
        eraseAt(static_cast<std::size_t>(index));
    }

    const K& keyAt(int index) const { return entryAt(index).key; }
    View valueAt(int index) const { return detail::MapValue<V>::view(entryAt(index).value); }
    Entry& entryAt(int index) {
        checkCollectionIndex(index, entries_.size());
        return entries_[static_cast<std::size_t>(index)];
    }
    const Entry& entryAt(int index) const { return const_cast<OrderedMap*>(this)->entryAt(index); }

    // Marks for mark-and-sweep. markKey of an absent key fails as index -1.
    void markKey(KeyArg key) { entryAt(indexOfKey(key)).marked = true; }
    void mark(int index) { entryAt(index).marked = true; }
    void unmark(int index) { entryAt(index).marked = false; }
    bool isMarked(int index) const { return entryAt(index).marked; }
    void clearMarks() {
        for (Entry& e : entries_) e.marked = false;
    }
    // Deletes every unmarked entry and clears the survivors' marks; returns
    // the number deleted.
    int sweepUnmarked() {
        int deleted = eraseIf([](const Entry& e) { return !e.marked; });
        clearMarks();
        return deleted;
    }

    // Removes every entry the predicate selects in one pass; returns how many.
    template <class Pred>
    int eraseIf(Pred pred) {
        auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) { return !pred(e); });
        const int erased = static_cast<int>(entries_.end() - keep);
        entries_.erase(keep, entries_.end());
        if (erased) rebuildIndex();
        return erased;
    }

    void reverse() {
        std::reverse(entries_.begin(), entries_.end());
        rebuildIndex();
    }

    // Sorts by compare(value a, value b) (<0, 0, >0); equal values keep key order.
    template <class Compare>
    void sortByValue(Compare compare) {
        sortEntries([&](const Entry& a, const Entry& b) {
            int c = compare(detail::MapValue<V>::view(a.value), detail::MapValue<V>::view(b.value));
            return c != 0 ? c : detail::compareKeys(a.key, b.key);
        });
    }

    // Keys with more "\" first; equal depths in the locale-aware order.
    void sortByPathDepth() requires std::is_same_v<K, std::string> {
        sortEntries([](const Entry& a, const Entry& b) { return comparePathKeys(a.key, b.key); });
    }

    // String-valued maps.
    int indexOfValue(const V& value) const requires std::is_same_v<V, std::string> {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].value == value) return static_cast<int>(i);
        return -1;
    }
    bool containsValue(const V& value) const requires std::is_same_v<V, std::string> {
        return indexOfValue(value) >= 0;
    }
    // put(part before the first separator, part after it), or put(text, "").
    void putSplit(std::string_view text, std::string_view separator) requires(
        std::is_same_v<K, std::string>&& std::is_same_v<V, std::string>) {
        const auto at = separator.empty() ? std::string_view::npos : text.find(separator);
        if (at == std::string_view::npos) {
            put(text, std::string());
        } else {
            put(text.substr(0, at), std::string(text.substr(at + separator.size())));
        }
    }
    // put(name, value) for every "name=value" line; other lines are skipped.
    void addStrings(const std::vector<std::string>& lines) requires(
        std::is_same_v<K, std::string>&& std::is_same_v<V, std::string>) {
        for (const std::string& line : lines)
            if (line.find('=') != std::string::npos) putSplit(line, "=");
    }

private:
    std::size_t positionOf(KeyArg key) const {
        auto it = index_.find(key);
        if (it == index_.end()) {
            if constexpr (Kind == MapKind::Hash) {
                throw CollectionElementMissingException("No hash entry for %s", detail::keyText(key));
            } else {
                throw CollectionElementMissingException::CreateForKey(detail::keyText(key));
            }
        }
        return it->second;
    }

    void eraseAt(std::size_t pos) {
        index_.erase(entries_[pos].key);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
        for (std::size_t i = pos; i < entries_.size(); ++i) index_[entries_[i].key] = i;
    }

    void rebuildIndex() {
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
    }

    // compare3 gives a total order (<0, 0, >0).
    template <class Compare3>
    void sortEntries(Compare3 compare3) {
        std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) { return compare3(a, b) < 0; });
        rebuildIndex();
    }

    std::vector<Entry> entries_;
    std::unordered_map<K, std::size_t, typename detail::MapKey<K>::Hash, typename detail::MapKey<K>::Equal> index_;
};

// The system's names.
using TStrStrArrayMap = OrderedMap<std::string, std::string>;
using TStrIntArrayMap = OrderedMap<std::string, std::int32_t>;
using TStrInt64ArrayMap = OrderedMap<std::string, std::int64_t>;
using TIntStrArrayMap = OrderedMap<std::int32_t, std::string>;
template <class T>
using TWeakIntObjArrayMap = OrderedMap<std::int32_t, T*>;
template <class T>
using TStrObjHashmap = OrderedMap<std::string, std::unique_ptr<T>, MapKind::Hash>;
template <class T>
using TWeakStrObjHashmap = OrderedMap<std::string, T*, MapKind::Hash>;

using TStrStrMap = TStrStrArrayMap;
using TStrIntMap = TStrIntArrayMap;
using TStrInt64Map = TStrInt64ArrayMap;
using TIntStrMap = TIntStrArrayMap;
template <class T>
using TWeakIntObjMap = TWeakIntObjArrayMap<T>;
template <class T>
using TStrObjMap = TStrObjHashmap<T>;
template <class T>
using TWeakStrObjMap = TWeakStrObjHashmap<T>;

}  // namespace mosaro
