// ReplaceFile: a regular file is replaced by a new one with the old one's mode
// and owner (or its group, for a member); what is not a regular file named by
// its path (a pipe, an open descriptor) is written into; a failure says why
// and leaves the old file; no temporary file is left behind, also when a
// signal ends the process, whichever thread it reaches, and also without
// /proc.
#include "common/replace_file.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Calls of the C library that a case changes, in this test program only:
// ReplaceFile's calls bind to these definitions instead of the library's.
std::atomic<bool> gSlowLink{ false };    // holds the link-rename window open
std::atomic<int> gFolderFlushError{ 0 }; // fsync of a folder fails with it
std::atomic<bool> gTracing{ false };     // notes the flushes and renames in gCalls
std::vector<std::string> gCalls;

extern "C" int linkat(int oldFolder,
                      const char* oldName,
                      int newFolder,
                      const char* newName,
                      int flags)
{
  using Link = int (*)(int, const char*, int, const char*, int);
  static const auto real = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "linkat"));
  const int result = real(oldFolder, oldName, newFolder, newName, flags);
  if (gSlowLink) {
    usleep(300000);
  }
  return result;
}

extern "C" int fsync(int fd)
{
  using Flush = int (*)(int);
  static const auto real = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fsync"));
  struct stat status = {};
  const bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
  if (gTracing) {
    gCalls.emplace_back(folder ? "fsync folder" : "fsync file");
  }
  if (gFolderFlushError != 0 && folder) {
    errno = gFolderFlushError;
    return -1;
  }
  return real(fd);
}

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
  using Rename = int (*)(int, const char*, int, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat"));
  if (gTracing) {
    gCalls.emplace_back("rename");
  }
  return real(oldFolder, oldName, newFolder, newName);
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNew = "1500\n4200\n9999\n3000\n6543\n";
const std::string kLongName = std::string(251, 'n') + ".txt"; // 255 bytes, the most ext4 takes

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0; // no filter: the named temporary's tests skip
#endif

// Makes this process's openat refuse O_TMPFILE with EOPNOTSUPP, as a file
// system without unnamed files does, so that ReplaceFile takes a named
// temporary file. False where seccomp filters are not allowed.
bool RefuseUnnamedFiles()
{
  if (kAuditArch == 0) {
    return false;
  }
  constexpr std::uint32_t kFlagsArgument = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
  std::array<sock_filter, 10> filter = { {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    // The flags' low half: both architectures are little-endian.
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsArgument),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  } };
  const sock_fprog program = { static_cast<unsigned short>(filter.size()), filter.data() };
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Makes /proc of this process an empty tmpfs, in a mount namespace of its
// own, as in a container or a chroot without it; false where this process
// may not.
bool HideProc()
{
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") == 0;
}

enum class Temporary
{
  kUnnamed,     // O_TMPFILE, as this machine's file systems allow
  kNamed,       // refused, as on file systems without it
  kWithoutProc, // allowed, but no /proc to link it into the folder by
};

// What a child needs for the temporary, and why it may be missing.
bool PrepareFor(Temporary temporary, std::string& why)
{
  if (temporary == Temporary::kNamed && !RefuseUnnamedFiles()) {
    why = "seccomp filters are not allowed here";
    return false;
  }
  if (temporary == Temporary::kWithoutProc && !HideProc()) {
    why = "no mount namespace here, which needs CAP_SYS_ADMIN";
    return false;
  }
  return true;
}

struct Call
{
  bool skipped = false; // no seccomp filter or mount namespace here
  bool ok = false;
  std::string error;
};

// Runs step(error) in a child, once PrepareFor(temporary) holds there: the
// child shares the descriptors and the umask, and starts from the same
// mounts. Skipped where the preparation cannot be made here.
template<typename Step>
Call InChild(Temporary temporary, Step step)
{
  Call call;
  std::array<int, 2> report{};
  if (pipe(report.data()) != 0) {
    call.error = "pipe failed";
    return call;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string error;
    const char outcome = !PrepareFor(temporary, error) ? 's' : step(error) ? '1' : '0';
    const std::string message = outcome + error;
    const ssize_t ignored = write(report[1], message.data(), message.size());
    static_cast<void>(ignored);
    _exit(0);
  }
  close(report[1]);
  std::string message;
  std::array<char, 512> chunk{};
  ssize_t n = 0;
  while ((n = read(report[0], chunk.data(), chunk.size())) > 0) {
    message.append(chunk.data(), static_cast<std::size_t>(n));
  }
  close(report[0]);
  waitpid(child, nullptr, 0);
  call.skipped = message.empty() || message[0] == 's';
  call.ok = !message.empty() && message[0] == '1';
  call.error = message.empty() ? "the child reported nothing" : message.substr(1);
  return call;
}

// ReplaceFile in this process, or in a child for the named temporary (its
// O_TMPFILE refused) or without /proc.
Call CallReplaceFile(const fs::path& target, const std::string& content, Temporary temporary)
{
  if (temporary == Temporary::kUnnamed) {
    Call call;
    call.ok = ReplaceFile(target, content, call.error);
    return call;
  }
  return InChild(temporary,
                 [&](std::string& error) { return ReplaceFile(target, content, error); });
}

// What a case starts from, made in the scratch folder, which is the working
// directory. Keeps the descriptors, pipe and mount it made until the end.
class StartingState
{
public:
  explicit StartingState(const ScratchDir& dir) : dir_(dir) { umask_ = umask(022); }
  ~StartingState()
  {
    for (const int fd : fds_) {
      close(fd);
    }
    if (!mount_.empty()) {
      umount2(mount_.c_str(), MNT_DETACH);
    }
    umask(umask_);
  }
  StartingState(const StartingState&) = delete;
  StartingState& operator=(const StartingState&) = delete;

  void File(const fs::path& name, const std::string& content, mode_t mode) const
  {
    dir_.Write(name, content);
    chmod(name.c_str(), mode);
  }
  // A descriptor of a file that holds "keep\n", opened with flags and placed
  // after that line.
  int Descriptor(const fs::path& name, int flags, const std::string& content = "keep\n")
  {
    File(name, content, 0644);
    const int fd = open(name.c_str(), O_WRONLY | flags);
    lseek(fd, 5, SEEK_SET);
    fds_.push_back(fd);
    return fd;
  }
  // A FIFO with its reading end open, so that a writer does not wait.
  void Fifo(const fs::path& name)
  {
    mkfifo(name.c_str(), 0644);
    reader_ = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    fds_.push_back(reader_);
  }
  // What was written into the FIFO.
  std::optional<std::string> FifoContents() const
  {
    if (reader_ < 0) {
      return std::nullopt;
    }
    std::string content;
    std::array<char, 4096> chunk{};
    ssize_t n = 0;
    while ((n = read(reader_, chunk.data(), chunk.size())) > 0) {
      content.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return content;
  }
  // A small tmpfs in the scratch folder with nothing left free; false where
  // this process may not mount.
  bool FullFileSystem(const fs::path& name, const fs::path& file)
  {
    fs::create_directory(name);
    if (mount("tmpfs", name.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return false;
    }
    mount_ = fs::absolute(name);
    File(name / file, "old\n", 0644);
    std::ofstream filler(name / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
    return true;
  }
  void Umask(mode_t mask) const { umask(mask); }

private:
  const ScratchDir& dir_;
  mode_t umask_;
  std::vector<int> fds_;
  int reader_ = -1;
  fs::path mount_;
};

enum class Inode
{
  kCreated,  // the file did not exist before
  kReplaced, // a new file took the old one's place
  kKept,     // written into
};

struct Case
{
  const char* name;
  // Makes the starting state; returns the target, or nothing to skip.
  std::function<std::optional<std::string>(StartingState&)> prepare;
  fs::path file;        // what holds the result
  std::string expected; // its content afterwards
  Inode inode;
  mode_t mode = 0;        // its mode afterwards; 0: not checked
  const char* error = ""; // the failure's message, or "" for success
};

void PrintTo(const Case& c, std::ostream* out)
{
  *out << c.name;
}

void PrintTo(Temporary temporary, std::ostream* out)
{
  *out << (temporary == Temporary::kUnnamed ? "unnamed temporary"
           : temporary == Temporary::kNamed ? "named temporary"
                                            : "no /proc");
}

class ReplaceFileCase : public testing::TestWithParam<std::tuple<Case, Temporary>>
{};

TEST_P(ReplaceFileCase, LeavesTheExpectedFileAndNoTemporary)
{
  const auto& [c, temporary] = GetParam();
  ScratchDir dir;
  StartingState state(dir);
  const auto target = c.prepare(state);
  if (!target) {
    GTEST_SKIP() << "cannot mount a tmpfs here, which needs CAP_SYS_ADMIN";
  }
  struct stat before = {};
  const bool existed = lstat(c.file.c_str(), &before) == 0;
  const bool link = fs::is_symlink(*target);
  const auto listing = Listing(dir.Path());

  const Call call = CallReplaceFile(*target, kNew, temporary);
  if (call.skipped) {
    GTEST_SKIP() << call.error;
  }

  EXPECT_EQ(call.ok, *c.error == '\0') << call.error;
  EXPECT_NE(call.error.find(c.error), std::string::npos) << call.error;
  const auto fifo = state.FifoContents(); // reading the FIFO by its name would wait
  EXPECT_EQ(fifo ? *fifo : Contents(c.file), c.expected);
  struct stat after = {};
  ASSERT_EQ(lstat(c.file.c_str(), &after), 0);
  EXPECT_EQ(existed, c.inode != Inode::kCreated);
  if (c.inode != Inode::kCreated) {
    EXPECT_EQ(after.st_ino != before.st_ino, c.inode == Inode::kReplaced);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  if (c.mode != 0) {
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
  }
  EXPECT_EQ(fs::is_symlink(*target), link);
  auto expectedListing = listing;
  expectedListing.insert(c.file.string());
  EXPECT_EQ(Listing(dir.Path()), expectedListing);
}

std::vector<Case> Replacements()
{
  auto existing = [](mode_t mode) {
    return [mode](StartingState& s) -> std::optional<std::string> {
      s.File("counts.txt", "old\n", mode);
      return "counts.txt";
    };
  };
  auto newUnder = [](mode_t mask) {
    return [mask](StartingState& s) -> std::optional<std::string> {
      s.Umask(mask);
      return "counts.txt";
    };
  };
  return {
    { "NewFile",
      [](StartingState&) -> std::optional<std::string> { return "counts.txt"; },
      "counts.txt",
      kNew,
      Inode::kCreated,
      0644 },
    { "NewFileUnderAGroupUmask", newUnder(002), "counts.txt", kNew, Inode::kCreated, 0664 },
    { "NewFileUnderAPrivateUmask", newUnder(077), "counts.txt", kNew, Inode::kCreated, 0600 },
    { "KeepsMode0600", existing(0600), "counts.txt", kNew, Inode::kReplaced, 0600 },
    { "KeepsMode0640", existing(0640), "counts.txt", kNew, Inode::kReplaced, 0640 },
    { "KeepsMode0444", existing(0444), "counts.txt", kNew, Inode::kReplaced, 0444 },
    { "KeepsOwnerAndGroup",
      [](StartingState& s) -> std::optional<std::string> {
        s.File("counts.txt", "old\n", 0640);
        // Only root may give a file away.
        EXPECT_TRUE(chown("counts.txt", 1234, 5678) == 0 || getuid() != 0);
        return "counts.txt";
      },
      "counts.txt",
      kNew,
      Inode::kReplaced,
      0640 },
    { "ThroughALink",
      [](StartingState& s) -> std::optional<std::string> {
        s.File("real.txt", "old\n", 0600);
        fs::create_symlink("real.txt", "link.txt");
        return "link.txt";
      },
      "real.txt",
      kNew,
      Inode::kReplaced,
      0600 },
    // A relative link leads from its own folder.
    { "RelativeLinkInAnotherFolder",
      [](StartingState& s) -> std::optional<std::string> {
        fs::create_directory("stats");
        s.File("stats/real.txt", "old\n", 0600);
        fs::create_symlink("real.txt", "stats/Daily.txt");
        return "stats/Daily.txt";
      },
      "stats/real.txt",
      kNew,
      Inode::kReplaced,
      0600 },
    { "DanglingLinkCreatesItsTarget",
      [](StartingState&) -> std::optional<std::string> {
        fs::create_symlink("real.txt", "link.txt");
        return "link.txt";
      },
      "real.txt",
      kNew,
      Inode::kCreated,
      0644 },
    { "LongNameNew",
      [](StartingState&) -> std::optional<std::string> { return kLongName; },
      kLongName,
      kNew,
      Inode::kCreated,
      0644 },
    { "LongNameExisting",
      [](StartingState& s) -> std::optional<std::string> {
        s.File(kLongName, "old\n", 0644);
        return kLongName;
      },
      kLongName,
      kNew,
      Inode::kReplaced,
      0644 },
    { "FullFileSystemSaysWhyAndKeepsTheOldFile",
      [](StartingState& s) -> std::optional<std::string> {
        if (!s.FullFileSystem("full", "counts.txt")) {
          return std::nullopt;
        }
        return "full/counts.txt";
      },
      "full/counts.txt",
      "old\n",
      Inode::kKept,
      0644,
      "cannot write 'full/counts.txt': No space left on device" },
  };
}

// Neither kind of temporary file takes part in these.
std::vector<Case> WritesInto()
{
  return {
    { "FifoIsWrittenInto",
      [](StartingState& s) -> std::optional<std::string> {
        s.Fifo("pipe");
        return "pipe";
      },
      "pipe",
      kNew,
      Inode::kKept },
    { "DescriptorThatAppends",
      [](StartingState& s) -> std::optional<std::string> {
        return "/dev/fd/" + std::to_string(s.Descriptor("out.txt", O_APPEND));
      },
      "out.txt",
      "keep\n" + kNew,
      Inode::kKept,
      0644 },
    { "ProcDescriptorThatAppends",
      [](StartingState& s) -> std::optional<std::string> {
        return "/proc/self/fd/" + std::to_string(s.Descriptor("out.txt", O_APPEND));
      },
      "out.txt",
      "keep\n" + kNew,
      Inode::kKept,
      0644 },
    // Not appending: written at the descriptor's offset, over what follows.
    { "DescriptorAtItsOffset",
      [](StartingState& s) -> std::optional<std::string> {
        return "/dev/fd/" + std::to_string(s.Descriptor("out.txt", 0, "keep\nmore\n"));
      },
      "out.txt",
      "keep\n" + kNew,
      Inode::kKept,
      0644 },
  };
}

std::string CaseName(const testing::TestParamInfo<ReplaceFileCase::ParamType>& info)
{
  const Temporary temporary = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) + (temporary == Temporary::kUnnamed ? ""
                                                      : temporary == Temporary::kNamed
                                                        ? "_NamedTemporary"
                                                        : "_WithoutProc");
}

INSTANTIATE_TEST_SUITE_P(Replaces,
                         ReplaceFileCase,
                         testing::Combine(testing::ValuesIn(Replacements()),
                                          testing::Values(Temporary::kUnnamed,
                                                          Temporary::kNamed,
                                                          Temporary::kWithoutProc)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(WritesInto,
                         ReplaceFileCase,
                         testing::Combine(testing::ValuesIn(WritesInto()),
                                          testing::Values(Temporary::kUnnamed)),
                         CaseName);

// What happened to the named temporary files in a folder: inotify's events
// for names that start with ".pagehit-".
class TemporaryWatch
{
public:
  explicit TemporaryWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC))
  {
    inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_FROM);
  }
  ~TemporaryWatch() { close(fd_); }
  TemporaryWatch(const TemporaryWatch&) = delete;
  TemporaryWatch& operator=(const TemporaryWatch&) = delete;

  // Waits up to timeout for the next event on a temporary; 0 when none came.
  std::uint32_t Next(std::chrono::milliseconds timeout)
  {
    while (pending_.empty()) {
      pollfd ready{ fd_, POLLIN, 0 };
      if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
        return 0;
      }
      alignas(inotify_event) std::array<char, 4096> buffer{};
      const ssize_t n = read(fd_, buffer.data(), buffer.size());
      for (ssize_t at = 0; at < n;) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const std::string name(buffer.data() + at + sizeof event);
        if (name.rfind(".pagehit-", 0) == 0) {
          pending_.push_back(event.mask);
        }
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    const std::uint32_t mask = pending_.front();
    pending_.erase(pending_.begin());
    return mask;
  }

private:
  int fd_;
  std::vector<std::uint32_t> pending_;
};

// SIGINT, SIGTERM or SIGHUP at a random moment after the named temporary file
// appears: the process still dies of the signal, and leaves either the old
// file or the whole new one, and nothing else.
TEST(ReplaceFile, ASignalLeavesNoTemporaryBehind)
{
  constexpr int kRuns = 8;
  constexpr std::array kSignals{ SIGINT, SIGTERM, SIGHUP };
  const std::string content(8 << 20, 'x'); // long enough to be caught writing
  ScratchDir dir;
  dir.Write("counts.txt", "old\n");
  TemporaryWatch watch(dir.Path());
  std::mt19937 random(std::random_device{}());
  int caught = 0; // runs that the signal ended while the temporary had its name
  for (int run = 0; run < kRuns; ++run) {
    dir.Write("counts.txt", "old\n");
    const int signal = kSignals.at(static_cast<std::size_t>(run) % kSignals.size());
    const pid_t child = fork();
    if (child == 0) {
      for (const int s : kSignals) {
        std::signal(s, SIG_DFL);
      }
      if (!RefuseUnnamedFiles()) {
        _exit(77);
      }
      std::string error;
      _exit(ReplaceFile("counts.txt", content, error) ? 0 : 1);
    }
    const bool created = watch.Next(10s) == IN_CREATE;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      GTEST_SKIP() << "seccomp filters are not allowed here";
    }
    const bool renamed = watch.Next(0ms) == IN_MOVED_FROM;
    ASSERT_TRUE(created) << "run " << run << ": no named temporary file appeared";
    // The process dies of the signal, or it was done before the signal came.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0 && renamed))
      << "run " << run << ": status " << status;
    caught += WIFSIGNALED(status) && !renamed ? 1 : 0;
    EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{ "counts.txt" }) << "run " << run;
    const std::string now = Contents(dir.Path() / "counts.txt");
    EXPECT_TRUE(now == "old\n" || now == content)
      << "run " << run << ": " << now.size() << " bytes";
  }
  EXPECT_GT(caught, 0) << "every run finished before its signal";
}

// A signal for the process in the window between linking the unnamed
// temporary into the folder and renaming it, while another thread runs that
// does not hold the signals back (as a library's worker does not): the
// process still dies of the signal, and leaves no ".pagehit-" file.
class SignalToAnotherThread : public testing::TestWithParam<int>
{};

TEST_P(SignalToAnotherThread, LeavesNoTemporaryBehind)
{
  ScratchDir dir;
  dir.Write("counts.txt", "old\n");
  TemporaryWatch watch(dir.Path());
  const pid_t child = fork();
  if (child == 0) {
    std::signal(GetParam(), SIG_DFL);
    std::thread worker([] { pause(); });
    worker.detach();
    gSlowLink = true;
    std::string error;
    _exit(ReplaceFile("counts.txt", kNew, error) ? 0 : 1);
  }
  const bool linked = watch.Next(10s) == IN_CREATE;
  kill(child, GetParam());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(linked) << "no temporary file was linked into the folder";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
  EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{ "counts.txt" });
  const std::string now = Contents(dir.Path() / "counts.txt");
  EXPECT_TRUE(now == "old\n" || now == kNew) << now;
}

