// Where the bytes of one log come from: a regular file, read in blocks by many
// threads at once, or a stream (a pipe, a decompressed gzip file), read front
// to back by one thread. Cutting the bytes into lines and counting them is the
// same for all (line_counting.h).
#ifndef PAGEHIT_EXTRACT_BYTE_SOURCE_H
#define PAGEHIT_EXTRACT_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <optional>

class ByteSource
{
public:
  virtual ~ByteSource() = default;

  // Fills into with up to size bytes of the log from offset; fewer only at its
  // end. A stream is read in order: offset is where the last read ended.
  // Throws InputError.
  virtual std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) = 0;

  // The log's size when any offset may be read, from several threads at
  // once; nothing for a stream.
  virtual std::optional<std::uint64_t> Size() const = 0;

protected:
  ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
};

#endif
