/*
 * Times URL parsing on three inputs: an absolute address, a relative reference and a non-ASCII
 * host.
 */
#include "platform/url/url.hpp"

#include <benchmark/benchmark.h>

namespace {

using platform::url::Url;

void BM_ParseServerAddress(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("wss://play.example.net:8443/ws");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseServerAddress);

void BM_JoinOntoOrigin(benchmark::State& state) {
  // Parsed once outside the loop, so only the join is timed.
  const auto origin = Url::parse("https://play.example.net:8443/");
  for (auto _ : state) {
    auto url = origin->join("version");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_JoinOntoOrigin);

void BM_ParseInternationalDomain(benchmark::State& state) {
  for (auto _ : state) {
    // This host takes the ICU mapping that all-ASCII hosts skip. The literal is split because "c"
    // is a hex digit and would extend the \xBC escape.
    auto url = Url::parse(
        "https://b\xC3\xBC"
        "cher.example/ws");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseInternationalDomain);

}  // namespace
