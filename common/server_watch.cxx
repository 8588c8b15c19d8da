#include "common/server_watch.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kPingPause{ 500 };

// For the handler: the watcher, what to write where it ends silenced, and
// where.
volatile pid_t gWatcher = -1;
const std::string* gLine = nullptr;
volatile int gStderr = STDERR_FILENO;

// The watcher ends only when it is killed, by the parent or by its alarm: a
// server that did not answer in time.
void OnChildEnded(int /*signal*/)
{
  const int saved = errno;
  int status = 0;
  if (gWatcher > 0 && waitpid(gWatcher, &status, WNOHANG) == gWatcher) {
    gWatcher = -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      if (write(gStderr, gLine->data(), gLine->size()) < 0) {
        // Nowhere to say it; the status says it.
      }
      _exit(1);
    }
  }
  errno = saved;
}

// The watcher: a round trip to the server on a connection of its own, each
// under the alarm. It leaves the parent's streams alone, and ends with the
// parent.
[[noreturn]] void Watch(pid_t parent) noexcept
{
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) {
    _exit(0);
  }
  const int null = open("/dev/null", O_RDWR);
  for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
    dup2(null, stream);
  }
  EndAfterAnswerLimit();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    _exit(0);
  }
  for (;;) {
    EndAfterAnswerLimit();
    XSync(display, False);
    alarm(0);
    std::this_thread::sleep_for(kPingPause);
  }
}

// For the lost connection's handler: the process that gave the line, the
// line, where to write it, and Xlib's own handler.
pid_t gLostBy = -1;
std::string gLostLine;
int gLostStderr = STDERR_FILENO;
XIOErrorHandler gXlibsEnd = nullptr;

int OnServerLost(Display* display)
{
  if (getpid() != gLostBy) {
    return gXlibsEnd(display);
  }
  if (write(gLostStderr, gLostLine.data(), gLostLine.size()) < 0) {
    // Nowhere to say it; the status says it.
  }
  _exit(1);
}

} // namespace

void EndWhenServerLost(std::string line)
{
  gLostLine = std::move(line);
  // Standard error may be closed to Xlib for a while.
  gLostStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  gLostBy = getpid();
  gXlibsEnd = XSetIOErrorHandler(OnServerLost);
}

void EndAfterAnswerLimit()
{
  signal(SIGALRM, SIG_DFL);
  sigset_t alarmOnly{};
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  alarm(static_cast<unsigned>(kServerAnswerLimit.count()));
}

ServerWatch::ServerWatch(std::string line)
  : line_(std::move(line)), stderr_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
{
  gLine = &line_;
  gStderr = stderr_;
  struct sigaction onChild = {};
  onChild.sa_handler = OnChildEnded;
  onChild.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&onChild.sa_mask);
  // The handler may not run before it knows the watcher.
  sigset_t child{};
  sigset_t before{};
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  sigprocmask(SIG_BLOCK, &child, &before);
  sigaction(SIGCHLD, &onChild, &previous_);
  const pid_t parent = getpid();
  watcher_ = fork();
  if (watcher_ == 0) {
    Watch(parent);
  }
  if (watcher_ < 0) {
    // No process to spare, as under a tight process limit: no watch.
    sigaction(SIGCHLD, &previous_, nullptr);
  }
  gWatcher = watcher_;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

ServerWatch::~ServerWatch()
{
  sigaction(SIGCHLD, &previous_, nullptr);
  if (gWatcher > 0) {
    kill(gWatcher, SIGKILL);
    while (waitpid(gWatcher, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  gWatcher = -1;
  close(stderr_);
}
