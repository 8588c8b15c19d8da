// A command-line tool's main: whatever its body throws ends in one line on
// standard error and status 1, never in an abort.
#ifndef PAGEHIT_COMMON_GUARDED_MAIN_H
#define PAGEHIT_COMMON_GUARDED_MAIN_H

#include <string>

// Returns run(argc, argv), or Fail's status for what run threw, such as
// "pagehit-extract: out of memory". program names the tool in every message.
// Any of descriptors 0 to 2 that is closed is first opened on /dev/null, so
// that no file opened later (the X connection, an output file) takes its
// number and receives what is written to standard output or standard error.
int GuardedMain(const char* program, int (*run)(int argc, char** argv), int argc, char** argv);

// Whether standard descriptor fd (0 to 2) was closed when GuardedMain began:
// it is open on /dev/null since, but reading or writing through it is the
// same mistake as through a closed one (EBADF).
bool WasClosed(int fd);

// "program: message" and its line end, program being the name GuardedMain
// was given: the line that Fail writes, for one written later.
std::string FailureLine(const std::string& message);

// Writes FailureLine(message) on standard error; returns 1, the tools' status
// for a failure.
int Fail(const std::string& message);

#endif
