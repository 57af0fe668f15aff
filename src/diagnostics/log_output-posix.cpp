#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "diagnostics/log_output.h"
#include "os_error.h"
#include "write_all-posix.h"

std::optional<LocalTime> local_time_now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return std::nullopt;
  }
  std::tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) {
    return std::nullopt;
  }
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000)};
}

bool is_path_separator(char c) {
  return c == '/';
}

bool directory_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::variant<LogFile, std::string> open_for_append(const std::string& path) {
  // Non-blocking, so that a FIFO without a reader (or any file whose open waits) fails at once
  // instead of holding up the run; it changes nothing for a regular file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    return os_error_text(errno);
  }
  return LogFile{fd};
}

void append_to_file(const LogFile& file, std::string_view text) {
  write_all(static_cast<int>(file.handle), text);
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}
