/* The C library's pread, in extract_test only: the counting library's reads
 * bind to this definition instead. Once armed, the read that reaches an
 * offset cuts the file it reads, as logrotate's copytruncate does to a log
 * that is being read: before that read, making the file as long again after
 * it (as the server's next lines do), or else after it. In a file of its own,
 * without the C library's fortified inline pread, which it would redefine. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include "log_cut_shim.h"

#include <dlfcn.h>
#include <stdatomic.h>
#include <sys/stat.h>
#include <unistd.h>

typedef ssize_t (*Read)(int, void*, size_t, off_t);

static atomic_llong cutAt = -1;
static atomic_bool cutBefore;
static off_t cutTo;
static const char* cutPath;

void CutLogWhenRead(const char* path, long long at, long long to, int before)
{
  cutPath = path;
  cutTo = (off_t)to;
  atomic_store(&cutBefore, before != 0);
  atomic_store(&cutAt, at);
}

int LogCutWaits(void)
{
  return atomic_exchange(&cutAt, -1) >= 0;
}

ssize_t pread(int fd, void* into, size_t size, off_t offset)
{
  Read real;
  /* The form POSIX gives for turning dlsym's result into a function pointer. */
  *(void**)&real = dlsym(RTLD_NEXT, "pread");
  long long at = atomic_load(&cutAt);
  const int cut =
    at >= 0 && offset + (off_t)size > at && atomic_compare_exchange_strong(&cutAt, &at, -1);
  const int before = atomic_load(&cutBefore);
  struct stat whole;
  if (cut && (fstat(fd, &whole) != 0 || (before && truncate(cutPath, cutTo) != 0))) {
    return -1;
  }
  const ssize_t read = real(fd, into, size, offset);
  if (cut && truncate(cutPath, before ? whole.st_size : cutTo) != 0) {
    return -1;
  }
  return read;
}
