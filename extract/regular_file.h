// A regular file as a log that may be read at any offset: a named file, or
// standard input open on one, from its current position.
#ifndef PAGEHIT_EXTRACT_REGULAR_FILE_H
#define PAGEHIT_EXTRACT_REGULAR_FILE_H

#include "extract/byte_source.h"
#include "extract/log_file.h"

class RegularFile : public ByteSource
{
public:
  // The bytes of file from start to end.
  RegularFile(const LogFile& file, std::uint64_t start, std::uint64_t end);

  std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return end_ - start_; }

private:
  const LogFile& file_;
  std::uint64_t start_;
  std::uint64_t end_;
};

#endif
