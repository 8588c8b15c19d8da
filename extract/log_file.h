// An open log file or standard input. Every read is retried until it is
// complete or the input ends; every failure names the file.
#ifndef PAGEHIT_EXTRACT_LOG_FILE_H
#define PAGEHIT_EXTRACT_LOG_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A file that cannot be read, or a corrupt or truncated gzip stream.
class InputError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

class LogFile
{
public:
  // "-" is standard input. Throws InputError.
  explicit LogFile(std::string name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::string& Name() const { return name_; }
  int Descriptor() const { return fd_; }

  // Up to size bytes from the current position, fewer only at the end.
  std::size_t Read(char* into, std::size_t size) const;
  // Up to size bytes at offset, fewer only at the end.
  std::size_t ReadAt(char* into, std::size_t size, std::uint64_t offset) const;

  // "cannot read 'NAME': " and the reason errno gives.
  [[noreturn]] void FailWithErrno() const;
  // "'NAME': " and what.
  [[noreturn]] void Fail(const char* what) const;

private:
  std::string name_;
  int fd_;
};

#endif
