// What pagehit-extract tells on standard error once the counts are written:
// the five days and their counts, what the logs held and what of it was left
// out, and how to chart the days.
#ifndef PAGEHIT_EXTRACT_SUMMARY_H
#define PAGEHIT_EXTRACT_SUMMARY_H

#include "chart/count_record.h"
#include "extract/log_counter.h"

#include <ostream>
#include <string>
#include <vector>

// What all the logs come to, each log counted once; firstInvalid empty.
LogTally SumOfLogs(const std::vector<LogCount>& logs);

// "access.log:12: expected …, found '…'" for the first invalid line of the
// logs.
std::string FirstInvalidLine(const std::vector<LogCount>& logs);

// "2026-12-08 00:00:00 to 2026-12-22 08:03:40", and " UTC" for utc.
std::string SpanText(const LogSpan& span, bool utc);

struct Written
{
  CountRecord record;        // the days, their counts, what was counted and read
  std::string output;        // as named, "-" for standard output
  bool recordBeside = false; // the record went beside the data file
};

// What was asked for beyond what the record holds: the rules the lines were
// counted by, and how many of the paths counted most to list (--top).
struct Asked
{
  CountRules rules;
  std::size_t topPaths = 0;
};

// The summary of logs, whose sum is all, once written is.
void PrintSummary(std::ostream& out,
                  const std::vector<LogCount>& logs,
                  const LogTally& all,
                  const Written& written,
                  const Asked& asked);

#endif
