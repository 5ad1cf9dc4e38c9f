// CandidateSet: the ordered set of version rule indices that identification
// from version information narrows down to its answer, with its one cursor.
//
// There is one set per process (process_candidate_set()), and every
// operation on it is made with the engine lock held; the type itself takes
// no lock. It is constant-initialised, so it exists before any export can
// run, and it frees its storage when the library is unloaded.
//
// Layout: a sorted array of slots. A removed element keeps its slot, marked
// removed, until the next clear(), so remove() is a binary search and a mark
// rather than a shift of everything after it; first() and next() step over
// removed slots. The storage is kept across clear() calls, so a rule phase
// allocates only when it needs more room than any phase before it.
#pragma once

#include <cstdint>
#include <optional>

namespace zurin::ident {

class CandidateSet {
 public:
  constexpr CandidateSet() = default;
  ~CandidateSet();
  CandidateSet(const CandidateSet&) = delete;
  CandidateSet& operator=(const CandidateSet&) = delete;

  // The operations are inline: a rule phase makes a few of them per
  // candidate, all under the engine lock, so a call each would be most of
  // the time the lock is held.

  // Removes every element; the cursor is at the end.
  void clear() { size_ = cursor_ = 0; }

  // Adds `index` unless it is present. False when memory for the
  // element cannot be had; the set is then unchanged.
  [[nodiscard]] bool insert(int32_t index) {
    // Candidates arrive in ascending order, so the common case appends.
    if ((size_ == 0 || slots_[size_ - 1].index < index) && size_ < capacity_) {
      slots_[size_] = Slot{index, false};
      if (cursor_ == size_) ++cursor_;  // at the end it stays at the end
      ++size_;
      return true;
    }
    return insert_in_place(index);
  }

  // Takes `index` out if present and leaves the cursor on the element that
  // followed it, or at the end; if absent, changes nothing. Delivers the
  // element the cursor then stands on, nothing at the end.
  std::optional<int32_t> remove(int32_t index) {
    // The elimination walk removes the element under the cursor: no search.
    const bool at_cursor_element = cursor_ < size_ && slots_[cursor_].index == index;
    const uint32_t at = at_cursor_element ? cursor_ : position_of(index);
    if (at < size_ && slots_[at].index == index && !slots_[at].removed) {
      slots_[at].removed = true;
      cursor_ = live_from(at + 1);
    }
    return at_cursor();
  }

  // Puts the cursor on the smallest element and delivers it; nothing when
  // the set is empty.
  std::optional<int32_t> first() {
    cursor_ = live_from(0);
    return at_cursor();
  }

  // Moves the cursor to the following element and delivers it; at the end,
  // leaves the cursor there and delivers nothing.
  std::optional<int32_t> next() {
    if (cursor_ < size_) cursor_ = live_from(cursor_ + 1);
    return at_cursor();
  }

  // Frees the storage (the set becomes empty). Used at unload, and by tests
  // that need the next insert to allocate.
  void release_storage();

 private:
  struct Slot {
    int32_t index;
    bool removed;
  };

  // The first slot at or after `from` that is not removed, or size_.
  uint32_t live_from(uint32_t from) const {
    while (from < size_ && slots_[from].removed) ++from;
    return from;
  }
  std::optional<int32_t> at_cursor() const {
    if (cursor_ == size_) return std::nullopt;
    return slots_[cursor_].index;
  }
  // The slot holding `index`, or the position where it would go.
  uint32_t position_of(int32_t index) const;
  // insert() when it does not simply append into free room.
  bool insert_in_place(int32_t index);
  bool grow();

  Slot* slots_ = nullptr;
  uint32_t size_ = 0;  // slots in use, removed ones included
  uint32_t capacity_ = 0;
  uint32_t cursor_ = 0;  // a live slot, or size_ for the end
};

// The process-wide set. Only with engine::engine_lock() held.
CandidateSet& process_candidate_set();

}  // namespace zurin::ident
