#include "common/replace_file.h"

#include "common/guarded_main.h"
#include "common/quoted.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The kernel's own limit on the symbolic links met in one path.
constexpr int kMaxLinks = 40;
// The signals that remove a named temporary file before the process dies.
constexpr std::array kRemovingSignals{ SIGINT, SIGTERM, SIGHUP };
// Short, so that a target name of any length the file system takes still works.
constexpr std::string_view kTemporaryPrefix = ".pagehit-";
constexpr std::size_t kRandomLetters = 6;
constexpr int kNameAttempts = 100;
// Where an unnamed temporary file is reached by a name, to link it into its
// folder; a process without /proc (a container, a chroot) has none.
constexpr const char* kOwnDescriptors = "/proc/self/fd";

class FileDescriptor
{
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor()
  {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }

private:
  int fd_;
};

// Sets error to what and the reason failure names; false, for the caller to
// return.
bool SetError(const std::string& what, int failure, std::string& error)
{
  error = what + ": " + std::strerror(failure);
  return false;
}

// Writes all of content, through short writes, interruptions and a descriptor
// that does not block. Returns 0 or the error.
int WriteAll(int fd, std::string_view content)
{
  while (!content.empty()) {
    const ssize_t written = write(fd, content.data(), content.size());
    if (written > 0) {
      content.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0) {
      return EIO;
    } else if (errno == EAGAIN) {
      pollfd ready{ fd, POLLOUT, 0 };
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
        return errno;
      }
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The named temporary file that exists now, for the signal handler. The name
// is written before the flag is set, both while the owner (the thread that
// replaces the file) holds the signals back, so that the handler never sees
// half of a change.
std::atomic<bool> gNamed{ false };
std::atomic<int> gNamedFolder{ -1 };
std::array<char, kTemporaryPrefix.size() + kRandomLetters + 1> gNamedTemporary{};
std::atomic<pid_t> gOwner{ 0 };
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads them");

pid_t ThisThread()
{
  return static_cast<pid_t>(syscall(SYS_gettid));
}

void RemoveTemporaryAndDie(int signal)
{
  // A signal for the process goes to any thread that does not hold it back,
  // such as one of a library's workers. Only the owner sees the name and the
  // flag change in step, so the signal is passed on to it: it takes it at
  // once, or as soon as it lets the signals in again.
  const pid_t owner = gOwner.load();
  if (owner != 0 && owner != ThisThread()) {
    syscall(SYS_tgkill, getpid(), owner, signal);
    return;
  }
  if (gNamed.load()) {
    unlinkat(gNamedFolder.load(), gNamedTemporary.data(), 0);
  }
  // The process still dies of the signal, as it would have without the handler.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// For as long as it lives, the removing signals that would end the process
// remove the named temporary first, in whichever thread they arrive. A signal
// that the process ignores or handles itself is left as it is.
class RemovedOnSignal
{
public:
  RemovedOnSignal()
  {
    gOwner = ThisThread();
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kRemovingSignals.size(); ++i) {
      struct sigaction& previous = previous_.at(i);
      installed_.at(i) = sigaction(kRemovingSignals.at(i), nullptr, &previous) == 0 &&
                         (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL &&
                         sigaction(kRemovingSignals.at(i), &action, nullptr) == 0;
    }
  }
  ~RemovedOnSignal()
  {
    for (std::size_t i = 0; i < kRemovingSignals.size(); ++i) {
      if (installed_.at(i)) {
        sigaction(kRemovingSignals.at(i), &previous_.at(i), nullptr);
      }
    }
    gOwner = 0;
  }
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
  std::array<struct sigaction, kRemovingSignals.size()> previous_ = {};
  std::array<bool, kRemovingSignals.size()> installed_ = {};
};

// Holds the removing signals back from this thread for as long as it lives;
// under RemovedOnSignal, the other threads pass them on to this one.
class SignalsHeld
{
public:
  SignalsHeld()
  {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kRemovingSignals) {
      sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
  sigset_t previous_ = {};
};

// ".pagehit-" and six random letters or digits; a name that is taken is
// met by O_EXCL or linkat's EEXIST, and another is drawn.
std::string TemporaryName()
{
  constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand random(static_cast<std::uint_fast32_t>(
    std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid()));
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name += kLetters[pick(random)];
  }
  return name;
}

// The new content's file in the target's folder, until it is renamed onto the
// target. It has no name (O_TMPFILE) where the file system allows that and
// /proc can give it one for the rename, so that even SIGKILL leaves nothing
// behind; elsewhere it gets a hidden name at once, which the removing signals
// and the destructor take away again.
class TemporaryFile
{
public:
  // On failure Fd() is negative and Error() says why.
  TemporaryFile(int folder, mode_t mode) : folder_(folder)
  {
    if (access(kOwnDescriptors, X_OK) == 0) {
      fd_ = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      error_ = errno;
      if (fd_ >= 0 || (error_ != EOPNOTSUPP && error_ != EISDIR && error_ != EINVAL)) {
        return;
      }
    }
    // This file system, or this process, needs a name from the start.
    removedOnSignal_.emplace();
    error_ = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error_ == EEXIST; ++attempt) {
      const std::string name = TemporaryName();
      const SignalsHeld held;
      fd_ = openat(folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
      error_ = fd_ >= 0 ? 0 : errno;
      if (fd_ >= 0) {
        Name(name);
      }
    }
  }
  ~TemporaryFile()
  {
    if (!name_.empty()) {
      const SignalsHeld held;
      Remove();
    }
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_; }
  int Error() const { return error_; }

  // Puts the file in the place of target, a name in the folder, in one step.
  // Returns 0 or the error.
  int RenameOnto(const std::string& target)
  {
    // An unnamed file needs a name of its own for the rename; the signals are
    // held back until it has gone again, in every thread.
    std::optional<RemovedOnSignal> removing;
    if (name_.empty()) {
      removing.emplace();
    }
    const SignalsHeld held;
    if (name_.empty()) {
      const std::string self = std::string(kOwnDescriptors) + "/" + std::to_string(fd_);
      int failure = EEXIST;
      for (int attempt = 0; attempt < kNameAttempts && failure == EEXIST; ++attempt) {
        const std::string name = TemporaryName();
        failure =
          linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        if (failure == 0) {
          Name(name);
        }
      }
      if (failure != 0) {
        return failure;
      }
    }
    if (renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
      const int failure = errno;
      Remove();
      return failure;
    }
    Forget();
    return 0;
  }

private:
  // These run with the signals held back.
  void Name(const std::string& name)
  {
    name_ = name;
    std::copy_n(name.c_str(), name.size() + 1, gNamedTemporary.begin());
    gNamedFolder = folder_;
    gNamed = true;
  }
  void Forget()
  {
    gNamed = false;
    name_.clear();
  }
  void Remove()
  {
    unlinkat(folder_, name_.c_str(), 0);
    Forget();
  }

  int folder_;
  int fd_ = -1;
  int error_ = 0;
  std::string name_;
  std::optional<RemovedOnSignal> removedOnSignal_;
};

std::optional<int> Number(std::string_view text)
{
  int value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

struct Descriptor
{
  int process;
  int number;
};

// The open descriptor that path names: its folder is a process's folder of
// descriptors, /proc/PID/fd or /proc/PID/task/TID/fd, where /proc/self/fd,
// /dev/fd and /dev/stdout lead.
std::optional<Descriptor> NamedDescriptor(const fs::path& path)
{
  const auto number = Number(path.filename().string());
  if (!number) {
    return std::nullopt;
  }
  std::error_code failure;
  const fs::path folder =
    fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), failure);
  if (failure) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  for (const auto& part : folder) {
    parts.push_back(part.string());
  }
  const bool processFolder =
    parts.size() == 4 || (parts.size() == 6 && parts[3] == "task" && Number(parts[4]).has_value());
  if (!processFolder || parts[0] != "/" || parts[1] != "proc" || parts.back() != "fd") {
    return std::nullopt;
  }
  const auto process = Number(parts[2]);
  if (!process) {
    return std::nullopt;
  }
  return Descriptor{ *process, *number };
}

// What a target leads to. Its symbolic links are followed one at a time, so
// that a link into a folder of descriptors is taken for the descriptor it
// stands for, not for the file behind it.
struct Destination
{
  fs::path path; // the target, or where its last link points
  std::optional<Descriptor> descriptor;
  std::optional<struct stat> status; // nothing where path does not exist yet
};

// Returns 0 or the error.
int Resolve(const fs::path& target, Destination& destination)
{
  destination.path = target;
  for (int links = 0;; ++links) {
    destination.descriptor = NamedDescriptor(destination.path);
    if (destination.descriptor) {
      return 0;
    }
    struct stat status = {};
    if (lstat(destination.path.c_str(), &status) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(status.st_mode)) {
      destination.status = status;
      return 0;
    }
    if (links == kMaxLinks) {
      return ELOOP;
    }
    std::error_code failure;
    const fs::path next = fs::read_symlink(destination.path, failure);
    if (failure) {
      return failure.value();
    }
    destination.path = next.is_absolute() ? next : destination.path.parent_path() / next;
  }
}

// Writes content into what path opens, without truncating it. Returns 0 or the error.
int WriteInto(const fs::path& path, int flags, std::string_view content)
{
  const FileDescriptor file(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags));
  return file.Get() < 0 ? errno : WriteAll(file.Get(), content);
}

bool Replace(const fs::path& file,
             const std::optional<struct stat>& existing,
             std::string_view content,
             const std::string& shown,
             std::string& error)
{
  const FileDescriptor folder(open(file.has_parent_path() ? file.parent_path().c_str() : ".",
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Through a link, the folder is that of the file it leads to.
  const std::string leadsTo = Quoted(file.string());
  const std::string folderOf = "cannot write to the folder of " + leadsTo +
                               (leadsTo == shown ? "" : ", where " + shown + " leads");
  if (folder.Get() < 0) {
    return SetError(folderOf, errno, error);
  }
  // An existing file's content stays private until the file has its mode.
  TemporaryFile temporary(folder.Get(), existing ? S_IRUSR | S_IWUSR : 0666);
  if (temporary.Fd() < 0) {
    return SetError(folderOf, temporary.Error(), error);
  }
  if (existing) {
    const bool ownerKept = fchown(temporary.Fd(), existing->st_uid, existing->st_gid) == 0;
    // A member of the file's group keeps at least the group, as chgrp can, so
    // that the group can still read what it shares.
    const bool groupKept =
      ownerKept || fchown(temporary.Fd(), static_cast<uid_t>(-1), existing->st_gid) == 0;
    mode_t mode = existing->st_mode & ~S_IFMT;
    // Never a set-user-ID or set-group-ID file of another owner or group.
    if (!ownerKept) {
      mode &= ~static_cast<mode_t>(S_ISUID);
    }
    if (!groupKept) {
      mode &= ~static_cast<mode_t>(S_ISGID);
    }
    if (fchmod(temporary.Fd(), mode) != 0) {
      return SetError("cannot keep the mode of " + shown, errno, error);
    }
  }
  int failure = WriteAll(temporary.Fd(), content);
  if (failure == 0 && fsync(temporary.Fd()) != 0) {
    failure = errno;
  }
  if (failure == 0) {
    failure = temporary.RenameOnto(file.filename().string());
  }
  if (failure != 0) {
    return SetError("cannot write " + shown, failure, error);
  }
  // The rename itself is on disk once the folder is; EINVAL: a file system
  // that cannot flush a folder.
  if (fsync(folder.Get()) != 0 && errno != EINVAL) {
    return SetError("cannot flush the folder of " + shown, errno, error);
  }
  return true;
}

// What ReplaceFile does with target, once its links are followed.
Replacement HowReplaced(const fs::path& target, const Destination& destination)
{
  if (destination.descriptor) {
    return Replacement::kWritesInto;
  }
  if (target.filename().empty() || destination.path.filename().empty() ||
      (destination.status && S_ISDIR(destination.status->st_mode))) {
    return Replacement::kFails;
  }
  if (!destination.status) {
    return Replacement::kCreates;
  }
  return S_ISREG(destination.status->st_mode) ? Replacement::kReplaces : Replacement::kWritesInto;
}

} // namespace

ReplaceTarget FindReplaceTarget(const fs::path& target)
{
  Destination destination;
  if (Resolve(target, destination) != 0) {
    return { Replacement::kFails, target };
  }
  return { HowReplaced(target, destination), destination.path };
}

bool ReplaceFile(const fs::path& target, std::string_view content, std::string& error)
{
  const std::string shown = Quoted(target.string());
  Destination destination;
  if (const int failure = Resolve(target, destination); failure != 0) {
    return SetError("cannot write " + shown, failure, error);
  }
  int failure = 0;
  switch (HowReplaced(target, destination)) {
    case Replacement::kFails:
      error = shown + (target.filename().empty() || destination.path.filename().empty()
                         ? " names a folder, not a file"
                         : " is a folder, not a file");
      return false;
    case Replacement::kWritesInto:
      if (!destination.descriptor) {
        // A device or a pipe: written into, as a shell's '>' would.
        failure = WriteInto(destination.path, 0, content);
      } else if (destination.descriptor->process != getpid()) {
        // Another process's descriptor is opened anew and appended to, so
        // that nothing written through it is overwritten.
        failure = WriteInto(destination.path, O_APPEND, content);
      } else {
        // Written through the descriptor itself, at its offset or appending
        // where it appends; a standard one that the program found closed
        // stays closed to output.
        const int fd = destination.descriptor->number;
        failure = WasClosed(fd) ? EBADF : WriteAll(fd, content);
      }
      return failure == 0 || SetError("cannot write " + shown, failure, error);
    case Replacement::kCreates:
    case Replacement::kReplaces:
      break;
  }
  return Replace(destination.path, destination.status, content, shown, error);
}
