// Kills pagehit-extract at random moments while it makes a data file in a
// scratch folder, and counts what it leaves behind: hidden temporary files,
// and data files that are neither the old one nor the whole new one.
// Usage: kill_during_write PAGEHIT_EXTRACT MAKE_ACCESS_LOG [ROUNDS]
// Each of SIGKILL and SIGTERM is sent ROUNDS times (default 500), after a
// delay drawn evenly from zero to the median time of a whole run.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A data file of other counts: pagehit-extract writes over nothing else.
constexpr const char* kOld = "1\n2\n3\n4\n5\n";
constexpr int kTimingRuns = 21;

std::string Contents(const fs::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return { std::istreambuf_iterator<char>(file), {} };
}

pid_t Start(const std::string& extract, const fs::path& folder)
{
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(extract.c_str(), extract.c_str(), "-q", "access.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

struct Tally
{
  int killed = 0;    // died of the signal
  int finished = 0;  // done before it arrived
  int leftovers = 0; // hidden files left in the folder
  int torn = 0;      // data files neither old nor whole and new
};

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::cerr << "usage: kill_during_write PAGEHIT_EXTRACT MAKE_ACCESS_LOG [ROUNDS]\n";
    return 2;
  }
  // The child runs in the scratch folder.
  const std::string extract = fs::absolute(argv[1]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 500;
  std::string pattern = (fs::temp_directory_path() / "pagehit-kill-XXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const fs::path data = folder / "Daily_pagehit_extracted.txt";
  // A small log, so that writing the data file is a fair share of a run.
  const std::string make =
    std::string(argv[2]) + " 20000 5 > '" + (folder / "access.log").string() + "'";
  if (std::system(make.c_str()) != 0) {
    std::cerr << "cannot make the log\n";
    return 1;
  }

  std::vector<double> times;
  for (int i = 0; i < kTimingRuns; ++i) {
    const auto start = Clock::now();
    int status = 0;
    waitpid(Start(extract, folder), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << extract << " failed\n";
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + kTimingRuns / 2, times.end());
  const double median = times[kTimingRuns / 2];
  const std::string complete = Contents(data);

  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> delay(0, median);
  std::printf("folder: %s\nmedian run: %.0f us\n", folder.c_str(), median);
  std::printf(
    "%-8s %7s %7s %9s %10s %5s\n", "signal", "rounds", "killed", "finished", "leftovers", "torn");
  for (const int signal : { SIGKILL, SIGTERM }) {
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
      std::ofstream(data, std::ios::binary) << kOld;
      const pid_t child = Start(extract, folder);
      std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(delay(random)));
      kill(child, signal);
      int status = 0;
      waitpid(child, &status, 0);
      ++(WIFSIGNALED(status) ? tally.killed : tally.finished);
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().front() == '.') {
          ++tally.leftovers;
          fs::remove(entry.path());
        }
      }
      const std::string now = Contents(data);
      tally.torn += now != kOld && now != complete ? 1 : 0;
    }
    std::printf("%-8s %7d %7d %9d %10d %5d\n",
                signal == SIGKILL ? "SIGKILL" : "SIGTERM",
                rounds,
                tally.killed,
                tally.finished,
                tally.leftovers,
                tally.torn);
  }
  fs::remove_all(folder);
  return 0;
}
