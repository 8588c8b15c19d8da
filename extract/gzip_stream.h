// A gzip-compressed log, decompressed with ISA-L's inflate as it is read: any
// number of members one after another (as `cat a.gz b.gz` makes), and zero
// bytes after the last one (padding to a block size), as gzip itself takes
// them.
#ifndef PAGEHIT_EXTRACT_GZIP_STREAM_H
#define PAGEHIT_EXTRACT_GZIP_STREAM_H

#include "extract/byte_source.h"
#include "extract/line_counting.h"
#include "extract/log_file.h"

#include <memory>
#include <string>
#include <string_view>

struct inflate_state;

class GzipStream : public ByteSource
{
public:
  // first: what was already read from file (to tell gzip from plain text).
  GzipStream(const LogFile& file, std::string_view first);
  ~GzipStream() override;
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Throws InputError for a corrupt or truncated stream.
  std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) override;
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }

private:
  // Refills the input when it is used up; false at the end of the file.
  bool Refill();
  // After a member: true when another follows, false when only zero bytes do.
  bool NextMember();

  const LogFile& file_;
  std::string first_;
  Buffer input_;
  // Made on the first read, freed after the last: a batch of logs waiting
  // their turn takes no memory.
  std::unique_ptr<inflate_state> state_;
  bool finished_ = false;
};

#endif
