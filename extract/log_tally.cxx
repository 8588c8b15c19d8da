#include "extract/log_tally.h"

#include "common/quoted.h"

#include <algorithm>

void LogTally::FindDay(Day day)
{
  const auto found = std::find_if(
    days.begin(), days.end(), [day](const DayTally& entry) { return entry.day == day; });
  if (found == days.end()) {
    days.push_back({ day, {} });
  } else {
    std::iter_swap(found, days.end() - 1);
  }
}

void LogTally::AddInvalid(const LogLine& parsed,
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
                       parsed.fault == LineFault::TimeOfDay;
    found = field ? found.substr(0, parsed.shown) : found;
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
    FindDay(day.day);
    DayTally& sum = days.back();
    for (std::size_t i = 0; i < kVerdicts; ++i) {
      sum.lines[i] += day.lines[i];
    }
    sum.first = std::min(sum.first, day.first);
    sum.last = std::max(sum.last, day.last);
  }
  lines += other.lines;
  blanks += other.blanks;
  invalid += other.invalid;
  firstInvalid.insert(firstInvalid.end(), other.firstInvalid.begin(), other.firstInvalid.end());
  std::sort(firstInvalid.begin(), firstInvalid.end(), [](const auto& a, const auto& b) {
    return a.offset < b.offset;
  });
  firstInvalid.resize(std::min(firstInvalid.size(), kInvalidKept));
}

std::optional<LogSpan> LogTally::Span() const
{
  if (days.empty()) {
    return std::nullopt;
  }
  const auto [first, last] = std::minmax_element(
    days.begin(), days.end(), [](const DayTally& a, const DayTally& b) { return a.day < b.day; });
  return LogSpan{ { first->day, first->first }, { last->day, last->last } };
}
