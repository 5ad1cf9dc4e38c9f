#include "ident/candidate_set.h"

#include <cstring>
#include <limits>

#include "common/memory.h"

namespace zurin::ident {

CandidateSet::~CandidateSet() { release_storage(); }

void CandidateSet::release_storage() {
  mem_free(slots_);
  slots_ = nullptr;
  size_ = capacity_ = cursor_ = 0;
}

// With slots 2, 5, 9, index 6 gives 2 and index 10 gives 3, which is size_.
uint32_t CandidateSet::position_of(int32_t index) const {
  uint32_t low = 0, high = size_;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (slots_[mid].index < index) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

bool CandidateSet::grow() {
  constexpr uint32_t kFirstCapacity = 64;
  constexpr uint32_t kMaxCapacity = std::numeric_limits<uint32_t>::max() / sizeof(Slot);
  if (capacity_ >= kMaxCapacity) return false;
  const uint32_t wanted = capacity_ == 0                 ? kFirstCapacity
                          : capacity_ > kMaxCapacity / 2 ? kMaxCapacity
                                                         : capacity_ * 2;
  void* bigger = mem_realloc(slots_, std::size_t{wanted} * sizeof(Slot));
  if (bigger == nullptr) return false;
  slots_ = static_cast<Slot*>(bigger);
  capacity_ = wanted;
  return true;
}

bool CandidateSet::insert_in_place(int32_t index) {
  const uint32_t at = size_ == 0 || slots_[size_ - 1].index < index ? size_ : position_of(index);
  if (at < size_ && slots_[at].index == index) {
    slots_[at].removed = false;
    return true;
  }
  if (size_ == capacity_ && !grow()) return false;
  if (at < size_) std::memmove(slots_ + at + 1, slots_ + at, (size_ - at) * sizeof(Slot));
  slots_[at] = Slot{index, false};
  ++size_;
  if (cursor_ >= at) ++cursor_;  // stays on its element, or at the end
  return true;
}

namespace {
// constinit: built before any dynamic initialisation, so before any export
// can be called; its destructor runs at unload, after the last export.
constinit CandidateSet g_candidates;
}  // namespace

CandidateSet& process_candidate_set() { return g_candidates; }

}  // namespace zurin::ident
