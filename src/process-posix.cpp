/*
 * Output goes through write_all straight to the descriptors, past stdio's buffers; std::exit runs
 * exit handlers.
 */
#include "process.h"

#include <cstdlib>

#include "write_all-posix.h"

void end_process(int status) {
  std::exit(status);
}

void write_stdout(std::string_view text) {
  write_all(STDOUT_FILENO, text);
}

void write_stderr(std::string_view text) {
  write_all(STDERR_FILENO, text);
}
