/*
 * Combines the kernel's system-wide figure with the room under the address space limit and keeps
 * the smaller. An unknown figure is an empty optional, not zero, so the other then decides alone.
 */
#include "common/available_memory.h"

#include <algorithm>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::optional<std::uint64_t> SystemAvailable()
{
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") {
      return kib * 1024;
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> AddressSpaceLeft()
{
  const auto limit = AddressSpaceLimit();
  if (!limit) {
    return std::nullopt;
  }
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const std::uint64_t size = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // The subtraction is unsigned, so a size past the limit must give 0 here or it would wrap to a
  // huge number.
  return *limit > size ? *limit - size : 0;
}

std::optional<std::uint64_t> AddressSpaceLimit()
{
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return limit.rlim_cur;
}

std::optional<std::uint64_t> AvailableMemory()
{
  const auto system = SystemAvailable();
  const auto address = AddressSpaceLeft();
  if (system && address) {
    return std::min(*system, *address);
  }
  return system ? system : address;
}

std::string MiB(std::uint64_t bytes)
{
  // Adding half a MiB first rounds to the nearest: 1572864 bytes give 2 MiB.
  return std::to_string((bytes + (1U << 19U)) >> 20U) + " MiB";
}
