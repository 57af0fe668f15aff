#include "diagnostics/image_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace diagnostics {

namespace {

constexpr std::uint64_t kPreferredBase = 0x140000000;
// Where the test image's symbol table starts: after the headers and two section headers.
constexpr std::size_t kSymbolTable = 0x44 + 20 + 240 + 2 * 40;
// Where address space randomisation might load the image instead (below 4 GiB where addresses
// are 32 bits wide).
constexpr std::uintptr_t kLoadedAt = sizeof(void*) == 8 ? 0x7ff6'1234'0000 : 0x7234'0000;

// A symbol record as the image's COFF symbol table holds it.
struct Symbol {
  std::string name;
  std::uint32_t value = 0;
  std::int16_t section = 0;
  std::uint16_t type = 0;
  std::uint8_t storage = 0;
  std::uint8_t aux = 0;
};

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  if (out.size() < at + sizeof value) {
    out.resize(at + sizeof value);
  }
  std::memcpy(out.data() + at, &value, sizeof value);
}

// A minimal 64-bit PE image: two sections (.text at 0x1000, 0x100 bytes; .data at 0x2000) and
// the given symbols, with long names in the string table after them.
std::vector<std::uint8_t> image(const std::vector<Symbol>& symbols) {
  std::vector<std::uint8_t> out(kSymbolTable);
  put<std::uint32_t>(out, 0x3C, 0x40);
  put<std::uint32_t>(out, 0x40, 0x00004550);  // "PE\0\0"
  const std::size_t header = 0x44;
  const std::uint16_t optional_size = 240;
  const std::size_t sections = header + 20 + optional_size;
  const std::size_t table = kSymbolTable;
  std::size_t records = 0;
  for (const Symbol& symbol : symbols) {
    records += 1 + symbol.aux;
  }
  put<std::uint16_t>(out, header, 0x8664);
  put<std::uint16_t>(out, header + 2, 2);
  put<std::uint32_t>(out, header + 8, static_cast<std::uint32_t>(table));
  put<std::uint32_t>(out, header + 12, static_cast<std::uint32_t>(records));
  put<std::uint16_t>(out, header + 16, optional_size);
  put<std::uint16_t>(out, header + 20, 0x20B);  // PE32+
  put<std::uint64_t>(out, header + 20 + 24, kPreferredBase);
  std::memcpy(out.data() + sections, ".text", 5);
  put<std::uint32_t>(out, sections + 8, 0x100);
  put<std::uint32_t>(out, sections + 12, 0x1000);
  put<std::uint32_t>(out, sections + 40 + 8, 0x80);
  put<std::uint32_t>(out, sections + 40 + 12, 0x2000);

  std::string strings(4, '\0');
  std::size_t at = table;
  for (const Symbol& symbol : symbols) {
    if (symbol.name.size() <= 8) {
      out.resize(std::max(out.size(), at + 8));
      std::memcpy(out.data() + at, symbol.name.data(), symbol.name.size());
    } else {
      put<std::uint32_t>(out, at, 0);
      put<std::uint32_t>(out, at + 4, static_cast<std::uint32_t>(strings.size()));
      strings += symbol.name + '\0';
    }
    put(out, at + 8, symbol.value);
    put(out, at + 12, symbol.section);
    put(out, at + 14, symbol.type);
    put(out, at + 16, symbol.storage);
    put(out, at + 17, symbol.aux);
    at += 18 * (1 + std::size_t{symbol.aux});
  }
  out.resize(at);
  const auto size = static_cast<std::uint32_t>(strings.size());
  std::memcpy(strings.data(), &size, sizeof size);
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

const std::vector<Symbol> kSymbols = {
    // A section symbol, with its auxiliary record, is no function.
    {".text", 0, 1, 0, 3, 1},
    {"first", 0x10, 1, 0x20, 2, 0},
    {"_ZN12_GLOBAL__N_18panic_asEv", 0x40, 1, 0x20, 3, 1},
    {"data_obj", 0x8, 2, 0, 2, 0},
    {"last", 0xC0, 1, 0x20, 2, 0},
    {"undefined", 0, 0, 0x20, 2, 0},
};

TEST(ImageSymbols, FunctionsFromTheSymbolTableInAddressOrder) {
  const std::vector<ImageFunction> functions = image_functions(image(kSymbols));
  ASSERT_EQ(functions.size(), 3u);
  EXPECT_EQ(functions[0].name, "first");
  EXPECT_EQ(functions[0].start, 0x1010u);
  EXPECT_EQ(functions[0].end, 0x1040u);
  EXPECT_EQ(functions[1].name, "_ZN12_GLOBAL__N_18panic_asEv");
  EXPECT_EQ(functions[2].end, 0x1100u);  // the end of .text
}

TEST(ImageSymbols, AddressesAreTakenRelativeToWhereTheImageWasLoaded) {
  const std::vector<ImageFunction> functions = image_functions(image(kSymbols));
  struct Case {
    std::uintptr_t pc;
    const char* function;  // nullptr: none
  };
  const Case cases[] = {
      {kLoadedAt + 0x1010, "first"},
      {kLoadedAt + 0x103F, "first"},
      {kLoadedAt + 0x1040, "_ZN12_GLOBAL__N_18panic_asEv"},
      {kLoadedAt + 0x10FF, "last"},
      {kLoadedAt + 0x1100, nullptr},  // past the section
      {kLoadedAt + 0x1005, nullptr},  // before the first function
      {kLoadedAt - 1, nullptr},
      // The preferred base means nothing once the image was loaded elsewhere.
      {static_cast<std::uintptr_t>(kPreferredBase) + 0x1010, nullptr},
  };
  for (const Case& c : cases) {
    const ImageFunction* found = function_at(functions, kLoadedAt, c.pc);
    if (c.function == nullptr) {
      EXPECT_EQ(found, nullptr) << std::hex << c.pc;
    } else {
      ASSERT_NE(found, nullptr) << std::hex << c.pc;
      EXPECT_EQ(found->name, c.function);
    }
  }
}

TEST(ImageSymbols, BytesThatAreNoImageWithSymbolsGiveNone) {
  // Cut inside the fourth record: the whole ones before it still count.
  std::vector<std::uint8_t> truncated = image(kSymbols);
  truncated.resize(kSymbolTable + 3 * 18 + 5);
  const std::vector<ImageFunction> whole = image_functions(truncated);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].name, "first");
  EXPECT_TRUE(image_functions(image({})).empty());
  EXPECT_TRUE(image_functions(std::vector<std::uint8_t>(100, 0xFF)).empty());
  EXPECT_TRUE(image_functions({}).empty());
}

}  // namespace

}  // namespace diagnostics
