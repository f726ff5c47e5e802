/* Loaded into podwright with LD_PRELOAD by read_rule_test.cc: every read of
 * a regular file of at least 4096 bytes (kBounceFrom in os/aligned_read.h)
 * is checked against the read rule, that the destination and the file
 * offset agree modulo 64, and one line per read is appended to the file
 * that READ_RULE_LOG names:
 *
 *   ok read 65536
 *   misplaced pread 65536 at offset 300001 into ...0010
 *
 * Reads of the C library's own (stdio, the loader) do not pass through here;
 * podwright reads file data with read and pread only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kAlignment = 64, kCheckedFrom = 4096 };

static void note(const char* call, const void* destination, size_t size, off_t offset) {
  const char* path = getenv("READ_RULE_LOG");
  if (path == NULL) return;
  char line[200];
  const int misplaced = ((uintptr_t)destination - (uint64_t)offset) % kAlignment != 0;
  const int length = misplaced
                         ? snprintf(line, sizeof line, "misplaced %s %zu at offset %lld into %p\n",
                                    call, size, (long long)offset, destination)
                         : snprintf(line, sizeof line, "ok %s %zu\n", call, size);
  const int saved = errno;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (write(fd, line, (size_t)length) < 0) { /* the test then misses the line */
    }
    close(fd);
  }
  errno = saved;
}

static int is_regular(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

static off_t offset_before(int fd, size_t size) {
  if (size < kCheckedFrom || !is_regular(fd)) return -1;
  return lseek(fd, 0, SEEK_CUR);
}

typedef ssize_t (*ReadFunction)(int, void*, size_t);
typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);

ssize_t read(int fd, void* destination, size_t size) {
  static ReadFunction real;
  if (real == NULL) real = (ReadFunction)dlsym(RTLD_NEXT, "read");
  const off_t offset = offset_before(fd, size);
  const ssize_t got = real(fd, destination, size);
  if (offset >= 0 && got > 0) note("read", destination, size, offset);
  return got;
}

ssize_t __read_chk(int fd, void* destination, size_t size, size_t room) {
  (void)room;
  return read(fd, destination, size);
}

static ssize_t checked_pread(const char* name, int fd, void* destination, size_t size,
                             off_t offset) {
  static PreadFunction real;
  if (real == NULL) real = (PreadFunction)dlsym(RTLD_NEXT, "pread64");
  const ssize_t got = real(fd, destination, size, offset);
  if (got > 0 && size >= kCheckedFrom && is_regular(fd)) note(name, destination, size, offset);
  return got;
}

ssize_t pread(int fd, void* destination, size_t size, off_t offset) {
  return checked_pread("pread", fd, destination, size, offset);
}

ssize_t pread64(int fd, void* destination, size_t size, off_t offset) {
  return checked_pread("pread", fd, destination, size, offset);
}

ssize_t __pread64_chk(int fd, void* destination, size_t size, off_t offset, size_t room) {
  (void)room;
  return checked_pread("pread", fd, destination, size, offset);
}
