#include "extract/log_input.h"

#include "common/quoted.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compressed bytes are read in pieces of this size.
constexpr std::size_t kInputSize = std::size_t{ 128 } << 10;

// CRC-32 arithmetic modulo its polynomial (bit-reflected, as gzip's), to join
// the CRCs of gzip members: a times b.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b)
{
  constexpr std::uint32_t kPolynomial = 0xedb88320;
  std::uint32_t product = 0;
  for (std::uint32_t bit = std::uint32_t{ 1 } << 31; bit != 0; bit >>= 1) {
    product ^= (a & bit) != 0 ? b : 0;
    b = (b & 1) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// The CRC-32 of bytes whose first part has crc and the rest, length bytes
// long, has crcRest.
std::uint32_t JoinCrc(std::uint32_t crc, std::uint32_t crcRest, std::uint64_t length)
{
  // crc times x^(8 length): squares of x^8 for the bits of length.
  std::uint32_t power = std::uint32_t{ 1 } << 23; // x^8
  for (; length != 0; length >>= 1, power = MultiplyModP(power, power)) {
    if ((length & 1) != 0) {
      crc = MultiplyModP(power, crc);
    }
  }
  return crc ^ crcRest;
}

bool IsGzip(std::string_view first)
{
  return first.size() >= 2 && static_cast<unsigned char>(first[0]) == 0x1f &&
         static_cast<unsigned char>(first[1]) == 0x8b;
}

} // namespace

// Any number of gzip members one after another (as `cat a.gz b.gz` makes),
// and zero bytes after the last one (padding to a block size), as gzip itself
// takes them; anything after the padding is corrupt.
class LogInput::Inflater
{
public:
  Inflater(LogInput& log, std::string_view first) : log_(log), input_(first.begin(), first.end()) {}

  std::size_t Read(char* into, std::size_t size);
  // The key of what was inflated, once all of it is.
  std::optional<ContentKey> Key() const { return finished_ ? std::optional(key_) : std::nullopt; }

private:
  // Refills the input when it is used up; false at the end of the file.
  bool Refill();
  // After a member: true when another follows, false when only zero bytes do.
  bool NextMember();

  LogInput& log_;
  std::vector<char> input_;
  // Made on the first read, freed after the last: logs waiting their turn
  // take no memory.
  std::unique_ptr<inflate_state> state_;
  bool finished_ = false;
  ContentKey key_; // of the members inflated
  // The member's length so far: ISA-L's total_out counts only to 4 GiB.
  std::uint64_t memberLength_ = 0;
};

bool LogInput::Inflater::Refill()
{
  if (state_->avail_in > 0) {
    return true;
  }
  input_.resize(kInputSize);
  input_.resize(log_.ReadFully(input_.data(), input_.size(), std::nullopt));
  state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
  state_->avail_in = static_cast<std::uint32_t>(input_.size());
  return !input_.empty();
}

bool LogInput::Inflater::NextMember()
{
  bool padded = false;
  while (Refill()) {
    const auto* begin = reinterpret_cast<const char*>(state_->next_in);
    const auto* end = begin + state_->avail_in;
    const auto* data = std::find_if(begin, end, [](char c) { return c != '\0'; });
    padded = padded || data != begin;
    state_->next_in += data - begin;
    state_->avail_in -= static_cast<std::uint32_t>(data - begin);
    if (data != end) {
      // Anything but a member's magic bytes is garbage, even when it is too
      // short for a whole header.
      if (padded || static_cast<unsigned char>(data[0]) != 0x1f ||
          (data + 1 != end && static_cast<unsigned char>(data[1]) != 0x8b)) {
        log_.Fail("corrupt gzip stream");
      }
      std::uint8_t* const next = state_->next_in;
      const std::uint32_t available = state_->avail_in;
      isal_inflate_reset(state_.get());
      state_->crc_flag = ISAL_GZIP;
      state_->next_in = next;
      state_->avail_in = available;
      return true;
    }
  }
  return false;
}

std::size_t LogInput::Inflater::Read(char* into, std::size_t size)
{
  if (finished_) {
    return 0;
  }
  if (!state_) {
    state_ = std::make_unique<inflate_state>();
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
    state_->avail_in = static_cast<std::uint32_t>(input_.size());
  }
  state_->next_out = reinterpret_cast<std::uint8_t*>(into);
  state_->avail_out = static_cast<std::uint32_t>(size);
  bool ended = false;
  while (state_->avail_out > 0 && !finished_) {
    ended = ended || !Refill();
    const std::uint32_t room = state_->avail_out;
    const std::uint32_t available = state_->avail_in;
    if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) {
      log_.Fail("corrupt gzip stream");
    }
    memberLength_ += room - state_->avail_out;
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      key_.crc = JoinCrc(key_.crc, state_->crc, memberLength_);
      key_.length += memberLength_;
      memberLength_ = 0;
      finished_ = !NextMember();
    } else if (ended && state_->avail_out == room && state_->avail_in == available) {
      log_.Fail("truncated gzip stream");
    }
  }
  const std::size_t done = size - state_->avail_out;
  if (finished_) {
    state_.reset();
    input_ = std::vector<char>();
  }
  return done;
}

