// The rule indices that one call selects as candidates, in ascending order.
//
// Selection reads only the version rule table, which does not change while a
// database is loaded, so each call selects into a list of its own before it
// takes the engine lock; the rule phase then fills the process-wide
// CandidateSet from the list. A call with few candidates keeps them in the
// list itself; more go to a buffer from the allocator, released with the list.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/memory.h"

namespace zurin::ident {

class CandidateList {
 public:
  CandidateList() = default;
  ~CandidateList() {
    if (items_ != inline_items_) mem_free(items_);
  }
  CandidateList(const CandidateList&) = delete;
  CandidateList& operator=(const CandidateList&) = delete;

  // False when memory for the element cannot be had; the list is then
  // unchanged.
  [[nodiscard]] bool push_back(int32_t index) {
    if (size_ == capacity_ && !grow()) return false;
    items_[size_++] = index;
    return true;
  }

  const int32_t* begin() const { return items_; }
  const int32_t* end() const { return items_ + size_; }

 private:
  static constexpr uint32_t kInlineCapacity = 64;

  bool grow() {
    // Rule indices fit in int32_t, so the doubling cannot pass 2^31 entries
    // before the table runs out of rules.
    const uint32_t wanted = capacity_ * 2;
    auto* bigger = static_cast<int32_t*>(mem_alloc(std::size_t{wanted} * sizeof(int32_t)));
    if (bigger == nullptr) return false;
    std::memcpy(bigger, items_, std::size_t{size_} * sizeof(int32_t));
    if (items_ != inline_items_) mem_free(items_);
    items_ = bigger;
    capacity_ = wanted;
    return true;
  }

  int32_t inline_items_[kInlineCapacity];
  int32_t* items_ = inline_items_;
  uint32_t size_ = 0;
  uint32_t capacity_ = kInlineCapacity;
};

}  // namespace zurin::ident
