#include "ostrel_protocol/client_message.hpp"
#include "ostrel_protocol/read.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace ostrel_protocol;

// A snapshot of a full world: 64 players spread over the map.
std::string snapshot_text() {
  std::string players;
  for (int i = 0; i < 64; ++i) {
    players += fmt::format(
        R"({}{{"id":"player-{:04}","position":{{"x":{},"y":10.0,"z":{}}},"last_sequence":{},"yaw":{},)"
        R"("last_look_sequence":{},"avatar":"lorvin-human-vbnd-v01"}})",
        i ? "," : "", i, fmt::format("{}", -12.5f + 0.731f * static_cast<float>(i)),
        fmt::format("{}", -300.0f - 1.137f * static_cast<float>(i)), 1000 + i,
        fmt::format("{}", 0.0491f * static_cast<float>(i)), 1000 + i);
  }
  return R"({"type":"snapshot","world_id":"kestry-main","tick":123456,"door_angle":0.7853982,"players":[)" +
         players + "]}";
}

void BM_SnapshotRead(benchmark::State& state) {
  const std::string text = snapshot_text();
  for (auto _ : state) {
    auto message = read_server_message(text);
    benchmark::DoNotOptimize(message);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnapshotRead);

// The same text parsed into a generic document by a widely used JSON library.
void BM_SnapshotParseReference(benchmark::State& state) {
  const std::string text = snapshot_text();
  for (auto _ : state) {
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SnapshotParseReference);

void BM_MoveWrite(benchmark::State& state) {
  std::uint64_t sequence = 1;
  for (auto _ : state) {
    auto text = write(ClientMessage{ClientMessage::Move{sequence++, 0.70710677f, -0.70710677f}});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MoveWrite);

void BM_MoveDumpReference(benchmark::State& state) {
  std::uint64_t sequence = 1;
  for (auto _ : state) {
    nlohmann::ordered_json message;
    message["type"] = "move";
    message["sequence"] = sequence++;
    message["x"] = 0.70710677f;
    message["z"] = -0.70710677f;
    auto text = message.dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MoveDumpReference);

}  // namespace
