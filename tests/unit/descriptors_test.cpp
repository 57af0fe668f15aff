#include "lumenfleet/descriptors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumenfleet {

namespace {

// With the standard streams open: a run needs them, its loop's files and those of a moment
// (12), then a file for each connection and two for each lookup.
constexpr std::size_t kStandardStreams = 3;

TEST(Descriptors, WhatFitsWithinTheOpenFileLimit) {
  struct Case {
    std::string name;
    InProgress wanted;
    std::size_t limit;
    std::optional<InProgress> fitted;
  };
  const Case cases[] = {
      {"room for everything", {100, 32}, 1024, InProgress{100, 32}},
      {"exactly room for everything", {100, 0}, 112, InProgress{100, 0}},
      {"fewer connections", {100, 0}, 20, InProgress{8, 0}},
      {"room for one connection", {100, 0}, 13, InProgress{1, 0}},
      {"no room for one", {100, 0}, 12, std::nullopt},
      {"nothing to run needs no room", {0, 0}, 5, InProgress{0, 0}},
      // The lookups take up to half the room, the connections what is left, the lookups what
      // the connections leave.
      {"fewer of both", {100, 32}, 100, InProgress{44, 22}},
      {"few connections leave the lookups more", {4, 32}, 60, InProgress{4, 22}},
      {"room for one of each", {10, 5}, 15, InProgress{1, 1}},
      {"no room for a lookup beside a connection", {10, 5}, 14, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within(c.wanted, kStandardStreams, c.limit), c.fitted) << c.name;
  }
}

TEST(Descriptors, TheWordsNameTheLimitAndWhatRuns) {
  EXPECT_EQ(fewer_at_once_text({100, 0}, {8, 0}, 20),
            "the open-file limit of 20 leaves room for 8 of the 100 connections at once: running "
            "8 at a time");
  EXPECT_EQ(fewer_at_once_text({100, 32}, {44, 22}, 100),
            "the open-file limit of 100 leaves room for 44 of the 100 connections and 22 of the 32 "
            "lookups at once: running 44 at a time");
  EXPECT_EQ(no_room_text({100, 0}, kStandardStreams, 5),
            "the open-file limit of 5 leaves no room for a connection: 3 files are open, and at "
            "least 13 are needed");
}

}  // namespace

}  // namespace lumenfleet
