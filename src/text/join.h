// Texts joined at run time with a separator between each two, as the generated completion
// scripts and manual sections list words: here rather than through fmt::join, whose header
// would compile fmt's formatting engine again in every file that joins.
#pragma once

#include <ranges>
#include <string>
#include <string_view>

namespace text {

/// The texts of `parts` in their order, `separator` between each two.
template <std::ranges::input_range Parts>
std::string join(const Parts& parts, std::string_view separator) {
  std::string text;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) {
      text += separator;
    }
    first = false;
    text += std::string_view(part);
  }
  return text;
}

}  // namespace text
