#include "diagnostics/log.h"

#include <atomic>
#include <mutex>

#include "diagnostics/log_file.h"
#include "diagnostics/log_filter.h"
#include "diagnostics/log_line.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace diagnostics {

namespace log_detail {
Level program_threshold = Level::kOff;
}  // namespace log_detail

namespace {

struct Facility {
  Filter filter;
  LogSetUp set_up;
  std::optional<LogFile> file;
  std::mutex file_lock;
};

// Created once by log_init and never destroyed, so events stay safe until the process is gone.
Facility* g_facility = nullptr;

// A thread's buffers for its events' message and line, reused from one event to the next.
struct ThreadBuffers {
  std::string message;
  std::string line;
  ThreadBuffers* next = nullptr;
};

// Every thread's buffers, made on its first event and kept until the process ends: a
// thread_local object with a destructor would be destroyed as its thread ends, which the
// Windows threads of mingw-w64 do unreliably (a thread that had logged could fault as it
// ended). Listed here, they stay reachable for a leak checker.
std::atomic<ThreadBuffers*> g_thread_buffers{nullptr};

ThreadBuffers& thread_buffers() {
  thread_local ThreadBuffers* buffers = nullptr;
  if (buffers == nullptr) {
    buffers = new ThreadBuffers();
    buffers->next = g_thread_buffers.load();
    while (!g_thread_buffers.compare_exchange_weak(buffers->next, buffers)) {
    }
  }
  return *buffers;
}

void write_line(Level level, std::string_view message) {
  std::string& line = thread_buffers().line;
  const std::string_view target = g_facility->set_up.target;
  format_line(line, platform::local_time_now(), level, target, message, g_facility->set_up.styled);
  platform::write_stderr(line);
  if (g_facility->file) {
    format_line(line, platform::local_time_now(), level, target, message, false);
    const std::lock_guard<std::mutex> hold(g_facility->file_lock);
    append_to_file(*g_facility->file, line);
  }
}

}  // namespace

void log_detail::write_event(Level level, fmt::string_view format, fmt::format_args args) {
  if (g_facility == nullptr) {
    return;
  }
  std::string& message = thread_buffers().message;
  message.clear();
  fmt::vformat_to(std::back_inserter(message), format, args);
  write_line(level, message);
}

std::optional<std::string> log_init(const std::optional<std::string>& log_path) {
  return log_init(log_path, LogSetUp{});
}

std::optional<std::string> log_init(const std::optional<std::string>& log_path,
                                    const LogSetUp& set_up) {
  if (g_facility != nullptr) {
    // The first words are the documented report of this failure and stay as they are: the
    // "global default subscriber" is the process-wide logging facility that log_init sets up.
    platform::write_stderr(
        "failed to set global default subscriber: a logging facility is already set\n");
    platform::end_process(platform::kExitPanic);
  }
  Filter filter =
      filter_from_variable(platform::environment_variable(kLogFilterVariable), set_up.target);
  std::optional<LogFile> file;
  if (log_path) {
    auto opened = open_for_append(*log_path);
    if (auto* error = std::get_if<std::string>(&opened)) {
      return std::move(*error);
    }
    file = std::get<LogFile>(opened);
  }
  g_facility = new Facility{std::move(filter), set_up, file, {}};
  log_detail::program_threshold = threshold_for(g_facility->filter, set_up.target);
  return std::nullopt;
}

std::string log_directory(const std::string& log_file) {
  std::size_t end = log_file.size();
  while (end > 0 && !platform::is_path_separator(log_file[end - 1])) {
    --end;
  }
  return log_file.substr(0, end > 1 ? end - 1 : end);
}

std::optional<std::string> log_path_decision(const std::string& log_file) {
  const std::string directory = log_directory(log_file);
  if (!directory.empty() && !platform::directory_exists(directory)) {
    return std::nullopt;
  }
  return log_file;
}

void set_up_logging(const std::string& log_file, const LogSetUp& set_up) {
  const std::optional<std::string> path = log_path_decision(log_file);
  if (auto error = log_init(path, set_up)) {
    platform::write_stderr(
        fmt::format("warning: file logging disabled ({}); using stderr only\n", *error));
    log_init(std::nullopt, set_up);
  }
}

}  // namespace diagnostics
