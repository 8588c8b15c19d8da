// A command-line program's main: descriptors 0 to 2 are open before anything
// else runs, and whatever its body throws ends in one line on standard error
// and status 1, never in an abort.
#ifndef PAGEHIT_COMMON_GUARDED_MAIN_H
#define PAGEHIT_COMMON_GUARDED_MAIN_H

#include <string>

// Returns run(argc, argv), or fail's status for what run threw: fail writes
// its one line, such as "pagehit-extract: out of memory". Any of descriptors
// 0 to 2 that is closed is first opened on /dev/null, so that no file opened
// later (the X connection, an output file) takes its number and receives what
// is written to standard output or standard error.
int GuardedMain(int (*run)(int argc, char** argv),
                int argc,
                char** argv,
                int (*fail)(const std::string& message));

#endif