INSTANTIATE_TEST_SUITE_P(Signals,
                         SignalToAnotherThread,
                         testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A file that a team shares through its group (root:1234, 0660) in a folder
// the group may write, replaced by a member of the group who may not give the
// file to root: the new file is the member's, and still the group's.
class GroupMember : public testing::TestWithParam<Temporary>
{};

TEST_P(GroupMember, KeepsTheGroupOfASharedFile)
{
  constexpr gid_t kTeam = 1234;
  constexpr uid_t kMember = 65534;
  if (getuid() != 0) {
    GTEST_SKIP() << "only root can make a shared file and run as a member of its group";
  }
  ScratchDir dir;
  fs::create_directory("shared");
  ASSERT_EQ(chown("shared", 0, kTeam), 0);
  ASSERT_EQ(chmod("shared", 0770), 0);
  dir.Write("shared/counts.txt", "old\n");
  ASSERT_EQ(chown("shared/counts.txt", 0, kTeam), 0);
  ASSERT_EQ(chmod("shared/counts.txt", 0660), 0);

  const Call call = InChild(GetParam(), [](std::string& error) {
    // The member's own group comes first, as newgrp would not have it.
    const gid_t groups[] = { kTeam };
    if (chdir("shared") != 0 || setgroups(1, groups) != 0 || setgid(kMember) != 0 ||
        setuid(kMember) != 0) {
      error = "cannot run as a member of the group";
      return false;
    }
    return ReplaceFile("counts.txt", kNew, error);
  });
  if (call.skipped) {
    GTEST_SKIP() << call.error;
  }
  ASSERT_TRUE(call.ok) << call.error;
  EXPECT_EQ(call.error, "");
  struct stat after = {};
  ASSERT_EQ(stat("shared/counts.txt", &after), 0);
  EXPECT_EQ(Contents("shared/counts.txt"), kNew);
  EXPECT_EQ(after.st_uid, kMember);
  EXPECT_EQ(after.st_gid, kTeam);
  EXPECT_EQ(after.st_mode & 07777, 0660U) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(Listing(dir.Path() / "shared"), std::set<std::string>{ "counts.txt" });
}

INSTANTIATE_TEST_SUITE_P(Temporaries,
                         GroupMember,
                         testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         [](const testing::TestParamInfo<Temporary>& info) {
                           return std::string(info.param == Temporary::kUnnamed ? "Unnamed"
                                                                                : "Named");
                         });

// The folder is flushed after the rename, so that the rename itself is on
// disk: a failure says so, with the new content in place; a file system that
// cannot flush a folder (EINVAL) is no failure.
struct FolderFlush
{
  const char* name;
  int failure;
  const char* error; // "" for success
};

void PrintTo(const FolderFlush& flush, std::ostream* out)
{
  *out << flush.name;
}

class FolderFlushCase : public testing::TestWithParam<FolderFlush>
{};

TEST_P(FolderFlushCase, IsReportedUnlessTheFileSystemCannot)
{
  ScratchDir dir;
  dir.Write("counts.txt", "old\n");
  gFolderFlushError = GetParam().failure;
  std::string error;
  const bool ok = ReplaceFile("counts.txt", kNew, error);
  gFolderFlushError = 0;
  EXPECT_EQ(ok, *GetParam().error == '\0') << error;
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(Contents(dir.Path() / "counts.txt"), kNew);
  EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{ "counts.txt" });
}

