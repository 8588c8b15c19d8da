// The bytes of one log: a file or standard input, gzip-compressed or plain
// (told by its first bytes, never by its name). A regular plain file may be
// read at any offset, by many threads at once; anything else (a pipe, a gzip
// stream, inflated with ISA-L) front to back. Every read is retried until it
// is complete or the input ends; every failure names the log. What the bytes
// are, to tell the same log given twice: the file they come from, and their
// length and CRC-32 once inflated.
#ifndef PAGEHIT_EXTRACT_LOG_INPUT_H
#define PAGEHIT_EXTRACT_LOG_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

// A log that cannot be read, or a corrupt or truncated gzip stream.
class InputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

// A log's bytes, inflated: their length and CRC-32 (as gzip's trailer gives them).
struct ContentKey
{
  std::uint64_t length = 0;
  std::uint32_t crc = 0;

  bool operator==(const ContentKey& other) const
  {
    return length == other.length && crc == other.crc;
  }
};

class LogInput
{
public:
  // The file and the offset it is read from.
  using Identity = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

  // "-" is standard input, read from where it stands (and left at its end).
  // Throws InputError.
  explicit LogInput(std::string name);
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  const std::string& Name() const { return name_; }
  // A regular plain file's length, from where it is read on; nothing for a
  // stream.
  std::optional<std::uint64_t> Size() const { return size_; }
  const Identity& Source() const { return identity_; }
  // A gzip stream's key, once it is read to its end.
  std::optional<ContentKey> InflatedKey() const;
  // A regular plain file's key, read from where it is read on: its first
  // length bytes.
  ContentKey PlainKey(std::uint64_t length) const;

  // Up to size bytes at offset of a regular plain file, or the next bytes of
  // a stream (offset is where the last read ended); fewer only at the end.
  // Throws InputError.
  std::size_t Read(char* into, std::size_t size, std::uint64_t offset);

  // "'NAME': " and what.
  [[noreturn]] void Fail(const char* what) const;

private:
  class Inflater;

  // read() or pread() until size bytes are in or the input ends.
  std::size_t ReadFully(char* into, std::size_t size, std::optional<std::uint64_t> at) const;
  [[noreturn]] void FailWithErrno() const;

  std::string name_;
  int fd_ = -1;
  Identity identity_;
  std::optional<std::uint64_t> size_;
  std::uint64_t start_ = 0; // where a regular file is read from
  std::string first_;       // bytes of a stream read to tell gzip from plain text
  std::unique_ptr<Inflater> inflater_;
};

#endif
