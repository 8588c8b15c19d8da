/*
 * Wraps a POSIX descriptor, turning short reads into full ones and failed calls into exceptions.
 * Both read methods hand one shared loop a lambda making their system call.
 */
#include "extract/log_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Calls readSome(bytes so far) until size bytes are in or the input ends.
template<typename ReadSome>
std::size_t ReadFully(const LogFile& file, std::size_t size, ReadSome readSome)
{
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = readSome(done);
    // A signal arrived before any data, so done is unchanged and the same range is requested
    // again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      file.FailWithErrno();
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

} // namespace

// fd_ is opened from name_, so name_ must stay declared first.
LogFile::LogFile(std::string name)
  : name_(std::move(name)),
    fd_(name_ == "-" ? STDIN_FILENO : open(name_.c_str(), O_RDONLY | O_CLOEXEC))
{
  if (fd_ < 0) {
    FailWithErrno();
  }
}

LogFile::~LogFile()
{
  // Descriptor 0 is left open for the process.
  if (fd_ > STDIN_FILENO) {
    close(fd_);
  }
}

std::size_t LogFile::Read(char* into, std::size_t size) const
{
  return ReadFully(
    *this, size, [&](std::size_t done) { return read(fd_, into + done, size - done); });
}

std::size_t LogFile::ReadAt(char* into, std::size_t size, std::uint64_t offset) const
{
  return ReadFully(*this, size, [&](std::size_t done) {
    // pread leaves the file position alone, so threads can share the descriptor.
    return pread(fd_, into + done, size - done, static_cast<off_t>(offset + done));
  });
}

void LogFile::FailWithErrno() const
{
  throw InputError("cannot read '" + name_ + "': " + std::strerror(errno));
}

void LogFile::Fail(const char* what) const
{
  throw InputError("'" + name_ + "': " + what);
}
