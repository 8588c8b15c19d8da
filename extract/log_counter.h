// Counting the lines of access logs, on many threads: each log is cut into
// blocks of whole lines (a regular file by all threads at once, a stream by
// one that hands its blocks to the others); each thread counts blocks into a
// tally of its own, and the tallies of a log are summed.
#ifndef PAGEHIT_EXTRACT_LOG_COUNTER_H
#define PAGEHIT_EXTRACT_LOG_COUNTER_H

#include "extract/log_tally.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A longer line is one invalid line, "line too long". Real lines, even with
// long query strings, stay far below it; it bounds what one line may hold in
// memory. A run of NUL bytes at the start of a line (the hole that logrotate's
// copytruncate leaves) does not count: it is skipped.
constexpr std::size_t kMaxLineLength = std::size_t{ 4 } << 20;

struct CountOptions
{
  ParseOptions parse;
  unsigned threads = 1;
  // Logs are read in blocks of this size: 64 KiB stays in a core's cache
  // between being read and being counted. Tests make it a few bytes, to put
  // line starts, line ends and CRLFs on the boundaries of blocks.
  std::size_t blockSize = std::size_t{ 64 } << 10;
};

// How many CPUs this process may run on: its affinity, as taskset sets it.
unsigned UsableCpus();

struct LogCount
{
  std::string name;
  LogTally tally; // its invalid lines numbered from 1 in the log
  // The log whose lines it holds once inflated, which is counted in its
  // place: the same file named again, an earlier log of the same bytes, or
  // (inside) a longer log that starts with all its bytes, as a log that grew
  // does with an older copy of itself. Its tally is then empty. (The same
  // file named again names the first log of that file, which may in turn
  // repeat another.)
  std::optional<std::size_t> sameAs;
  bool inside = false;
};

// Counts the logs, each a file, plain or gzip-compressed, or standard input
// for "-"; the result is in their order. A log that repeats an earlier one,
// or that a longer one holds at its start, is counted once; an empty one is
// no repeat. Logs are compared by their bytes, read again where their length
// and first bytes agree; standard input and pipes, which cannot be read
// again, are not compared. When some cannot be read, or a regular file
// becomes shorter while it is read, throws the InputError of the first of
// them in that order. When too many files are open to open another log, it
// waits until one of those open is counted.
std::vector<LogCount> CountLogs(const std::vector<std::string>& names, const CountOptions& options);

#endif
