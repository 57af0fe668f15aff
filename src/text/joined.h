// Texts joined when the program is compiled: a fixed text that names another constant, such as
// a help text that gives a default or a number, without a run paying to build it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace text {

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

template <auto value>
constexpr std::size_t decimal_size() {
  std::size_t size = 1;
  for (auto rest = value / 10; rest != 0; rest /= 10) {
    ++size;
  }
  return size;
}

template <auto value>
inline constexpr std::array<char, decimal_size<value>()> decimal_storage = [] {
  std::array<char, decimal_size<value>()> text{};
  auto rest = value;
  for (std::size_t at = text.size(); at-- > 0; rest /= 10) {
    text[at] = static_cast<char>('0' + rest % 10);
  }
  return text;
}();

}  // namespace joined_detail

/// The texts of `parts`, a constant array of string views, as one text.
template <const auto& parts>
inline constexpr std::string_view joined{joined_detail::joined_storage<parts>.data(),
                                         joined_detail::joined_storage<parts>.size()};

/// A non-negative integer constant in decimal, as a text part of `joined`.
template <auto value>
requires(value >= 0) inline constexpr std::string_view decimal{
    joined_detail::decimal_storage<value>.data(), joined_detail::decimal_storage<value>.size()};

}  // namespace text
