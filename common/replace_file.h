// Replacing a file whole: the new content goes to a temporary file beside the
// target, which is then renamed over it, so that readers see either the old
// file or the complete new one and a failed write leaves the old one as it was.
#ifndef PAGEHIT_COMMON_REPLACE_FILE_H
#define PAGEHIT_COMMON_REPLACE_FILE_H

#include <filesystem>
#include <functional>
#include <string>

// Calls write with the temporary file's path; if it returns true, renames the
// temporary file onto target. On any failure the temporary file is removed,
// target is untouched and error holds a one-line reason. A symbolic link is
// followed, so that the file it points to is replaced and the link stays. A
// target that exists and is not a regular file (/dev/stdout, a pipe) cannot
// be replaced: write is given the target itself.
bool ReplaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::string& temporary)>& write,
                 std::string& error);

#endif
