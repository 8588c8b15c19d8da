#include "common/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool ReplaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::string& temporary)>& write,
                 std::string& error)
{
  if (target.filename().empty()) {
    error = "'" + target.string() + "' names a folder, not a file";
    return false;
  }
  // Beside the target, so that the rename stays on one file system.
  const std::filesystem::path folder =
    target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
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

  if (!write(temporary)) {
    std::remove(temporary.c_str());
    error = "cannot write '" + target.string() + "'";
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    error = "cannot write '" + target.string() + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
