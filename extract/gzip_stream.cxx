/*
 * Inflates a gzip file front to back into the caller's buffer. Each ReadAt points the output at
 * that buffer and loops: Refill supplies compressed bytes, isal_inflate takes them, and at a
 * member's end NextMember decides whether to go on. They share state_, whose next_in points into
 * input_, so input_ may be refilled only once it is used up. The offset is ignored: calls must
 * follow one another in order.
 */
#include "extract/gzip_stream.h"

#include <algorithm>

#include <isa-l/igzip_lib.h>

namespace {

// Compressed bytes are read in pieces of this size.
constexpr std::size_t kInputSize = std::size_t{ 128 } << 10;

} // namespace

GzipStream::GzipStream(const LogFile& file, std::string_view first) : file_(file), first_(first) {}

// Defined here because deleting state_ needs the complete inflate_state, which the header only
// declares.
GzipStream::~GzipStream() = default;

bool GzipStream::Refill()
{
  if (state_->avail_in > 0) {
    return true;
  }
  input_.resize(kInputSize);
  input_.resize(file_.Read(input_.data(), input_.size()));
  state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
  state_->avail_in = static_cast<std::uint32_t>(input_.size());
  return !input_.empty();
}

bool GzipStream::NextMember()
{
  // Kept across refills, as zeros may run over several of them. After even one zero, a valid
  // member is refused too.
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
        file_.Fail("corrupt gzip stream");
      }
      // Carried over the reset, so that the next member starts in the input already read.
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

std::size_t GzipStream::ReadAt(char* into, std::size_t size, std::uint64_t /*offset*/)
{
  if (finished_) {
    return 0;
  }
  if (!state_) {
    state_ = std::make_unique<inflate_state>();
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
    input_.reserve(kInputSize);
    input_.assign(first_.begin(), first_.end());
    state_->next_in = reinterpret_cast<std::uint8_t*>(input_.data());
    state_->avail_in = static_cast<std::uint32_t>(input_.size());
  }
  state_->next_out = reinterpret_cast<std::uint8_t*>(into);
  state_->avail_out = static_cast<std::uint32_t>(size);
  bool ended = false;
  while (state_->avail_out > 0 && !finished_) {
    ended = ended || !Refill();
    // With the file at its end, a call that neither takes input nor gives output can never finish
    // the member: it was cut short. While output still comes, the loop goes on.
    const std::uint32_t room = state_->avail_out;
    const std::uint32_t available = state_->avail_in;
    if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) {
      file_.Fail("corrupt gzip stream");
    }
    if (state_->block_state == ISAL_BLOCK_FINISH) {
      finished_ = !NextMember();
    } else if (ended && state_->avail_out == room && state_->avail_in == available) {
      file_.Fail("truncated gzip stream");
    }
  }
  const std::size_t done = size - state_->avail_out;
  if (finished_) {
    state_.reset();
    input_ = Buffer();
  }
  return done;
}