LogInput::LogInput(std::string name)
  : name_(std::move(name)),
    fd_(name_ == "-" ? STDIN_FILENO : open(name_.c_str(), O_RDONLY | O_CLOEXEC))
{
  struct stat info = {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    if (fd_ > STDIN_FILENO) {
      close(fd_); // the destructor does not run for a constructor that throws
    }
    errno = error;
    FailWithErrno();
  }
  // Two bytes tell gzip; a regular file is looked at where it stands, without
  // moving on.
  const bool regular = S_ISREG(info.st_mode);
  start_ = regular ? static_cast<std::uint64_t>(std::max<off_t>(lseek(fd_, 0, SEEK_CUR), 0)) : 0;
  identity_ = { info.st_dev, info.st_ino, start_ };
  first_.resize(2);
  first_.resize(ReadFully(first_.data(), 2, regular ? std::optional(start_) : std::nullopt));
  const bool gzip = IsGzip(first_);
  if (regular) {
    first_.clear();
  }
  if (gzip) {
    inflater_ = std::make_unique<Inflater>(*this, first_);
    first_.clear();
  } else if (regular) {
    size_ = std::max(start_, static_cast<std::uint64_t>(info.st_size)) - start_;
    // Read from front to back: the kernel may read ahead generously.
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Left at its end, as a pipe is once read.
    lseek(fd_, 0, SEEK_END);
  }
}

LogInput::~LogInput()
{
  if (fd_ > STDIN_FILENO) {
    close(fd_);
  }
}

std::optional<ContentKey> LogInput::InflatedKey() const
{
  return inflater_ ? inflater_->Key() : std::nullopt;
}

ContentKey LogInput::PlainKey(std::uint64_t length) const
{
  std::vector<char> block(kInputSize);
  ContentKey key;
  while (key.length < length) {
    const std::size_t got = ReadFully(block.data(),
                                      std::min<std::uint64_t>(block.size(), length - key.length),
                                      start_ + key.length);
    if (got == 0) {
      break;
    }
    key.crc = crc32_gzip_refl(key.crc, reinterpret_cast<const unsigned char*>(block.data()), got);
    key.length += got;
  }
  return key;
}

std::size_t LogInput::Read(char* into, std::size_t size, std::uint64_t offset)
{
  if (size_) {
    return ReadFully(into, size, start_ + offset);
  }
  if (inflater_) {
    return inflater_->Read(into, size);
  }
  // What was read to tell gzip from plain text comes first.
  const std::size_t early = std::min(size, first_.size());
  std::copy_n(first_.data(), early, into);
  first_.erase(0, early);
  return early + (early < size ? ReadFully(into + early, size - early, std::nullopt) : 0);
}

std::size_t LogInput::ReadFully(char* into, std::size_t size, std::optional<std::uint64_t> at) const
{
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = at ? pread(fd_, into + done, size - done, static_cast<off_t>(*at + done))
                         : read(fd_, into + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      FailWithErrno();
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void LogInput::FailWithErrno() const
{
  throw InputError("cannot read " + Quoted(name_) + ": " + std::strerror(errno));
}

void LogInput::Fail(const char* what) const
{
  throw InputError(Quoted(name_) + ": " + what);
}
