// The X server watched while a program draws through it: a server that stops
// answering half-way would leave Xlib waiting for it forever.
#ifndef PAGEHIT_COMMON_SERVER_WATCH_H
#define PAGEHIT_COMMON_SERVER_WATCH_H

#include <chrono>
#include <csignal>
#include <string>

#include <sys/types.h>

// How long an X server may take to answer before it counts as silent: a
// stopped server, or a tunnel whose far end is gone, accepts the connection
// and never answers.
inline constexpr std::chrono::seconds kServerAnswerLimit{ 5 };

// Has SIGALRM end this process, as its default action does, if it still runs
// kServerAnswerLimit from now: for a child that waits on the server.
void EndAfterAnswerLimit();

// Where the connection to the X server breaks (the server ended, or another
// client killed this one's, as xdotool windowkill does), line (one whole line,
// its end included) goes to standard error as it is now, and this process
// ends with status 1, in place of Xlib's own lines. A process forked since
// ends as Xlib ends it.
void EndWhenServerLost(std::string line);

// While it lives, a process of its own asks the X server of DISPLAY for an
// answer twice a second, on a connection of its own. Where one takes longer
// than kServerAnswerLimit, line (one whole line, its end included) goes to
// standard error as it was when the watch began, and this process ends with
// status 1. A slow server that answers is waited for. One watch at a time;
// it counts as one process under a process limit, and where none can start
// there is no watch.
class ServerWatch
{
public:
  explicit ServerWatch(std::string line);
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

private:
  std::string line_;
  int stderr_ = -1;
  pid_t watcher_ = -1;
  struct sigaction previous_ = {};
};

#endif
