// Logs that can only be read front to back (pipes, gzip files), counted
// several at once: one thread reads each, and the others count the blocks of
// whole lines it hands out.
#ifndef PAGEHIT_EXTRACT_STREAM_COUNTING_H
#define PAGEHIT_EXTRACT_STREAM_COUNTING_H

#include "extract/byte_source.h"
#include "extract/line_counting.h"

#include <vector>

struct StreamLog
{
  ByteSource* source;
  LineNumbers* numbers;
};

// Counts logs, given in input order. When some fail, rethrows what the first
// of them in that order threw; the logs before it are counted whole.
void CountStreams(const std::vector<StreamLog>& logs, Counting& counting);

#endif
