// A log that may be read at any offset (a regular file), counted by all
// threads at once, each reading units of blocks of its own.
#ifndef PAGEHIT_EXTRACT_BLOCK_COUNTING_H
#define PAGEHIT_EXTRACT_BLOCK_COUNTING_H

#include "extract/byte_source.h"
#include "extract/line_counting.h"

// source.Size() must be known. Throws what reading throws.
void CountInBlocks(ByteSource& source, LineNumbers& numbers, Counting& counting);

#endif
