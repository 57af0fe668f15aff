// The logging set-up in a process of its own: nothing may have installed a facility before.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/log.h"
#include "diagnostics/log_file.h"

namespace diagnostics {

namespace {

namespace fs = std::filesystem;

// The system's message, then " (os error N)"; the message and the code differ by platform.
bool is_os_error_text(const std::string& text) {
  constexpr std::string_view kCode = " (os error ";
  const std::size_t code = text.rfind(kCode);
  if (code == std::string::npos || code == 0 || std::isspace(static_cast<unsigned char>(text[0])) ||
      !text.ends_with(')')) {
    return false;
  }
  const std::string_view digits =
      std::string_view(text).substr(code + kCode.size(), text.size() - code - kCode.size() - 1);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

class LogInit : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() /
        ("lumenctl-log-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // Open log files are never closed, and Windows keeps them from being removed.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(LogInit, PathDecisionFollowsTheDirectory) {
  const std::string inside = (root_ / "log" / "lumenctl.log").string();
  EXPECT_EQ(log_path_decision(inside), std::nullopt);
  std::ofstream(root_ / "log") << "a file, not a directory";
  EXPECT_EQ(log_path_decision(inside), std::nullopt);
  fs::remove(root_ / "log");
  fs::create_directory(root_ / "log");
  EXPECT_EQ(log_path_decision(inside), inside);
  EXPECT_EQ(log_path_decision("lumenctl.log"), "lumenctl.log");
  // A file in the root has the root, which always exists, as its directory.
  EXPECT_EQ(log_path_decision("/lumenctl.log"), "/lumenctl.log");

  // The same directory as the manual page names.
  EXPECT_EQ(log_directory("/velkor/log/lumenctl.log"), "/velkor/log");
  EXPECT_EQ(log_directory("/lumenctl.log"), "/");
  EXPECT_EQ(log_directory("lumenctl.log"), "");
}

TEST_F(LogInit, OpenForAppendCreatesAndNeverTruncates) {
  const fs::path path = root_ / "app.log";
  std::ofstream(path) << "old\n";
  const auto opened = open_for_append(path.string());
  ASSERT_TRUE(std::holds_alternative<LogFile>(opened));
  append_to_file(std::get<LogFile>(opened), "new\n");
  EXPECT_EQ(read(path), "old\nnew\n");

  fs::create_directory(root_ / "dir.log");
  const auto failed = open_for_append((root_ / "dir.log").string());
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_TRUE(is_os_error_text(std::get<std::string>(failed))) << std::get<std::string>(failed);
}

// Runs last among these tests: it installs the facility of this process.
TEST_F(LogInit, InstallsOnceWritesPlainLinesAndRefusesASecondInstall) {
  const fs::path path = root_ / "lumenctl.log";
  std::ofstream(path) << "earlier\n";
  static char variable[] = "LUMENCTL_LOG=lumenctl=debug";
  ::putenv(variable);

  const auto failed = log_init((root_ / "missing" / "x.log").string());
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(is_os_error_text(*failed)) << *failed;

  ASSERT_EQ(log_init(path.string()), std::nullopt);
  EXPECT_TRUE(log_enabled(Level::kDebug));
  EXPECT_FALSE(log_enabled(Level::kTrace));
  log_debug("first {}", 1);
  log_event(Level::kTrace, "dropped");
  log_error("second\nline");
  const std::string text = read(path);
  EXPECT_TRUE(text.starts_with("earlier\n")) << text;
  EXPECT_NE(text.find("DEBUG lumenctl: first 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR lumenctl: second\nline\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;

  EXPECT_EXIT(log_init(std::nullopt), testing::ExitedWithCode(101),
              "failed to set global default subscriber");
}

}  // namespace

}  // namespace diagnostics
