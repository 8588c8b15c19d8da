/*
 * Serves the bytes already taken from the input first, then reads on from it, so the offset asked
 * for plays no part.
 */
#include "extract/pipe_stream.h"

#include <algorithm>

PipeStream::PipeStream(const LogFile& file, std::string_view first) : file_(file), first_(first) {}

std::size_t PipeStream::ReadAt(char* into, std::size_t size, std::uint64_t /*offset*/)
{
  const std::size_t early = std::min(size, first_.size() - used_);
  std::copy_n(first_.data() + used_, early, into);
  used_ += early;
  return early + (early < size ? file_.Read(into + early, size - early) : 0);
}
