/*
 * Adds up what the lines of a log come to, and merges tallies made apart. The days' tallies stand
 * in a plain vector, and a hash table beside it holds their indices, so the two must change
 * together. Sites are few enough to be searched one by one, with the last one found tried first.
 * Merging sums the counts, widens each day's times and keeps the earliest invalid lines.
 */
#include "extract/log_tally.h"

#include "common/quoted.h"

#include <algorithm>
#include <utility>

void DayTally::CountExcluded(std::size_t rule)
{
  // Rule 2 on an empty vector makes it { 0, 0, 1 }.
  if (excluded.size() <= rule) {
    excluded.resize(rule + 1);
  }
  ++excluded[rule];
}

// The slot that holds day, or the free one where it goes.
std::size_t LogTally::SlotOf(Day day) const
{
  // Works only for a table that is not empty: callers see to that. The probe below ends because at
  // least half of the slots are free.
  const std::size_t mask = daySlots_.size() - 1;
  const std::uint32_t hash = static_cast<std::uint32_t>(day) * 0x9E3779B1U;
  std::size_t slot = hash & mask;
  while (daySlots_[slot].index != DaySlot::kFree && daySlots_[slot].day != day) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

std::size_t LogTally::FindOrAddDay(Day day)
{
  // Grown before the lookup, as a rebuild moves the slots: 16 slots hold 8 days, and with those
  // in, 2 * 9 > 16 makes it 32.
  if (2 * (days.size() + 1) > daySlots_.size()) {
    daySlots_.assign(std::max<std::size_t>(16, 2 * daySlots_.size()), {});
    for (std::size_t index = 0; index < days.size(); ++index) {
      daySlots_[SlotOf(days[index].day)] = { days[index].day, static_cast<std::uint32_t>(index) };
    }
  }
  DaySlot& slot = daySlots_[SlotOf(day)];
  if (slot.index == DaySlot::kFree) {
    slot = { day, static_cast<std::uint32_t>(days.size()) };
    // This may move the tallies, so a reference into days from before the call must not be used
    // after it.
    days.push_back({ day, {}, {} });
  }
  return slot.index;
}

const DayTally* LogTally::Find(Day day) const
{
  if (daySlots_.empty()) {
    return nullptr;
  }
  const DaySlot& slot = daySlots_[SlotOf(day)];
  return slot.index == DaySlot::kFree ? nullptr : &days[slot.index];
}

void LogTally::AddSite(std::string_view site, std::uint64_t count)
{
  if (currentSite_ >= sites.size() || sites[currentSite_].site != site) {
    const auto found = std::find_if(
      sites.begin(), sites.end(), [&](const SiteLines& kept) { return kept.site == site; });
    // With all places taken, a new site adds to the rest only, and currentSite_ stays on a kept
    // one.
    if (found == sites.end() && sites.size() == kSitesKept) {
      otherSites += count;
      return;
    }
    // For a new site this is the index that push_back is about to fill.
    currentSite_ = static_cast<std::size_t>(found - sites.begin());
    if (found == sites.end()) {
      sites.push_back({ std::string(site), 0 });
    }
  }
  sites[currentSite_].lines += count;
}

void LogTally::AddSiteAndPath(std::string_view site, Day day, std::string_view path)
{
  if (!site.empty()) {
    AddSite(site, 1);
  }
  if (!path.empty()) {
    paths.Add(day, path);
  }
}

void LogTally::AddInvalid(LogLine parsed,
                          std::string_view text,
                          std::uint64_t offset,
                          std::uint64_t unit)
{
  ++invalid;
  if (firstInvalid.size() < kInvalidKept) {
    // A field of the timestamp whole; what else was found in its first bytes.
    std::string_view found = text.substr(std::min<std::size_t>(parsed.at, text.size()));
    const bool field = parsed.fault == LineFault::MonthName ||
                       parsed.fault == LineFault::DayOfMonth ||
                       parsed.fault == LineFault::TimeOfDay || parsed.fault == LineFault::Year;
    found = field ? found.substr(0, parsed.shown) : found;
    // Add raises lines only after this call, hence the 1 added.
    firstInvalid.push_back(
      { offset,
        lines + 1,
        unit,
        parsed.fault,
        parsed.fault == LineFault::TooLong ? "" : Quoted(found, parsed.shown) });
  }
}

void LogTally::Merge(const LogTally& other)
{
  for (const DayTally& day : other.days) {
    DayTally& sum = days[FindOrAddDay(day.day)];
    for (std::size_t i = 0; i < kBuiltInVerdicts; ++i) {
      sum.lines[i] += day.lines[i];
    }
    sum.excluded.resize(std::max(sum.excluded.size(), day.excluded.size()));
    for (std::size_t rule = 0; rule < day.excluded.size(); ++rule) {
      sum.excluded[rule] += day.excluded[rule];
    }
    sum.Extend(day.first, day.firstOffset);
    sum.Extend(day.last, day.lastOffset);
  }
  for (const SiteLines& site : other.sites) {
    AddSite(site.site, site.lines);
  }
  otherSites += other.otherSites;
  paths.Merge(other.paths);
  lines += other.lines;
  blanks += other.blanks;
  invalid += other.invalid;
  // Each list holds the first ten of its own tally, so the first ten of both are among these
  // twenty at most.
  firstInvalid.insert(firstInvalid.end(), other.firstInvalid.begin(), other.firstInvalid.end());
  std::sort(firstInvalid.begin(), firstInvalid.end(), [](const auto& a, const auto& b) {
    return a.offset < b.offset;
  });
  firstInvalid.resize(std::min(firstInvalid.size(), kInvalidKept));
}

void LogTally::Merge(LogTally&& other)
{
  if (lines == 0) {
    *this = std::move(other);
  } else {
    // A named other is an lvalue, so this calls the copying overload, not itself.
    Merge(other);
  }
}

std::optional<LogSpan> LogTally::Span() const
{
  if (days.empty()) {
    return std::nullopt;
  }
  // Days are in no order of date, so all are looked through.
  const auto [first, last] = std::minmax_element(
    days.begin(), days.end(), [](const DayTally& a, const DayTally& b) { return a.day < b.day; });
  return LogSpan{
    { first->day, first->first }, { last->day, last->last }, first->firstOffset, last->lastOffset
  };
}
