// How often each path was counted on the five days, for --top: exactly, up
// to a bound on the paths kept; past it, the least counted are forgotten,
// and how much any count may lack is known.
#ifndef PAGEHIT_EXTRACT_PATH_COUNTS_H
#define PAGEHIT_EXTRACT_PATH_COUNTS_H

#include "chart/page_hit_file.h"
#include "common/civil_date.h"
#include "extract/text_hash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The paths kept by all the counts of one run together, about 11 MiB.
inline constexpr std::size_t kPathsKept = std::size_t{ 1 } << 16;

// The counts of the latest five days on which a path was counted: those that
// end with the last day, whichever it turns out to be, are among them.
class PathCounts
{
public:
  // At most kept paths, however many are counted; a few more while merging.
  explicit PathCounts(std::size_t kept = kPathsKept) : kept_(kept) {}

  void Add(Day day, std::string_view path);
  void Merge(const PathCounts& other);

  struct Path
  {
    std::string path;
    std::uint64_t count = 0;
  };
  struct Top
  {
    std::vector<Path> paths; // most counted first, equal counts by path
    // The most that a count may lack, by the paths forgotten: 0 when exact.
    std::uint64_t shortBy = 0;
  };
  // The n paths most counted on the five days from first.
  Top Most(std::size_t n, Day first) const;

private:
  using Counts = std::array<std::uint64_t, kDayCount>; // by day, from first_

  // Makes last the last of the days counted, forgetting those before its five.
  void EndWith(Day last);
  // Forgets the less counted half of the paths.
  void Forget();

  std::size_t kept_;
  std::optional<Day> first_; // of the five days, once a path is counted
  std::unordered_map<std::string, Counts, TextHasher> counts_;
  std::uint64_t shortBy_ = 0;
  std::string key_; // the path looked up, in a buffer kept from line to line
};

#endif
