/*
 * Decides how SIG reaches the index's latest version. plan_fetch() first refuses an index older
 * than SIG or than the one accepted before, then settles on no work, a delta chain or the full
 * file, with cheapest_chain() finding the chain. The plan holds copies of the index entries, so it
 * does not depend on the index afterwards.
 */
#include "mirror/fetch_plan.h"

#include <map>

#include "failure.h"

namespace zurin::mirror {
namespace {

// The cheapest chain of deltas from `from` to `to`, by bytes. Deltas only go
// forward, so one pass over the versions in ascending order settles every
// cost.
std::optional<std::vector<DeltaEntry>> cheapest_chain(const MirrorIndex& index, uint32_t from,
                                                      uint32_t to) {
  std::map<uint32_t, std::pair<uint64_t, const DeltaEntry*>> best;  // cost, last step
  best[from] = {0, nullptr};
  std::multimap<uint32_t, const DeltaEntry*> by_from;
  for (const auto& d : index.deltas) by_from.emplace(d.from, &d);
  // With deltas 1 to 2 and 2 to 3 of 10 bytes each and 1 to 3 of 30, version 3 first costs 30 and
  // drops to 20 when version 2 is visited. Versions added on the way lie ahead of the current one,
  // so the loop still reaches them.
  for (auto it = best.begin(); it != best.end(); ++it) {  // map iterators stay valid
    auto [lo, hi] = by_from.equal_range(it->first);
    for (auto d = lo; d != hi; ++d) {
      const DeltaEntry* e = d->second;
      // No delta leads back, so one that goes past the target is of no use.
      if (e->to > to) continue;
      uint64_t cost = it->second.first + e->size;
      auto found = best.find(e->to);
      if (found == best.end() || cost < found->second.first) best[e->to] = {cost, e};
    }
  }
  auto end = best.find(to);
  if (end == best.end()) return std::nullopt;
  std::vector<DeltaEntry> chain;
  for (uint32_t v = to; v != from;) {
    const DeltaEntry* e = best[v].second;
    chain.insert(chain.begin(), *e);
    v = e->from;
  }
  return chain;
}

}  // namespace

uint64_t FetchPlan::bytes() const {
  if (kind == Kind::full) return target.size;
  uint64_t n = 0;
  for (const auto& d : chain) n += d.size;
  return n;
}

FetchPlan plan_fetch(const MirrorIndex& index, const std::optional<CurrentFile>& current,
                     const std::optional<FetchState>& state) {
  const VersionEntry* latest = index.latest();
  if (!latest) cli::fail_refused("the index lists no version");
  if (current && current->version > latest->version) {
    cli::fail_refused("rollback refused: the index's latest version " +
                      version_text(latest->version) + " is older than SIG's " +
                      version_text(current->version));
  }
  // At equal versions the publishing times decide, compared as text.
  if (state && (latest->version < state->version ||
                (latest->version == state->version && index.published < state->published))) {
    cli::fail_refused("rollback refused: the index (latest " + version_text(latest->version) +
                      ", published " + index.published + ") is older than one accepted before (" +
                      version_text(state->version) + ", published " + state->published + ")");
  }
  FetchPlan plan;
  plan.target = *latest;
  if (current && current->version == latest->version && current->sha256 == latest->sha256) {
    plan.kind = FetchPlan::Kind::up_to_date;
    return plan;
  }
  plan.kind = FetchPlan::Kind::full;
  const VersionEntry* base = current ? index.find(current->version) : nullptr;
  // A delta fits only the exact bytes it was made from, so a SIG with a listed version but another
  // hash gets the full file.
  if (base && base->sha256 == current->sha256 && base->version < latest->version) {
    auto chain = cheapest_chain(index, base->version, latest->version);
    if (chain) {
      uint64_t bytes = 0;
      for (const auto& d : *chain) bytes += d.size;
      // At equal size the full file wins, as it needs no patching.
      if (bytes < latest->size) {
        plan.kind = FetchPlan::Kind::deltas;
        plan.chain = std::move(*chain);
      }
    }
  }
  return plan;
}

}  // namespace zurin::mirror
