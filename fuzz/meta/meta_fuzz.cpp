// Reads arbitrary bytes as the ".meta" text of a shader, of an image and of a glTF file: the full read
// of each loader's record, through the record type and through the untyped read a loader's
// deserialize_meta gives, and the
// shader loader's UTF-8 check of a text shader's bytes. Whatever fails must fail with a positioned
// reader error of the settings kind (every kind of error a value, never a crash, hang or unbounded
// allocation; nesting stops at 128 levels). Whatever reads must write out to a text that reads back
// and writes out the same, that the minimal pass reads with the same action.
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/meta.hpp>
#include <kelvra_gltf/loader/gltf_loader_settings.hpp>
#include <kelvra_image/image_loader.hpp>
#include <kelvra_shader/shader_loader.hpp>
#include <platform/base/utf8.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace meta_fuzz {

// Reports the line of a broken invariant, then stops.
void require_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "meta invariant broken at line %d\n", line);
  std::abort();
}
#define require(condition) require_at((condition), __LINE__)

using kelvra_asset::AssetActionMinimal;
using kelvra_asset::DeserializeMetaError;

template <class Settings>
AssetActionMinimal minimal_of(const kelvra_asset::AssetAction<Settings>& action) {
  if (const auto* load = action.load()) return AssetActionMinimal::Load{load->loader};
  if (const auto* process = action.process()) return AssetActionMinimal::Process{process->processor};
  return AssetActionMinimal::Ignore{};
}

void check_failure(const DeserializeMetaError& error) {
  require(error.kind() == DeserializeMetaError::Kind::Settings);
  require(error.error().position().has_value());
  require(!error.error().message().empty());
  require(!error.to_string().empty());
}

// The full read of one settings type's record, typed and untyped (`dyn`), then its text round trip.
// Records are compared by their text, since a sampler's clamps may be NaN.
template <class Settings>
void check_record(
    std::span<const std::uint8_t> bytes,
    const platform::base::Expected<std::unique_ptr<kelvra_asset::AssetMetaDyn>, DeserializeMetaError>& dyn) {
  using Meta = kelvra_asset::AssetMeta<Settings>;
  auto typed = Meta::deserialize(bytes);
  require(typed.has_value() == dyn.has_value());
  if (!typed) {
    check_failure(typed.error());
    require(dyn.error() == typed.error());
    return;
  }
  const std::vector<std::uint8_t> text = typed->serialize();
  require((*dyn)->serialize() == text);
  require((*dyn)->loader_settings().has_value() == (typed->asset.load() != nullptr));

  auto again = Meta::deserialize(text);
  require(again.has_value());
  require(again->serialize() == text);
  auto minimal = kelvra_asset::AssetMetaMinimal::deserialize(text);
  require(minimal.has_value());
  require(minimal->asset == minimal_of(typed->asset));
}

// Through a loader's own deserialize_meta.
template <class Loader>
void check_loader(const Loader& loader, std::span<const std::uint8_t> bytes) {
  const kelvra_asset::ErasedAssetLoaderOf<Loader> erased{loader};
  check_record<typename Loader::Settings>(bytes, erased.deserialize_meta(bytes));
}

// A settings type whose loader is not built here: the untyped read its loader's deserialize_meta is.
template <class Settings>
void check_settings(std::span<const std::uint8_t> bytes) {
  check_record<Settings>(bytes, kelvra_asset::deserialize_meta<Settings>(bytes));
}

// The check a text shader's bytes go through agrees with the well-formedness test, and what it
// calls valid is.
void check_utf8(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto fault = kelvra_shader::shader::Utf8Error::check(bytes);
  require(fault.has_value() != platform::base::is_utf8(text));
  if (!fault) return;
  require(fault->valid_up_to < bytes.size());
  require(platform::base::is_utf8(text.substr(0, fault->valid_up_to)));
  if (fault->error_len)
    require(*fault->error_len >= 1 && fault->valid_up_to + *fault->error_len <= bytes.size());
  require(!fault->to_string().empty());
}

}  // namespace meta_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  meta_fuzz::check_loader(kelvra_shader::ShaderLoader{}, bytes);
  meta_fuzz::check_loader(kelvra_image::ImageLoader(kelvra_image::image_loader::CompressedFormatSupport()),
                          bytes);
  meta_fuzz::check_settings<kelvra_gltf::loader::GltfLoaderSettings>(bytes);
  meta_fuzz::check_utf8(bytes);
  return 0;
}
