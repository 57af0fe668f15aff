// The logging set-up in a process of its own: nothing may have installed a facility before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diagnostics/log.h"
#include "diagnostics/log_output.h"

namespace {

namespace fs = std::filesystem;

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
  void TearDown() override { fs::remove_all(root_); }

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
  EXPECT_EQ(std::get<std::string>(failed), "Is a directory (os error 21)");
}

// Runs last among these tests: it installs the facility of this process.
TEST_F(LogInit, InstallsOnceWritesPlainLinesAndRefusesASecondInstall) {
  const fs::path path = root_ / "lumenctl.log";
  std::ofstream(path) << "earlier\n";
  ::setenv(kLogFilterVariable, "lumenctl=debug", 1);

  const auto failed = log_init((root_ / "missing" / "x.log").string());
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, "No such file or directory (os error 2)");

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
