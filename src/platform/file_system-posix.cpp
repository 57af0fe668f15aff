/*
 * Answers path and directory questions through POSIX calls.
 */
#include <sys/stat.h>

#include "platform/file_system.h"

namespace platform {

bool is_path_separator(char c) {
  return c == '/';
}

bool directory_exists(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a directory counts.
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace platform
