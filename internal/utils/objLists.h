#pragma once
// Ordered lists of objects. TObjList owns its objects (freed on deleteAt,
// remove, clear, setAt and destruction; never on extract or popLast);
// TWeakObjList never frees them, and its objects must outlive their place
// in the list. Each slot carries a mark flag for mark-and-sweep refreshes.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "collectionBase.h"

namespace mosaro {

template <class T, bool Owning>
class BasicObjList : public ContainerLock {
public:
    using Pointer = std::conditional_t<Owning, std::unique_ptr<T>, T*>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T*;
        const_iterator() = default;
        T* operator*() const { return raw(it_->object); }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++it_;
            return old;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        friend class BasicObjList;
        using Base = typename std::vector<typename BasicObjList::Slot>::const_iterator;
        explicit const_iterator(Base it) : it_(it) {}
        Base it_{};
    };

    int count() const { return static_cast<int>(slots_.size()); }
    bool isEmpty() const { return slots_.empty(); }
    const_iterator begin() const { return const_iterator(slots_.begin()); }
    const_iterator end() const { return const_iterator(slots_.end()); }

    T* add(Pointer object) {
        slots_.push_back(Slot{std::move(object), false});
        return raw(slots_.back().object);
    }
    T* addObject(Pointer object) { return add(std::move(object)); }
    // index 0..count; later objects move up.
    void insert(int index, Pointer object) {
        checkCollectionIndex(index, slots_.size() + 1);
        slots_.insert(slots_.begin() + index, Slot{std::move(object), false});
    }
    T* get(int index) const { return raw(slotAt(index).object); }
    T* operator[](int index) const { return get(index); }
    // Replaces the object at an existing index (the owning list frees the
    // old one); a weak list also takes index = count and appends.
    void setAt(int index, Pointer object) {
        if constexpr (!Owning) {
            if (index == count()) {
                add(object);
                return;
            }
        }
        slotAt(index).object = std::move(object);
    }
    // By identity; -1 when absent.
    int indexOf(const T* object) const {
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (raw(slots_[i].object) == object) return static_cast<int>(i);
        return -1;
    }
    // deleteAt(indexOf(object)): an absent object fails as index -1.
    void remove(const T* object) { deleteAt(indexOf(object)); }
    void deleteAt(int index) {
        checkCollectionIndex(index, slots_.size());
        slots_.erase(slots_.begin() + index);
    }
    // Removes without freeing and hands the object back.
    Pointer extract(int index) {
        Pointer object = std::move(slotAt(index).object);
        slots_.erase(slots_.begin() + index);
        return object;
    }
    // extract of the last object; null when the list is empty.
    Pointer popLast() {
        if (slots_.empty()) return Pointer();
        return extract(count() - 1);
    }
    void clear() { slots_.clear(); }
    void reverse() { std::reverse(slots_.begin(), slots_.end()); }

    void mark(int index) { slotAt(index).marked = true; }
    void unmark(int index) { slotAt(index).marked = false; }
    bool isMarked(int index) const { return slotAt(index).marked; }
    void clearMarks() {
        for (Slot& s : slots_) s.marked = false;
    }
    // Deletes every unmarked object, clears the survivors' marks and returns
    // the number deleted.
    int sweepUnmarked() {
        auto keep = std::stable_partition(slots_.begin(), slots_.end(), [](const Slot& s) { return s.marked; });
        const int deleted = static_cast<int>(slots_.end() - keep);
        slots_.erase(keep, slots_.end());
        clearMarks();
        return deleted;
    }

private:
    struct Slot {
        Pointer object;
        bool marked = false;
    };

    static T* raw(const Pointer& p) {
        if constexpr (Owning) {
            return p.get();
        } else {
            return p;
        }
    }
    Slot& slotAt(int index) {
        checkCollectionIndex(index, slots_.size());
        return slots_[static_cast<std::size_t>(index)];
    }
    const Slot& slotAt(int index) const { return const_cast<BasicObjList*>(this)->slotAt(index); }

    std::vector<Slot> slots_;
};

template <class T>
using TObjList = BasicObjList<T, true>;
template <class T>
using TWeakObjList = BasicObjList<T, false>;

}  // namespace mosaro