// The new content is on the disk before the rename puts it in the old one's
// place, and the rename before ReplaceFile returns.
TEST(ReplaceFile, FlushesTheContentBeforeTheRename)
{
  ScratchDir dir;
  dir.Write("counts.txt", "old\n");
  gCalls.clear();
  gTracing = true;
  std::string error;
  const bool ok = ReplaceFile("counts.txt", kNew, error);
  gTracing = false;
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(gCalls, (std::vector<std::string>{ "fsync file", "rename", "fsync folder" }));
}

// Another process's descriptor (a shell's ">> out.txt", named as
// /proc/PID/fd/N) is opened anew and appended to: nothing written through
// it before is written over.
TEST(ReplaceFile, AppendsThroughAnotherProcesssDescriptor)
{
  ScratchDir dir;
  StartingState state(dir);
  const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" +
                           std::to_string(state.Descriptor("out.txt", O_APPEND));
  const Call call = InChild(Temporary::kUnnamed,
                            [&](std::string& error) { return ReplaceFile(path, kNew, error); });
  ASSERT_TRUE(call.ok) << call.error;
  EXPECT_EQ(Contents("out.txt"), "keep\n" + kNew);
}

INSTANTIATE_TEST_SUITE_P(
  Failures,
  FolderFlushCase,
  testing::Values(FolderFlush{ "InputOutputError",
                               EIO,
                               "cannot flush the folder of 'counts.txt': Input/output error" },
                  FolderFlush{ "FileSystemWithoutFolderFlush", EINVAL, "" }),
  [](const testing::TestParamInfo<FolderFlush>& info) { return std::string(info.param.name); });

} // namespace
