// The bytes of one log: a file or standard input, gzip-compressed or plain
// (told by its first bytes, never by its name). A regular plain file may be
// read at any offset, by many threads at once; anything else (a pipe, a gzip
// stream, inflated with ISA-L) front to back. Every read is retried until it
// is complete or the input ends; every failure names the log.
#ifndef PAGEHIT_EXTRACT_LOG_INPUT_H
#define PAGEHIT_EXTRACT_LOG_INPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// A log that cannot be read, or a corrupt or truncated gzip stream.
class InputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class LogInput
{
public:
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
  std::optional<std::uint64_t> size_;
  std::uint64_t start_ = 0; // where a regular file is read from
  std::string first_;       // bytes of a stream read to tell gzip from plain text
  std::unique_ptr<Inflater> inflater_;
};

#endif
