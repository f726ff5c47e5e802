// podwright::xxhash64 against the system xxHash library's XXH64 on a short,
// a medium and a large input. Both are out-of-line calls, so neither gets
// inlined into the loop.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "hash/xxhash64.h"

namespace {

std::vector<unsigned char> make_input(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
  return bytes;
}

void BM_PodwrightXxhash64(benchmark::State& state) {
  const std::vector<unsigned char> input = make_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(podwright::xxhash64(input.data(), input.size(), 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_SystemXxh64(benchmark::State& state) {
  const std::vector<unsigned char> input = make_input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(XXH64(input.data(), input.size(), 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_PodwrightXxhash64)->Arg(64)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_SystemXxh64)->Arg(64)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
