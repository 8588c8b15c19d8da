// Replacing a file whole: the new content goes to a temporary file beside the
// target, which is then renamed over it, so that readers see either the old
// file or the complete new one and a failed write leaves the old one as it was.
#ifndef PAGEHIT_COMMON_REPLACE_FILE_H
#define PAGEHIT_COMMON_REPLACE_FILE_H

#include <filesystem>
#include <string>
#include <string_view>

// Makes target hold exactly content. On any failure the temporary file is
// removed, target is untouched and error holds a one-line reason. A symbolic
// link is followed, so that the file it points to is replaced and the link
// stays. A target that exists and is not a regular file (/dev/stdout, a pipe)
// cannot be replaced: content is written into it.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content, std::string& error);

#endif
