#include "extract/log_tally.h"

#include <algorithm>

void LogTally::AddValid(Day day)
{
  if (!anyValid || day < earliestValid) {
    earliestValid = day;
    anyValid = true;
  }
}

void LogTally::AddHits(Day day, std::uint64_t count)
{
  if (hits.empty() || hits.back().first != day) {
    const auto found = std::find_if(
      hits.begin(), hits.end(), [day](const auto& entry) { return entry.first == day; });
    if (found == hits.end()) {
      hits.emplace_back(day, 0);
    } else {
      std::iter_swap(found, hits.end() - 1);
    }
  }
  hits.back().second += count;
}

void LogTally::AddInvalid(const InvalidLine& line)
{
  ++invalid;
  if (firstInvalid.size() < kInvalidKept) {
    firstInvalid.push_back(line);
  }
}

void LogTally::Merge(const LogTally& other)
{
  for (const auto& [day, count] : other.hits) {
    AddHits(day, count);
  }
  if (other.anyValid) {
    AddValid(other.earliestValid);
  }
  lines += other.lines;
  blanks += other.blanks;
  assets += other.assets;
  invalid += other.invalid;
  firstInvalid.insert(firstInvalid.end(), other.firstInvalid.begin(), other.firstInvalid.end());
  std::sort(firstInvalid.begin(), firstInvalid.end(), [](const auto& a, const auto& b) {
    return a.offset < b.offset;
  });
  firstInvalid.resize(std::min(firstInvalid.size(), kInvalidKept));
}
