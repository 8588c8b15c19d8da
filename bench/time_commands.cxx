// Runs shell commands in turn, round after round (saying which on standard
// error), and prints for each its median wall time and its largest peak
// resident memory (the command and what it waited for).
// Usage: time_commands ROUNDS LABEL=COMMAND ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Command
{
  std::string label;
  std::string shell;
  std::vector<double> seconds;
  long peakKb = 0;
};

// Blocks until the shell ends, then adds one sample to seconds and raises peakKb if this run used
// more. Death by a signal counts as failure, like a nonzero exit.
bool RunOnce(Command& command)
{
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.shell.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails: _exit skips flushing stdio buffers copied from the parent,
    // and 127 makes the run count as failed.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  command.seconds.push_back(elapsed.count());
  command.peakKb = std::max(command.peakKb, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  // Four values give mid 2 and the mean of values[1] and values[2]. The list must not be empty,
  // which main's minimum of one round ensures.
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fputs("usage: time_commands ROUNDS LABEL=COMMAND ...\n", stderr);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only the first '=' splits, so the command may hold more of them; without one, npos + 1 wraps
    // to 0 and the whole argument is both label and command.
    const auto equals = arg.find('=');
    commands.push_back({ arg.substr(0, equals), arg.substr(equals + 1), {}, 0 });
  }
  for (int round = 0; round < rounds; ++round) {
    if (rounds > 1) {
      std::fprintf(stderr, "  round %d of %d\n", round + 1, rounds);
    }
    for (auto& command : commands) {
      if (!RunOnce(command)) {
        std::fprintf(stderr, "%s failed: %s\n", command.label.c_str(), command.shell.c_str());
        return 1;
      }
    }
  }
  for (const auto& command : commands) {
    std::printf("%s\t%.3f\t%ld\n", command.label.c_str(), Median(command.seconds), command.peakKb);
  }
  return 0;
}
