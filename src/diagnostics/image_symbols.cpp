/*
 * Finds the function that holds a program counter by reading the symbol table in the raw bytes of
 * a PE image file. One pass locates the sections, symbols and string table, a second turns
 * function symbols into address ranges sorted by start, and lookups then search that list by
 * bisection. Symbol records are found by file offset, while the ranges are relative to the load
 * address. Numeric fields go through one bounds-checked read, so a truncated file gives fewer
 * functions or none.
 */
#include "diagnostics/image_symbols.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace diagnostics {

namespace {

// Offsets and sizes of the PE/COFF structures that the lookup reads.
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::uint16_t kFunctionType = 0x20;  // a function, in the symbol's complex type

template <typename T>
std::optional<T> read(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Testing the offset first keeps the subtraction from wrapping. With 10 bytes, a 4-byte read at
  // offset 8 fails, as only 2 remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));  // the formats are little-endian
  return value;
}

struct Section {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
};

struct Layout {
  std::vector<Section> sections;
  std::size_t symbols = 0;
  std::uint32_t symbol_count = 0;
  std::size_t strings = 0;
};

std::optional<Layout> layout_of(std::span<const std::uint8_t> image) {
  const auto pe = read<std::uint32_t>(image, kPeOffsetField);
  if (!pe || read<std::uint32_t>(image, *pe) != 0x00004550u) {  // "PE\0\0"
    return std::nullopt;
  }
  const std::size_t header = std::size_t{*pe} + 4;
  const auto section_count = read<std::uint16_t>(image, header + 2);
  const auto symbols = read<std::uint32_t>(image, header + 8);
  const auto symbol_count = read<std::uint32_t>(image, header + 12);
  const auto optional_size = read<std::uint16_t>(image, header + 16);
  if (!section_count || !symbols || !symbol_count || !optional_size || *symbols == 0) {
    return std::nullopt;
  }
  // The string table follows the last symbol directly: 10 symbols at offset 1000 put it at 1180.
  Layout layout{{}, *symbols, *symbol_count, *symbols + std::size_t{*symbol_count} * kSymbolSize};
  const std::size_t table = header + kFileHeaderSize + *optional_size;
  for (std::size_t i = 0; i < *section_count; ++i) {
    const std::size_t entry = table + i * kSectionHeaderSize;
    const auto size = read<std::uint32_t>(image, entry + 8);
    const auto address = read<std::uint32_t>(image, entry + 12);
    // Symbols name their section by its position, so a section table cut short rejects the image.
    if (!size || !address) {
      return std::nullopt;
    }
    layout.sections.push_back({*address, *size});
  }
  return layout;
}

// The text from `begin` up to its terminating NUL, or up to `end` when there is none.
std::string terminated(const std::uint8_t* begin, const std::uint8_t* end) {
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

// A symbol's name: inline when it fits in eight bytes, otherwise in the string table.
std::string symbol_name(std::span<const std::uint8_t> image, const Layout& layout,
                        std::size_t symbol) {
  // Four zero bytes mark a name kept in the string table, at the offset in the next four. The
  // whole record must lie within the image, which image_functions has checked by reading its last
  // byte.
  if (read<std::uint32_t>(image, symbol) != 0u) {
    return terminated(image.data() + symbol, image.data() + symbol + 8);
  }
  const auto offset = read<std::uint32_t>(image, symbol + 4);
  const std::size_t at = layout.strings + offset.value_or(0);
  if (!offset || at >= image.size()) {
    return {};
  }
  return terminated(image.data() + at, image.data() + image.size());
}

}  // namespace

std::vector<ImageFunction> image_functions(std::span<const std::uint8_t> image) {
  const std::optional<Layout> layout = layout_of(image);
  if (!layout) {
    return {};
  }
  std::vector<ImageFunction> functions;
  for (std::uint32_t i = 0; i < layout->symbol_count; ++i) {
    const std::size_t symbol = layout->symbols + std::size_t{i} * kSymbolSize;
    const auto value = read<std::uint32_t>(image, symbol + 8);
    const auto section = read<std::int16_t>(image, symbol + 12);
    const auto type = read<std::uint16_t>(image, symbol + 14);
    const auto aux_count = read<std::uint8_t>(image, symbol + 17);
    // A symbol table cut short ends the scan, and the functions found so far are kept.
    if (!value || !section || !type || !aux_count) {
      break;
    }
    i += *aux_count;  // auxiliary records follow their symbol
    // Section numbers count from 1; zero and negative ones mark symbols without a section, such as
    // undefined or absolute ones.
    if (*type != kFunctionType || *section < 1 ||
        static_cast<std::size_t>(*section) > layout->sections.size()) {
      continue;
    }
    const Section& home = layout->sections[static_cast<std::size_t>(*section) - 1];
    // The end is provisional, that of the section: value 0x40 in a section at 0x1000 of size 0x500
    // gives 0x1040 to 0x1500.
    functions.push_back(
        {home.address + *value, home.address + home.size, symbol_name(image, *layout, symbol)});
  }
  std::sort(functions.begin(), functions.end(),
            [](const ImageFunction& a, const ImageFunction& b) { return a.start < b.start; });
  // A function ends where the next one starts, within its section.
  for (std::size_t i = 0; i + 1 < functions.size(); ++i) {
    // Of two functions with the same start, the one sorted first gets an empty range, and
    // function_at picks the other.
    functions[i].end = std::min(functions[i].end, functions[i + 1].start);
  }
  return functions;
}

const ImageFunction* function_at(const std::vector<ImageFunction>& functions,
                                 std::uintptr_t load_address, std::uintptr_t pc) {
  if (pc < load_address || pc - load_address > UINT32_MAX) {
    return nullptr;
  }
  const auto offset = static_cast<std::uint32_t>(pc - load_address);
  // The first function starting after the offset follows the candidate: with starts 0x1000 and
  // 0x1040, offset 0x1050 leads to 0x1040.
  auto after = std::upper_bound(
      functions.begin(), functions.end(), offset,
      [](std::uint32_t value, const ImageFunction& function) { return value < function.start; });
  if (after == functions.begin()) {
    return nullptr;
  }
  const ImageFunction& candidate = *(after - 1);
  // The end is exclusive, so an offset in the padding between sections finds nothing. The pointer
  // is into the caller's vector and lasts only while that stays unchanged.
  return offset < candidate.end ? &candidate : nullptr;
}

}  // namespace diagnostics
