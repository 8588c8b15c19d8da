// A stream of plain text: a pipe, a terminal or any other input that can only
// be read front to back.
#ifndef PAGEHIT_EXTRACT_PIPE_STREAM_H
#define PAGEHIT_EXTRACT_PIPE_STREAM_H

#include "extract/byte_source.h"
#include "extract/log_file.h"

#include <string>
#include <string_view>

class PipeStream : public ByteSource
{
public:
  // first: what was already read from file (to tell gzip from plain text).
  PipeStream(const LogFile& file, std::string_view first);

  std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }

private:
  const LogFile& file_;
  std::string first_;
  std::size_t used_ = 0;
};

#endif
