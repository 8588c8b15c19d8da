// Starting a program under test and talking to it through its standard streams.
#ifndef PAGEHIT_TESTS_CHILD_PROCESS_H
#define PAGEHIT_TESTS_CHILD_PROCESS_H

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// Under the sanitizers memory is the sanitizers' and limits on it fail at start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using namespace std::chrono_literals;

// A running program: standard output comes through a pipe, standard error
// goes to a file, standard input comes from a file (empty by default).
class ChildProcess
{
public:
  ChildProcess(const std::filesystem::path& program,
               const std::vector<std::string>& args,
               const std::filesystem::path& workingDir,
               const std::filesystem::path& input = "/dev/null");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next whole line of standard output, without its line feed, or nothing
  // when none arrives in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything written to standard output until the program closes it.
  std::string ReadRest(std::chrono::milliseconds timeout);
  // The exit status, or nothing if the program was still running and was killed.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Stderr() const;
  // Sends the program a signal, unless it has been waited for.
  void Signal(int signal);

  struct Outcome
  {
    std::optional<int> status;
    std::string out;
    std::string err;
    long peakMemoryKb = 0; // the largest resident memory the program reached
  };
  // Reads standard output to its end, waits for the exit, and takes standard error.
  Outcome Finish(std::chrono::milliseconds timeout);

private:
  bool Fill(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdout_ = -1;
  bool closed_ = false;
  std::string pending_;
  std::filesystem::path stderrFile_;
  long peakMemoryKb_ = 0;
};

// An X server of the test's own, Xvfb with these options besides: it picks a
// free display number and listens on an abstract socket only, taking no lock
// file, so that it leaves nothing behind. display gets its name.
std::unique_ptr<ChildProcess> StartOwnXServer(std::vector<std::string> options,
                                              std::string& display);

// Runs a shell command and returns its standard output; nothing when it fails.
std::optional<std::string> RunCommand(const std::string& command);

#endif
