// Time for the app origin to answer all four interface files from the generated table,
// decompression included. The handler keeps no cache, so "warm" differs from "cold" only in
// what the CPU and the page cache already hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app_profile.hpp"
#include "asset_table.hpp"
#include "origin_handler.hpp"

namespace {

std::vector<std::string> all_urls() {
  std::vector<std::string> urls;
  for (const auto& a : quorvel::embedded_asset_table().entries())
    urls.push_back(std::string(quorvel::kAppOrigin) + std::string(a.path));
  return urls;
}

std::size_t answer_all(const std::vector<std::string>& urls) {
  std::size_t bytes = 0;
  for (const auto& url : urls) {
    auto r = quorvel::answer_request(url, quorvel::embedded_asset_table(), quorvel::embedded_content_hashes(),
                                     quorvel::app_profile());
    if (r.status != 200) return 0;
    bytes += r.body.size();
    benchmark::DoNotOptimize(r.body.data());
  }
  return bytes;
}

// Larger than any last-level cache here, so each timed round starts with the table and the
// decoder's state out of the caches.
void evict_caches() {
  static std::vector<std::uint8_t> junk(64u << 20);
  for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<std::uint8_t>(junk[i] + 1);
  benchmark::ClobberMemory();
}

void BM_AllFourAssets_Cold(benchmark::State& state) {
  const auto urls = all_urls();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    evict_caches();
    state.ResumeTiming();
    bytes += answer_all(urls);
  }
  if (bytes == 0) state.SkipWithError("an asset was not answered");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["assets"] = static_cast<double>(urls.size());
}
BENCHMARK(BM_AllFourAssets_Cold)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AllFourAssets_Warm(benchmark::State& state) {
  const auto urls = all_urls();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += answer_all(urls);
  if (bytes == 0) state.SkipWithError("an asset was not answered");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["assets"] = static_cast<double>(urls.size());
}
BENCHMARK(BM_AllFourAssets_Warm)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
