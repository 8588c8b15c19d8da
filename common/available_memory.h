// How much more memory this process may take, to refuse work that cannot fit
// before it is begun.
#ifndef PAGEHIT_COMMON_AVAILABLE_MEMORY_H
#define PAGEHIT_COMMON_AVAILABLE_MEMORY_H

#include <cstdint>
#include <optional>
#include <string>

// The bytes of memory that this process may still take: the system's
// available memory (MemAvailable, which counts what the page cache would give
// back), or what an address space limit (ulimit -v) leaves beyond the
// process's present size, whichever is less; nothing where neither is known.
std::optional<std::uint64_t> AvailableMemory();

// The limit on this process's address space (ulimit -v), in bytes; nothing
// where there is none.
std::optional<std::uint64_t> AddressSpaceLimit();

// What that limit leaves beyond the process's present size; nothing where
// there is none.
std::optional<std::uint64_t> AddressSpaceLeft();

// bytes as messages give an amount of memory, in whole MiB: "439 MiB".
std::string MiB(std::uint64_t bytes);

#endif
