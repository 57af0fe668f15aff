// Micro-benchmarks of the work a run does besides its system calls.
#include <benchmark/benchmark.h>

#include <string>

#include "diagnostics/log.h"
#include "link/hex.h"
#include "protocol/cp1250.h"
#include "protocol/frame.h"

namespace {

// The input is made before the loop, so only building the packet is timed; DoNotOptimize keeps the
// unused result from being optimised away.
void BM_BuildPacketDisplayOn(benchmark::State& state) {
  const std::uint8_t data[] = {0xFF, 0x00, 0xFE, 0x01};
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::build_packet(0xA0, 0, data));
  }
}
BENCHMARK(BM_BuildPacketDisplayOn);

void BM_BuildPacketLongestText(benchmark::State& state) {
  // Parentheses matter: braces would make a list of two bytes. As escape pairs, the 255 bytes take
  // 510 in the frame.
  const protocol::Bytes data(255, 0xC1);  // every byte escaped
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::build_packet(0x68, 0x0101, data));
  }
}
BENCHMARK(BM_BuildPacketLongestText);

void BM_DecodeFrameAck(benchmark::State& state) {
  // Nothing checks the result, so a reply edited into a malformed one would time its rejection
  // unnoticed.
  const protocol::Bytes reply = {0xC0, 0x01, 0x80, 0x08, 0x00, 0x00, 0x00, 0x00, 0x88, 0xC1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::decode_frame(reply));
  }
}
BENCHMARK(BM_DecodeFrameAck);

void BM_EncodeCp1250Czech(benchmark::State& state) {
  // 38 characters, 15 of them accented and two bytes each in UTF-8: 53 bytes in, against 28 in the
  // ASCII case below.
  const std::string text = "Příliš žluťoučký kůň úpěl ďábelské ódy";
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::encode_cp1250(text));
  }
}
BENCHMARK(BM_EncodeCp1250Czech);

void BM_EncodeCp1250Ascii(benchmark::State& state) {
  const std::string text = "Praha hl.n. 10:15 Brno 10:42";
  for (auto _ : state) {
    benchmark::DoNotOptimize(protocol::encode_cp1250(text));
  }
}
BENCHMARK(BM_EncodeCp1250Ascii);

// A DEBUG event under the default filter: one comparison, no formatting, no hex text.
void BM_DroppedDebugEvent(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and the log is to be set up once.
  static const bool installed = !diagnostics::log_init(std::nullopt).has_value();
  benchmark::DoNotOptimize(installed);
  const protocol::Bytes frame(14, 0xC0);
  for (auto _ : state) {
    diagnostics::log_debug("TX: {}", net::HexBytes{frame});
    // The call gives no result to hold on to, so this makes the compiler assume memory is read and
    // written in each round.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DroppedDebugEvent);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
