#include "extract/path_counts.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr Day kDays = static_cast<Day>(kDayCount);

template<typename Counts>
std::uint64_t Total(const Counts& counts)
{
  return std::accumulate(counts.begin(), counts.end(), std::uint64_t{ 0 });
}

} // namespace

void PathCounts::Add(Day day, std::string_view path)
{
  if (!first_ || day >= *first_ + kDays) {
    EndWith(day);
  } else if (day < *first_) {
    return;
  }
  key_.assign(path);
  const auto [entry, added] = counts_.try_emplace(key_);
  ++entry->second[static_cast<std::size_t>(day - *first_)];
  if (added && counts_.size() > kept_) {
    Forget();
  }
}

void PathCounts::EndWith(Day last)
{
  const Day first = last - (kDays - 1);
  if (first_) {
    const auto shift = static_cast<std::size_t>(std::min<Day>(first - *first_, kDays));
    for (auto entry = counts_.begin(); entry != counts_.end();) {
      Counts& counts = entry->second;
      std::copy(counts.begin() + static_cast<std::ptrdiff_t>(shift), counts.end(), counts.begin());
      std::fill(counts.end() - static_cast<std::ptrdiff_t>(shift), counts.end(), 0);
      entry = Total(counts) == 0 ? counts_.erase(entry) : std::next(entry);
    }
  }
  first_ = first;
}

// A path forgotten that is counted again starts from 0: its count lacks at
// most what it had, which is at most the count of the most counted path
// forgotten, plus what it may have lacked before.
void PathCounts::Forget()
{
  std::vector<std::pair<std::uint64_t, decltype(counts_)::iterator>> totals;
  totals.reserve(counts_.size());
  for (auto entry = counts_.begin(); entry != counts_.end(); ++entry) {
    totals.emplace_back(Total(entry->second), entry);
  }
  const auto kept = totals.begin() + static_cast<std::ptrdiff_t>(kept_ / 2);
  std::nth_element(totals.begin(), kept, totals.end(), [](const auto& a, const auto& b) {
    return a.first > b.first;
  });
  shortBy_ += kept->first;
  for (auto path = kept; path != totals.end(); ++path) {
    counts_.erase(path->second);
  }
}

void PathCounts::Merge(const PathCounts& other)
{
  shortBy_ += other.shortBy_;
  if (!other.first_) {
    return;
  }
  if (!first_ || *other.first_ > *first_) {
    EndWith(*other.first_ + kDays - 1);
  }
  for (const auto& [path, counts] : other.counts_) {
    Counts* sum = nullptr;
    for (Day day = std::max(*first_, *other.first_); day < *other.first_ + kDays; ++day) {
      const std::uint64_t count = counts[static_cast<std::size_t>(day - *other.first_)];
      if (count > 0) {
        sum = sum != nullptr ? sum : &counts_[path];
        (*sum)[static_cast<std::size_t>(day - *first_)] += count;
      }
    }
  }
  if (counts_.size() > kept_) {
    Forget();
  }
}

PathCounts::Top PathCounts::Most(std::size_t n, Day first) const
{
  Top top;
  top.shortBy = shortBy_;
  for (const auto& [path, counts] : counts_) {
    std::uint64_t count = 0;
    // The counts hold no day after the five: the five end with the last day of
    // the logs, or the parser counted the paths of the five alone.
    for (Day day = std::max(first, *first_); day < *first_ + kDays; ++day) {
      count += counts[static_cast<std::size_t>(day - *first_)];
    }
    if (count > 0) {
      top.paths.push_back({ path, count });
    }
  }
  const auto most = top.paths.begin() + static_cast<std::ptrdiff_t>(std::min(n, top.paths.size()));
  std::partial_sort(top.paths.begin(), most, top.paths.end(), [](const Path& a, const Path& b) {
    return a.count != b.count ? a.count > b.count : a.path < b.path;
  });
  top.paths.erase(most, top.paths.end());
  return top;
}
