// Reads arbitrary bytes as a ".meta" text in both passes: the minimal pass that finds the loader,
// the processed-info pass, and the full read with two settings types (the unit value and a record
// of several shapes). Whatever fails must fail with a positioned reader error of its pass, never
// a crash, hang or unbounded allocation. Whatever the full read reads must write out to a text
// that reads back equal and writes out the same, that the minimal pass reads with the same action,
// and that the erased record writes alike.
#include "kelvra_asset/meta.hpp"

#include <platform/serial/form.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace {

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "asset meta invariant broken at line %d\n", line);
  std::abort();
}
#define check(condition) check_at((condition), __LINE__)

// Loader settings of several shapes (no floats, so that equality is exact).
struct FuzzSettings {
  std::uint32_t size = 0;
  bool flag = false;
  std::optional<std::string> label;
  std::vector<std::int64_t> list;
  friend bool operator==(const FuzzSettings&, const FuzzSettings&) = default;
};

}  // namespace

template <>
struct platform::serial::Form<FuzzSettings> {
  static constexpr auto FORM = record<FuzzSettings>(
      "FuzzSettings", field("size", &FuzzSettings::size), field("flag", &FuzzSettings::flag),
      field("label", &FuzzSettings::label), field("list", &FuzzSettings::list));
  static Status write(const FuzzSettings& value, Writer& writer) { return FORM.write(value, writer); }
  static Result<FuzzSettings> read(Reader& reader) { return FORM.read(reader); }
};

namespace {

using kelvra_asset::AssetActionMinimal;
using kelvra_asset::AssetMetaMinimal;
using kelvra_asset::DeserializeMetaError;
using MinimalResult = platform::base::Expected<AssetMetaMinimal, DeserializeMetaError>;

void check_failure(const DeserializeMetaError& error, DeserializeMetaError::Kind kind) {
  check(error.kind() == kind);
  check(error.error().position().has_value());
  check(!error.to_string().empty());
}

template <class Settings>
AssetActionMinimal minimal_of(const kelvra_asset::AssetAction<Settings>& action) {
  if (const auto* load = action.load()) return AssetActionMinimal::Load{load->loader};
  if (const auto* process = action.process()) return AssetActionMinimal::Process{process->processor};
  return AssetActionMinimal::Ignore{};
}

template <class Settings>
void check_full_read(std::span<const std::uint8_t> bytes, const MinimalResult& minimal) {
  using Meta = kelvra_asset::AssetMeta<Settings>;
  auto full = Meta::deserialize(bytes);
  if (!full) {
    check_failure(full.error(), DeserializeMetaError::Kind::Settings);
    return;
  }
  // Any full read also finds its action in the minimal pass, unless the text names its top-level
  // record (the full read takes the name AssetMeta, the minimal pass only AssetMetaMinimal).
  if (minimal) check(minimal->asset == minimal_of(full->asset));

  const std::vector<std::uint8_t> text = full->serialize();
  auto again = Meta::deserialize(text);
  check(again.has_value());
  check(*again == *full);
  check(again->serialize() == text);

  auto written_minimal = AssetMetaMinimal::deserialize(text);
  check(written_minimal.has_value());
  check(written_minimal->asset == minimal_of(full->asset));
  auto info = kelvra_asset::ProcessedInfoMinimal::deserialize(text);
  check(info.has_value());
  check(info->processed_info == full->processed_info);
  if (full->processed_info) {
    for (const auto& dependency : full->processed_info->process_dependencies)
      check(dependency.path.is_owned());
  }

  auto dyn = kelvra_asset::deserialize_meta<Settings>(bytes);
  check(dyn.has_value());
  check((*dyn)->serialize() == text);
  check((*dyn)->loader_settings().has_value() == (full->asset.load() != nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const MinimalResult minimal = AssetMetaMinimal::deserialize(bytes);
  if (!minimal) check_failure(minimal.error(), DeserializeMetaError::Kind::Minimal);
  auto info = kelvra_asset::ProcessedInfoMinimal::deserialize(bytes);
  if (!info) check_failure(info.error(), DeserializeMetaError::Kind::Minimal);
  check_full_read<std::monostate>(bytes, minimal);
  check_full_read<FuzzSettings>(bytes, minimal);
  return 0;
}
