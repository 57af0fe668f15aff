// The view's style sheet against the one list of a frame's parts: each part has its rule, and
// the sheet styles no part that the list lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "lumenpanel/explain.h"

namespace lumenpanel {

namespace {

// The names after ".role-" in a style sheet.
std::set<std::string> styled_roles(const std::string& sheet) {
  std::set<std::string> names;
  const std::string prefix = ".role-";
  for (std::size_t at = sheet.find(prefix); at != std::string::npos;
       at = sheet.find(prefix, at + 1)) {
    std::size_t end = at + prefix.size();
    while (end < sheet.size() &&
           (std::isalnum(static_cast<unsigned char>(sheet[end])) != 0 || sheet[end] == '-')) {
      ++end;
    }
    names.insert(sheet.substr(at + prefix.size(), end - at - prefix.size()));
  }
  return names;
}

TEST(RoleStyles, TheStyleSheetStylesEveryPartOfTheListAndNoOther) {
  std::ifstream file(LUMENPANEL_WEB_DIR "/panel.css");
  ASSERT_TRUE(file) << LUMENPANEL_WEB_DIR;
  std::stringstream sheet;
  sheet << file.rdbuf();
  std::set<std::string> listed;
  for (const RoleWords& words : kRoleWords) {
    listed.insert(std::string(words.name));
  }
  EXPECT_EQ(styled_roles(sheet.str()), listed);
}

TEST(RoleStyles, ThePageNamesNoPartItself) {
  // The script and the page take every part's name, note and legend entry from the events.
  for (const char* file_name : {"/panel.js", "/index.html"}) {
    std::ifstream file(std::string(LUMENPANEL_WEB_DIR) + file_name);
    ASSERT_TRUE(file) << file_name;
    std::stringstream text;
    text << file.rdbuf();
    for (const RoleWords& words : kRoleWords) {
      EXPECT_EQ(text.str().find("role-" + std::string(words.name)), std::string::npos)
          << file_name << ": " << words.name;
    }
  }
}

}  // namespace

}  // namespace lumenpanel
