// Texts joined when the program is compiled: a fixed text that names another constant, such as
// a help text that gives a default, without a run paying to build it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace joined_detail {

template <const auto& parts>
constexpr std::size_t joined_size() {
  std::size_t size = 0;
  for (const std::string_view part : parts) {
    size += part.size();
  }
  return size;
}

template <const auto& parts>
inline constexpr std::array<char, joined_size<parts>()> joined_storage = [] {
  std::array<char, joined_size<parts>()> text{};
  std::size_t at = 0;
  for (const std::string_view part : parts) {
    for (const char c : part) {
      text[at++] = c;
    }
  }
  return text;
}();

}  // namespace joined_detail

/// The texts of `parts`, a constant array of string views, as one text.
template <const auto& parts>
inline constexpr std::string_view joined{joined_detail::joined_storage<parts>.data(),
                                         joined_detail::joined_storage<parts>.size()};
