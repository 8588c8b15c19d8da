#include "extract/regular_file.h"

#include <fcntl.h>

RegularFile::RegularFile(const LogFile& file, std::uint64_t start, std::uint64_t end)
  : file_(file), start_(start), end_(end)
{
  // Read from front to back: the kernel may read ahead generously.
  posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t RegularFile::ReadAt(char* into, std::size_t size, std::uint64_t offset)
{
  return file_.ReadAt(into, size, start_ + offset);
}
