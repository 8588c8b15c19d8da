// The memory that drawing through the toolkit takes, weighed before it is
// begun against what is left: where too little is, the driver crashes or
// aborts, and the toolkit writes black pictures.
#ifndef PAGEHIT_COMMON_DRAWING_MEMORY_H
#define PAGEHIT_COMMON_DRAWING_MEMORY_H

#include "common/opengl_display.h"

#include <cstdint>
#include <optional>

// Where the memory left is less than drawing takes: the address space that a
// limit (ulimit -v) leaves, against what the toolkit and the driver take and
// the picture's own memory; or the memory that the system has, against the
// picture's. A smaller picture is the way out where the drawing alone fits.
std::optional<DrawingProblem> MemoryShortage(const std::optional<Picture>& picture);

// The problem of a driver that failed under an address space limit of limit
// bytes: it ran out.
DrawingProblem DrawingFailedWithin(std::uint64_t limit);

#endif
