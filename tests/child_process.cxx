/*
 * Runs a program with its stdout on a pipe and its stderr in a temporary file, so that one stream
 * is polled and a full stderr pipe cannot block the child. Fill alone reads the pipe, into
 * pending_, from which ReadLine cuts lines and ReadRest takes what is left. Wait reaps the child
 * and sets pid_ to -1, which keeps Signal and the destructor off a process id the system may have
 * given away.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The process id and the object's address in the file name keep tests that run at once apart.
ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::filesystem::path& workingDir,
                           const std::filesystem::path& input)
  : stderrFile_(std::filesystem::temp_directory_path() /
                ("pagehit-stderr-" + std::to_string(getpid()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this))))
{
  std::array<int, 2> pipeFds{};
  if (pipe(pipeFds.data()) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv = { program.string() };
  argv.insert(argv.end(), args.begin(), args.end());
  // These point into argv's strings, so argv must not change before execv, which needs the null at
  // the end.
  std::vector<char*> cArgv;
  cArgv.reserve(argv.size() + 1);
  for (auto& arg : argv) {
    cArgv.push_back(arg.data());
  }
  cArgv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    // As from a shell: the signals that end a program do so, even where the
    // test itself was started with them ignored.
    for (const int signal : { SIGHUP, SIGINT, SIGTERM }) {
      std::signal(signal, SIG_DFL);
    }
    const int in = open(input.c_str(), O_RDONLY);
    const int err = open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A relative input path is opened from the test's own directory, before chdir; a relative
    // program path is looked up after it. _exit leaves the buffers and exit handlers copied from
    // the test alone.
    if (in < 0 || err < 0 || chdir(workingDir.c_str()) != 0) {
      _exit(127);
    }
    dup2(in, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(pipeFds[0]);
    execv(cArgv[0], cArgv.data());
    _exit(127);
  }
  // While the parent held a write end, the pipe would never report its end.
  close(pipeFds[1]);
  stdout_ = pipeFds[0];
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
}

ChildProcess::~ChildProcess()
{
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(stdout_);
  std::error_code ignored;
  std::filesystem::remove(stderrFile_, ignored);
}

// False means a timeout or the end of the output; closed_ tells which.
bool ChildProcess::Fill(std::chrono::milliseconds timeout)
{
  if (closed_) {
    return false;
  }
  pollfd ready{ stdout_, POLLIN, 0 };
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
    return false;
  }
  std::array<char, 4096> chunk{};
  const ssize_t n = read(stdout_, chunk.data(), chunk.size());
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(chunk.data(), static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
    // A timeout in Fill is caught by the next pass; an unfinished last line stays in pending_ for
    // ReadRest.
    if (left.count() <= 0 || (!Fill(left) && closed_)) {
      return std::nullopt;
    }
  }
}

std::string ChildProcess::ReadRest(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    Fill(std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now()));
  }
  return std::exchange(pending_, std::string());
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  rusage usage{};
  // wait4 also gives the memory use of this one child.
  while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt; // the destructor kills it
    }
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
  peakMemoryKb_ = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // As a shell reports it: SIGKILL, 9, gives 137.
  return 128 + WTERMSIG(status);
}

void ChildProcess::Signal(int signal)
{
  if (pid_ > 0) {
    kill(pid_, signal);
  }
}

std::string ChildProcess::Stderr() const
{
  std::ifstream file(stderrFile_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

ChildProcess::Outcome ChildProcess::Finish(std::chrono::milliseconds timeout)
{
  Outcome outcome;
  // Drained before the wait, since a child blocked on a full pipe would never exit.
  outcome.out = ReadRest(timeout);
  outcome.status = Wait(10s);
  outcome.err = Stderr();
  outcome.peakMemoryKb = peakMemoryKb_;
  return outcome;
}

// A command that ends with a nonzero status gives nullopt too, and its output is dropped.
std::optional<std::string> RunCommand(const std::string& command)
{
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string output;
  std::array<char, 4096> chunk{};
  std::size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    output.append(chunk.data(), n);
  }
  if (pclose(pipe) != 0) {
    return std::nullopt;
  }
  return output;
}

std::unique_ptr<ChildProcess> StartOwnXServer(std::vector<std::string> options,
                                              std::string& display)
{
  options.insert(options.end(),
                 { "-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-nolock" });
  auto server = std::make_unique<ChildProcess>(
    "/usr/bin/Xvfb", options, std::filesystem::temp_directory_path());
  // The server writes its display number to descriptor 1 once it is ready, so this line is both
  // the signal to go on and the name: "7" gives ":7". It runs only as long as the caller keeps the
  // returned object.
  const auto number = server->ReadLine(20s);
  EXPECT_TRUE(number) << "Xvfb did not start: " << server->Stderr();
  display = ":" + number.value_or("");
  return server;
}
