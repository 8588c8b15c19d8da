// The bytes of one log: a file or standard input, gzip-compressed or plain
// (told by its first bytes, never by its name; xz, bzip2 and zstd are told
// too, and refused). A regular plain file may be
// read at any offset, by many threads at once; anything else (a pipe, a gzip
// stream, inflated with ISA-L) front to back. Every read is retried until it
// is complete or the input ends; every failure names the log, a file that
// becomes shorter while it is read among them. What the bytes are, to tell
// the same log given twice: the file they come from, their length once
// inflated, their first bytes, and the bytes themselves, read again.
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
  InputError(const std::string& what, int error = 0) : std::runtime_error(what), error_(error) {}
  // The errno that made it, or 0.
  int Errno() const { return error_; }

private:
  int error_;
};

class LogInput
{
public:
  // The file and the offset it is read from.
  using Identity = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

  // At most this many of a log's first bytes are kept to compare it with
  // others: a line or two, which their timestamps make differ from log to
  // log, and little memory for many logs.
  static constexpr std::size_t kHeadSize = 256;

  // "-" is standard input, read from where it stands (and left at its end).
  // Throws InputError, also for a standard input that the program found
  // closed.
  explicit LogInput(std::string name);
  ~LogInput();
  LogInput(const LogInput&) = delete;
  LogInput& operator=(const LogInput&) = delete;

  // A regular plain file's length, from where it is read on; nothing for a
  // stream.
  std::optional<std::uint64_t> Size() const { return size_; }
  // Whether it is gzip-compressed.
  bool Compressed() const { return inflater_ != nullptr; }
  // A regular file's length as stored (compressed, for gzip), from where it
  // is read on; nothing for a pipe.
  std::optional<std::uint64_t> StoredSize() const { return stored_; }
  // Up to size bytes as stored at offset of a regular file, which any number
  // of threads may read; fewer only at its end. Throws InputError.
  std::size_t ReadStored(char* into, std::size_t size, std::uint64_t offset) const;
  const Identity& Source() const { return identity_; }
  // Whether the same bytes come again from a LogInput made anew of the name:
  // a regular file, named.
  bool ReadsAgain() const { return again_; }
  // A gzip stream's length once inflated, after it is read to its end.
  std::optional<std::uint64_t> InflatedLength() const;
  // The first kHeadSize bytes (fewer in a shorter log), inflated: a gzip
  // stream's once it is read that far, a regular plain file's at any time.
  std::string Head() const;

  // Up to size bytes at offset of a regular plain file, or the next bytes of
  // a stream (offset is where the last read ended); fewer only at the end.
  // Throws InputError, also where a regular file holds less than its size
  // said at first.
  std::size_t Read(char* into, std::size_t size, std::uint64_t offset);
  // Throws InputError where a regular plain file is now shorter than its size
  // at first: part of it was cut away while it was read.
  void CheckNotShortened() const;

private:
  class Inflater;

  // Tells gzip and the compressions not read by the first bytes, read at
  // offset at of a regular file, else from the stream (to be read again);
  // the program of a compression not read, or null.
  const char* TellCompression(std::optional<std::uint64_t> at);
  // read() or pread() until size bytes are in or the input ends.
  std::size_t ReadFully(char* into, std::size_t size, std::optional<std::uint64_t> at) const;
  // Throw InputError: "'NAME': " and what; what errno says; that the file
  // became shorter, and how.
  [[noreturn]] void Throw(const std::string& what) const;
  [[noreturn]] void ThrowErrno() const;
  [[noreturn]] void ThrowShortened(const std::string& how) const;
  // That the log is compressed with program, which is not read.
  [[noreturn]] void ThrowUnread(const char* program) const;

  std::string name_;
  int fd_ = -1;
  Identity identity_;
  bool again_ = false;
  std::optional<std::uint64_t> size_;
  std::optional<std::uint64_t> stored_;
  std::uint64_t start_ = 0; // where a regular file is read from
  bool told_ = false;       // whether its compression is known
  std::string first_;       // bytes of a stream read to tell gzip from plain text
  std::unique_ptr<Inflater> inflater_;
};

// Whether the first length bytes of two logs, each made anew and not read
// yet, are the same. Throws InputError.
bool SameStart(LogInput& a, LogInput& b, std::uint64_t length);

// Whether two regular files hold the same bytes as stored: for gzip, the same
// bytes inflated, known without inflating them. Throws InputError.
bool SameStoredBytes(const LogInput& a, const LogInput& b);

#endif
