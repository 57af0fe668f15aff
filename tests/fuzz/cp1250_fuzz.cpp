// UTF-8 decoding and the code page 1250 encoder: one byte per character, and every byte that
// is not a replacement stands for its character.
#include <string>

#include "fuzz_check.h"
#include "protocol/cp1250.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const protocol::Bytes encoded =
      protocol::encode_cp1250(text);  // ill-formed input too: never read past the end
  FUZZ_CHECK(encoded.size() <= text.size());
  if (!text::utf8_valid(text)) {
    return 0;
  }
  std::size_t index = 0;
  for (std::size_t offset = 0; offset < text.size(); ++index) {
    const text::Utf8Char c = text::utf8_decode(text, offset);
    FUZZ_CHECK(c.length > 0 && index < encoded.size());
    const std::optional<std::uint8_t> byte = protocol::cp1250_byte(c.code_point);
    FUZZ_CHECK(encoded[index] == byte.value_or(protocol::kReplacementByte));
    if (byte) {
      FUZZ_CHECK(protocol::cp1250_char(*byte) == c.code_point);
    }
    offset += c.length;
  }
  FUZZ_CHECK(index == encoded.size());
  FUZZ_CHECK(text::utf16_to_utf8(text::utf8_to_utf16(text)) == text);
  return 0;
}
