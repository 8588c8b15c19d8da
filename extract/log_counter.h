// Counting the hits of access logs per calendar day, in parallel.
#ifndef PAGEHIT_EXTRACT_LOG_COUNTER_H
#define PAGEHIT_EXTRACT_LOG_COUNTER_H

#include "extract/access_log.h"
#include "extract/log_file.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CountOptions
{
  bool utc = false;
  bool pagesOnly = false;
  unsigned threads = 1;
};

struct InvalidLine
{
  std::string file;
  std::uint64_t line = 0; // from 1 in each file
  const char* reason = nullptr;
};

struct Tally
{
  static constexpr std::size_t kInvalidShown = 10;

  std::map<Day, std::uint64_t> hits; // counted hits per day
  bool anyValid = false;
  Day earliestValid = 0; // the earliest date of any valid line, asset or not
  std::uint64_t lines = 0;
  std::uint64_t blanks = 0;
  std::uint64_t assets = 0; // valid lines left out by pagesOnly
  std::uint64_t invalid = 0;
  std::vector<InvalidLine> firstInvalid; // in input order, at most kInvalidShown
};

// Adds the lines of the logs, in order, to tally: each a file, plain or
// gzip-compressed (told by its first bytes), or standard input for "-".
// Throws InputError for the first log that cannot be read.
void CountLogs(const std::vector<std::string>& names, const CountOptions& options, Tally& tally);

#endif
