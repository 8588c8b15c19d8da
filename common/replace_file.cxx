#include "common/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of content to path, creating or truncating it.
bool WriteWhole(const std::string& path, std::string_view content)
{
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  return !file.fail();
}

} // namespace

bool ReplaceFile(const std::filesystem::path& target, std::string_view content, std::string& error)
{
  if (target.filename().empty()) {
    error = "'" + target.string() + "' names a folder, not a file";
    return false;
  }
  std::error_code ignored;
  const auto status = std::filesystem::status(target, ignored);
  if (std::filesystem::is_directory(status)) {
    error = "'" + target.string() + "' is a folder, not a file";
    return false;
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    if (!WriteWhole(target.string(), content)) {
      error = "cannot write '" + target.string() + "'";
      return false;
    }
    return true;
  }
  std::filesystem::path file = target;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ignored))) {
    file = std::filesystem::canonical(target, ignored);
    if (file.empty()) {
      error = "cannot follow the link '" + target.string() + "'";
      return false;
    }
  }
  // Beside the file, so that the rename stays on one file system.
  const std::filesystem::path folder =
    file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write to the folder of '" + target.string() + "': " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);

  if (!WriteWhole(temporary, content)) {
    std::remove(temporary.c_str());
    error = "cannot write '" + target.string() + "'";
    return false;
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    error = "cannot write '" + target.string() + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
