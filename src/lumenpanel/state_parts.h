// /state.json's part for each panel, kept from one answer to the next while the panel is
// unchanged. A page or a script that polls the state then gets the panels that did not change as
// copies of text already made: making a full panel again means reading each of its 255 texts
// where its request left it on the heap, which took most of an answer's time. What is kept is
// bounded in bytes; past the bound a panel's part is made afresh for each answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lumenpanel/panel.h"

namespace lumenpanel {

/// The most bytes kept: the state of a thousand panels with every line written as long as a
/// departure (some 11 MB), with room to spare.
inline constexpr std::size_t kMaxKeptStateBytes = std::size_t{16} * 1024 * 1024;

/// The parts kept, by panel, and their bytes.
struct StateParts {
  std::vector<std::optional<std::string>> kept;
  std::size_t held = 0;
  /// The bound on `held`.
  std::size_t limit = kMaxKeptStateBytes;
};

/// Appends panel `index`'s part of /state.json as append_state_part writes it: the one kept, or
/// one made now, which is kept if the bound allows.
void append_kept_state_part(std::string& out, StateParts& parts, const std::vector<Panel>& panels,
                            std::size_t index);

/// Drops panel `index`'s part, which a request to the panel may have changed.
void forget_state_part(StateParts& parts, std::size_t index);

}  // namespace lumenpanel
