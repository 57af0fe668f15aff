// Function names from a Windows executable's own COFF symbol table, which GNU ld keeps in the
// image when the debug information is stripped and which Windows' dbghelp does not read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace diagnostics {

/// A function of an image: where its code starts and ends, relative to the image's load
/// address, and its name as the symbol table holds it (mangled).
struct ImageFunction {
  std::uint32_t start = 0;
  /// The next function's start, or the end of the function's section.
  std::uint32_t end = 0;
  std::string name;
};

/// The functions of a PE image file's symbol table, sorted by start; empty for bytes that are
/// no PE image, or an image without a symbol table.
std::vector<ImageFunction> image_functions(std::span<const std::uint8_t> image);

/// The function that holds `pc` in an image loaded at `load_address` (wherever address space
/// randomisation put it), or nullptr.
const ImageFunction* function_at(const std::vector<ImageFunction>& functions,
                                 std::uintptr_t load_address, std::uintptr_t pc);

}  // namespace diagnostics
