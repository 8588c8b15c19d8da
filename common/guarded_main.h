// A command-line tool's main: whatever its body throws ends in one line on
// standard error and status 1, never in an abort.
#ifndef PAGEHIT_COMMON_GUARDED_MAIN_H
#define PAGEHIT_COMMON_GUARDED_MAIN_H

#include <string>

// Returns run(argc, argv), or fail's status for what run threw: fail writes
// its one line, such as "pagehit-extract: out of memory".
int GuardedMain(int (*run)(int argc, char** argv),
                int argc,
                char** argv,
                int (*fail)(const std::string& message));

#endif
