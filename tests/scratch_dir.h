// A fresh temporary folder that becomes the working directory for one test,
// and what a test reads back from it.
#ifndef PAGEHIT_TESTS_SCRATCH_DIR_H
#define PAGEHIT_TESTS_SCRATCH_DIR_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include <cstdlib>

class ScratchDir
{
public:
  ScratchDir() : previous_(std::filesystem::current_path())
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "pagehit-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir()
  {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Writes content byte for byte (binary, so that CR and NUL stay as given).
  void Write(const std::filesystem::path& name, std::string_view content) const
  {
    std::ofstream(path_ / name, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  }

private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A file's bytes; empty when it cannot be read.
inline std::string Contents(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return { std::istreambuf_iterator<char>(file), {} };
}

// The paths of everything in folder, below it too, relative to it.
inline std::set<std::string> Listing(const std::filesystem::path& folder)
{
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

#endif
