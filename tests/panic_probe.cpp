// A test-only program that sets up diagnostics as lumenctl does and then panics in the way its
// argument names, so that the end-to-end suite can check the report and the exit status.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_config.h"
#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "platform/process.h"
#include "protocol/frame.h"

namespace {

// Shows on standard output that the unwinding ran the pending clean-up.
struct Guard {
  Guard() = default;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() { platform::write_stdout("guard released\n"); }
};

void panic_on_a_thread() {
  diagnostics::panic("a panic on a thread of its own");  // probe: thread
}

// The last block that take_all_memory took; each holds the address of the one before, so that
// keeping them needs no memory of its own, and the compiler cannot leave them out.
void* volatile g_taken = nullptr;

// Takes all the memory it can get, in ever smaller blocks, and keeps it, so that nothing is left
// for what follows; at most kMaxTaken bytes, so that a run without a memory limit takes no more.
void take_all_memory() {
  constexpr std::size_t kMaxTaken = std::size_t{1} << 30;
  std::size_t taken = 0;
  for (std::size_t size = std::size_t{1} << 20; size >= sizeof(void*); size /= 2) {
    while (taken + size <= kMaxTaken) {
      void* block = std::malloc(size);
      if (block == nullptr) {
        break;
      }
      *static_cast<void**>(block) = g_taken;
      g_taken = block;
      taken += size;
    }
  }
}

[[gnu::noinline]] void panic_as(const std::string& mode) {
  if (mode == "fixed") {
    diagnostics::panic("a fixed message");  // probe: fixed
  } else if (mode == "built") {
    diagnostics::panic(fmt::format("built at run time: {}", 6 * 7));  // probe: built
  } else if (mode == "escape") {
    diagnostics::panic("bell \x07 and escape \x1b");
  } else if (mode == "frame") {
    protocol::build_packet(0x68, 0x0101, protocol::Bytes(256, 0x41));
  } else if (mode == "non-string") {
    throw 42;
  } else if (mode == "exception") {
    throw std::runtime_error("an uncaught runtime error");
  } else if (mode == "out-of-range") {
    (void)std::vector<int>{}.at(3);
  } else if (mode == "c-string") {
    throw "a thrown C string";
  } else if (mode == "thread") {
    diagnostics::start_thread(panic_on_a_thread).join();
  } else if (mode == "no-memory") {
    take_all_memory();
    diagnostics::panic("a panic with no memory left");
  }
}

int run(int argc, char** argv) {
  platform::secure_standard_streams();
  diagnostics::set_up_logging(std::string(build::kLogFile));
  diagnostics::install_panic_hook();
  const Guard guard;
  panic_as(argc > 1 ? argv[1] : "");
  return platform::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  return diagnostics::run_main(argc, argv, run);
}
