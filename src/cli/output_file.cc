#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace podwright {

std::FILE* create_output(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) std::fprintf(stderr, "podwright: ERROR: cannot create '%s'\n", path);
  return file;
}

bool finish_output(std::FILE* file, const char* path) {
  bool failed = std::ferror(file) != 0;
  failed |= std::fflush(file) != 0;
  failed |= std::fclose(file) != 0;
  if (!failed) return true;
  std::fprintf(stderr, "podwright: ERROR: failed to write '%s'\n", path);
  struct stat status;
  if (lstat(path, &status) == 0 && S_ISREG(status.st_mode)) unlink(path);
  return false;
}

bool finish_stdout() {
  bool failed = std::ferror(stdout) != 0;
  failed |= std::fflush(stdout) != 0;
  if (!failed) return true;
  std::fprintf(stderr, "podwright: ERROR: failed to write standard output\n");
  return false;
}

}  // namespace podwright
