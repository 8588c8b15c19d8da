#include "extract/log_input.h"

#include "common/guarded_main.h"
#include "common/quoted.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_view_literals;

// Compressed bytes are read in pieces of this size.
constexpr std::size_t kInputSize = std::size_t{ 128 } << 10;

bool IsGzip(std::string_view first)
{
  return first.size() >= 2 && static_cast<unsigned char>(first[0]) == 0x1f &&
         static_cast<unsigned char>(first[1]) == 0x8b;
}

// Compressions that are not read, by their first bytes ('.' for any byte),
// and the program that uncompresses them, which a log so compressed is fed
// through.
struct UnreadCompression
{
  std::string_view magic;
  const char* program;
};
constexpr std::array<UnreadCompression, 3> kUnreadCompressions = { {
  { "\xfd\x37\x7a\x58\x5a\x00"sv, "xz" },
  { "BZh.1AY&SY"sv, "bzip2" },
  { "\x28\xb5\x2f\xfd"sv, "zstd" },
} };
// Enough first bytes for each magic.
constexpr std::size_t kMagicSize = 10;

// The program that uncompresses first's log where it is compressed in a way
// that is not read, else null.
const char* UnreadCompressionOf(std::string_view first)
{
  for (const UnreadCompression& compression : kUnreadCompressions) {
    const std::string_view magic = compression.magic;
    bool same = first.size() >= magic.size();
    for (std::size_t i = 0; same && i < magic.size(); ++i) {
      same = magic[i] == '.' || magic[i] == first[i];
    }
    if (same) {
      return compression.program;
    }
  }
  return nullptr;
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
  // The length of what was inflated, once all of it is.
  std::optional<std::uint64_t> Length() const
  {
    return finished_ ? std::optional(length_) : std::nullopt;
  }
  const std::string& Head() const { return head_; }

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
  // Of all members: ISA-L's total_out counts only to 4 GiB.
  std::uint64_t length_ = 0;
  std::string head_; // the first kHeadSize bytes inflated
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
        log_.Throw("corrupt gzip stream");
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
    // A stream's first bytes and what follows them, so that the first
    // member's header comes whole.
    const std::size_t first = input_.size();
    input_.resize(first + kInputSize);
    input_.resize(first + log_.ReadFully(input_.data() + first, kInputSize, std::nullopt));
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
      log_.Throw("corrupt gzip stream");
    }
    length_ += room - state_->avail_out;
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      finished_ = !NextMember();
    } else if (ended && state_->avail_out == room && state_->avail_in == available) {
      log_.Throw("truncated gzip stream");
    }
  }
  const std::size_t done = size - state_->avail_out;
  if (head_.size() < kHeadSize) {
    head_.append(into, std::min(done, kHeadSize - head_.size()));
  }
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
  if (name_ == "-" && WasClosed(STDIN_FILENO)) {
    // Open on /dev/null since: an empty log would put zeros over real counts.
    errno = EBADF;
    ThrowErrno();
  }
  if (fd_ < 0 || fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    if (fd_ > STDIN_FILENO) {
      close(fd_); // the destructor does not run for a constructor that throws
    }
    errno = error;
    ThrowErrno();
  }
  // Its first bytes tell its compression: a regular file's where it stands,
  // without moving on; a stream's once it is read, so that the same stream
  // named again takes none of its bytes.
  const bool regular = S_ISREG(info.st_mode);
  again_ = regular && name_ != "-";
  start_ = regular ? static_cast<std::uint64_t>(std::max<off_t>(lseek(fd_, 0, SEEK_CUR), 0)) : 0;
  identity_ = { info.st_dev, info.st_ino, start_ };
  told_ = regular;
  if (!regular) {
    return;
  }
  stored_ = std::max(start_, static_cast<std::uint64_t>(info.st_size)) - start_;
  if (const char* program = TellCompression(start_)) {
    if (fd_ > STDIN_FILENO) {
      close(fd_);
    }
    ThrowUnread(program);
  }
  if (!inflater_) {
    size_ = stored_;
    // Read from front to back: the kernel may read ahead generously.
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Left at its end, as a pipe is once read.
    lseek(fd_, 0, SEEK_END);
  }
}

