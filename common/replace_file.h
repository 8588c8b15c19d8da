// Writing a tool's output file whole. A regular file named by its path is
// replaced: the new content goes to a temporary file in the same folder,
// flushed to disk, which is then renamed over it, so that readers see either
// the old file or the complete new one and a failed write leaves the old one
// as it was. Anything else is written into, as a shell's '>' would.
#ifndef PAGEHIT_COMMON_REPLACE_FILE_H
#define PAGEHIT_COMMON_REPLACE_FILE_H

#include <filesystem>
#include <string>
#include <string_view>

// Makes target hold exactly content; on failure error holds a one-line reason,
// which names target as Quoted gives it.
//
// - A symbolic link is followed and stays: the file it leads to is replaced,
//   or created where it does not exist yet.
// - A replaced file keeps its mode, and its owner and group where the process
//   may set them, or else its group where the process belongs to it; a new
//   file gets 0666 less the umask.
// - A path that names an open descriptor (/dev/stdout, /dev/fd/N,
//   /proc/self/fd/N) is written into through that descriptor, at its offset
//   or appending where it appends. A device or a pipe named by its path is
//   written into as well.
// - The temporary file has no name where the file system allows that and
//   /proc is there to link it by, so that nothing is left behind even by
//   SIGKILL; elsewhere it has a short hidden name (".pagehit-" and six
//   letters), which SIGINT, SIGTERM and SIGHUP remove before the process dies
//   of them, whichever of its threads they reach.
//
// A failure before the rename leaves target untouched; a failure to flush the
// folder after it is reported too, with the new content in place. One call at
// a time: the signal handler knows of one temporary file.
//
// A standard descriptor that the program found closed (see GuardedMain) is
// not written through: EBADF.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content, std::string& error);

// What ReplaceFile(target) does, as things stand now.
enum class Replacement
{
  kCreates,    // nothing there yet: a file is made
  kReplaces,   // a regular file there is replaced
  kWritesInto, // an open descriptor, a device or a pipe is written into
  kFails,      // a folder, a loop of links: ReplaceFile says why
};

struct ReplaceTarget
{
  Replacement how;
  std::filesystem::path file; // target, or where its last link points
};

ReplaceTarget FindReplaceTarget(const std::filesystem::path& target);

#endif
