#include "common/drawing_memory.h"
#include "common/available_memory.h"

#include <string>

namespace {

using Cause = DrawingProblem::Cause;

// The address space that the toolkit and Mesa's llvmpipe take to draw, beyond
// the program's own before it draws and a picture's: the driver and LLVM
// loaded, the shaders compiled, the window's framebuffers. The viewer took
// 301 MiB at its peak; a quarter more is for builds and drivers that take
// more.
constexpr std::uint64_t kDrawingAddressSpace = std::uint64_t{ 384 } << 20;

std::string MemoryProblem(const std::string& why)
{
  return "not enough memory to draw: " + why;
}

} // namespace

std::optional<DrawingProblem> MemoryShortage(const std::optional<Picture>& picture)
{
  const std::uint64_t bytes = picture ? picture->bytes : 0;
  const auto left = AddressSpaceLeft();
  if (left && *left < kDrawingAddressSpace + bytes) {
    const std::uint64_t limit = AddressSpaceLimit().value_or(0);
    const std::string why = "it needs about " + MiB(limit - *left + kDrawingAddressSpace + bytes) +
                            " of address space and ulimit -v allows " + MiB(limit);
    // A smaller picture helps where the drawing alone fits.
    return *left >= kDrawingAddressSpace ? DrawingProblem{ Cause::kPictureSize, why }
                                         : DrawingProblem{ Cause::kMemory, MemoryProblem(why) };
  }
  const auto available = AvailableMemory();
  if (available && bytes > *available) {
    return DrawingProblem{ Cause::kPictureSize,
                           "it needs about " + MiB(bytes) + " of memory and " + MiB(*available) +
                             " is available" };
  }
  return std::nullopt;
}

DrawingProblem DrawingFailedWithin(std::uint64_t limit)
{
  return { Cause::kMemory,
           MemoryProblem("the OpenGL driver failed within the " + MiB(limit) +
                         " of address space that ulimit -v allows") };
}