const char* LogInput::TellCompression(std::optional<std::uint64_t> at)
{
  std::string first(kMagicSize, '\0');
  first.resize(ReadFully(first.data(), first.size(), at));
  if (const char* program = UnreadCompressionOf(first)) {
    return program;
  }
  // What a stream gave is read again: inflated, or as it is.
  const std::string_view again = at ? std::string_view() : std::string_view(first);
  if (IsGzip(first)) {
    inflater_ = std::make_unique<Inflater>(*this, again);
  } else {
    first_ = again;
  }
  return nullptr;
}

LogInput::~LogInput()
{
  if (fd_ > STDIN_FILENO) {
    close(fd_);
  }
}

std::optional<std::uint64_t> LogInput::InflatedLength() const
{
  return inflater_ ? inflater_->Length() : std::nullopt;
}

std::string LogInput::Head() const
{
  if (inflater_) {
    return inflater_->Head();
  }
  std::string head(kHeadSize, '\0');
  head.resize(size_ ? ReadFully(head.data(), std::min<std::uint64_t>(kHeadSize, *size_), start_)
                    : 0);
  return head;
}

std::size_t LogInput::Read(char* into, std::size_t size, std::uint64_t offset)
{
  if (size_) {
    const std::size_t got = ReadFully(into, size, start_ + offset);
    if (got < std::min<std::uint64_t>(size, *size_ - std::min(offset, *size_))) {
      ThrowShortened("a read ended at byte " + std::to_string(start_ + offset + got) +
                     ", before the " + std::to_string(start_ + *size_) + " bytes it had at first");
    }
    return got;
  }
  if (!told_) {
    told_ = true;
    if (const char* program = TellCompression(std::nullopt)) {
      ThrowUnread(program);
    }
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

std::size_t LogInput::ReadStored(char* into, std::size_t size, std::uint64_t offset) const
{
  return ReadFully(into, size, start_ + offset);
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
      ThrowErrno();
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void LogInput::CheckNotShortened() const
{
  struct stat info = {};
  if (size_ && fstat(fd_, &info) == 0 &&
      static_cast<std::uint64_t>(info.st_size) < start_ + *size_) {
    ThrowShortened(std::to_string(std::max<off_t>(info.st_size, 0)) + " bytes at the end, " +
                   std::to_string(start_ + *size_) + " at first");
  }
}

void LogInput::ThrowErrno() const
{
  const int error = errno;
  throw InputError("cannot read " + Quoted(name_) + ": " + std::strerror(error), error);
}

void LogInput::Throw(const std::string& what) const
{
  throw InputError(Quoted(name_) + ": " + what);
}

void LogInput::ThrowUnread(const char* program) const
{
  Throw(std::string("compressed with ") + program +
        ", which is not read; feed it through standard input: " + program + " -dc " +
        (name_ == "-" ? "LOG" : ShellWord(name_)) + " | pagehit-extract -");
}

void LogInput::ThrowShortened(const std::string& how) const
{
  Throw("became shorter while it was read: " + how + ", so its counts would lack lines");
}

namespace {

// Whether readA and readB, each called as read(into, size, offset), give the
// same length bytes.
template<typename ReadA, typename ReadB>
bool SameBytes(std::uint64_t length, ReadA readA, ReadB readB)
{
  constexpr std::size_t kStep = std::size_t{ 64 } << 10;
  std::vector<char> bytesA(kStep);
  std::vector<char> bytesB(kStep);
  for (std::uint64_t offset = 0; offset < length;) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, length - offset));
    if (readA(bytesA.data(), step, offset) != step || readB(bytesB.data(), step, offset) != step ||
        std::memcmp(bytesA.data(), bytesB.data(), step) != 0) {
      return false;
    }
    offset += step;
  }
  return true;
}

} // namespace

bool SameStart(LogInput& a, LogInput& b, std::uint64_t length)
{
  if ((a.Size() && *a.Size() < length) || (b.Size() && *b.Size() < length)) {
    return false;
  }
  return SameBytes(
    length,
    [&](char* into, std::size_t size, std::uint64_t offset) { return a.Read(into, size, offset); },
    [&](char* into, std::size_t size, std::uint64_t offset) { return b.Read(into, size, offset); });
}

bool SameStoredBytes(const LogInput& a, const LogInput& b)
{
  if (!a.StoredSize() || a.StoredSize() != b.StoredSize()) {
    return false;
  }
  return SameBytes(
    *a.StoredSize(),
    [&](char* into, std::size_t size, std::uint64_t offset) {
      return a.ReadStored(into, size, offset);
    },
    [&](char* into, std::size_t size, std::uint64_t offset) {
      return b.ReadStored(into, size, offset);
    });
}
