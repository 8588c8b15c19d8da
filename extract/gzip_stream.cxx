#include "extract/gzip_stream.h"

#include <algorithm>

GzipStream::GzipStream(const LogFile& file, std::string_view first) : file_(file)
{
  input_.reserve(BlockSize());
  input_.assign(first.begin(), first.end());
  if (inflateInit2(&stream_, 15 + 16) != Z_OK) {
    file_.Fail("cannot start gzip decompression");
  }
  stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
  stream_.avail_in = static_cast<uInt>(input_.size());
}

GzipStream::~GzipStream()
{
  inflateEnd(&stream_);
}

bool GzipStream::Refill()
{
  if (stream_.avail_in > 0) {
    return true;
  }
  input_.resize(BlockSize());
  input_.resize(file_.Read(input_.data(), input_.size()));
  stream_.next_in = reinterpret_cast<Bytef*>(input_.data());
  stream_.avail_in = static_cast<uInt>(input_.size());
  return !input_.empty();
}

bool GzipStream::NextMember()
{
  bool padded = false;
  while (Refill()) {
    const auto* begin = reinterpret_cast<const char*>(stream_.next_in);
    const auto* end = begin + stream_.avail_in;
    const auto* data = std::find_if(begin, end, [](char c) { return c != '\0'; });
    padded = padded || data != begin;
    stream_.next_in += data - begin;
    stream_.avail_in -= static_cast<uInt>(data - begin);
    if (data != end) {
      if (padded) {
        file_.Fail("corrupt gzip stream");
      }
      inflateReset(&stream_);
      return true;
    }
  }
  return false;
}

std::size_t GzipStream::ReadAt(char* into, std::size_t size, std::uint64_t /*offset*/)
{
  stream_.next_out = reinterpret_cast<Bytef*>(into);
  stream_.avail_out = static_cast<uInt>(size);
  while (stream_.avail_out > 0 && !finished_) {
    if (!Refill()) {
      file_.Fail("truncated gzip stream");
    }
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      finished_ = !NextMember();
    } else if (result != Z_OK) {
      file_.Fail("corrupt gzip stream");
    }
  }
  return size - stream_.avail_out;
}
