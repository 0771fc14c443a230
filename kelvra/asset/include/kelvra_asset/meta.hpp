#pragma once

#include "kelvra_asset/errors.hpp"
#include "kelvra_asset/path.hpp"

#include <kelvra_reflect/type/type_id.hpp>
#include <platform/base/expected.hpp>
#include <platform/serial/form.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The records of ".meta" files: the settings file next to an asset file ("tree.gltf.meta" next to
// "tree.gltf") that says to load it with a named loader and that loader's settings, to hand it to a
// named processor, or to ignore it, and for processed assets records content hashes.
//
// Every loader has its own instance of the records, differing only in its settings type:
// AssetMeta<LoaderSettings, ProcessSettings> (the processor's settings are the unit value
// std::monostate in this program, since no processor is built in). The text form is the object
// notation, written and read by one type-erased core (meta.cpp); the typed records only hand it
// their settings.
namespace kelvra_asset {

// The version the program writes; a read version is kept but never checked.
inline constexpr std::string_view META_FORMAT_VERSION = "1.0";

// A content hash.
using AssetHash = std::array<std::uint8_t, 32>;

// One source file a processed asset was made from.
struct ProcessDependencyInfo {
  AssetHash full_hash{};
  // Owned.
  AssetPath path;
  friend bool operator==(const ProcessDependencyInfo&, const ProcessDependencyInfo&) = default;
};

// The hashes of a processed asset.
struct ProcessedInfo {
  // Of the processed asset.
  AssetHash hash{};
  // Of the asset together with its process dependencies.
  AssetHash full_hash{};
  std::vector<ProcessDependencyInfo> process_dependencies;
  friend bool operator==(const ProcessedInfo&, const ProcessedInfo&) = default;
};

}  // namespace kelvra_asset

// The written and read forms of the hash records (object notation: records named ProcessedInfo
// and ProcessDependencyInfo, unknown fields skipped, hashes as tuples of 32 bytes).
template <>
struct platform::serial::Form<kelvra_asset::ProcessDependencyInfo> {
  static Status write(const kelvra_asset::ProcessDependencyInfo& value, Writer& writer);
  static Result<kelvra_asset::ProcessDependencyInfo> read(Reader& reader);
};

template <>
struct platform::serial::Form<kelvra_asset::ProcessedInfo> {
  static Status write(const kelvra_asset::ProcessedInfo& value, Writer& writer);
  static Result<kelvra_asset::ProcessedInfo> read(Reader& reader);
};

namespace kelvra_asset {

// What to do with an asset file.
template <class LoaderSettings, class ProcessSettings = std::monostate>
struct AssetAction {
  // Load the file with the loader of that full type name ("kelvra_scene::scene_loader::SceneLoader").
  struct Load {
    std::string loader;
    LoaderSettings settings;
    friend bool operator==(const Load&, const Load&) = default;
  };
  // Process the file first, with the processor of that type name.
  struct Process {
    std::string processor;
    ProcessSettings settings;
    friend bool operator==(const Process&, const Process&) = default;
  };
  // The file is not an asset.
  struct Ignore {
    friend bool operator==(const Ignore&, const Ignore&) = default;
  };

  AssetAction(Load load) : value(std::move(load)) {}           // NOLINT: one variant
  AssetAction(Process process) : value(std::move(process)) {}  // NOLINT: one variant
  AssetAction(Ignore ignore) : value(ignore) {}                // NOLINT: one variant

  [[nodiscard]] const Load* load() const noexcept { return std::get_if<Load>(&value); }
  [[nodiscard]] Load* load() noexcept { return std::get_if<Load>(&value); }
  [[nodiscard]] const Process* process() const noexcept { return std::get_if<Process>(&value); }
  [[nodiscard]] Process* process() noexcept { return std::get_if<Process>(&value); }
  [[nodiscard]] bool is_ignore() const noexcept { return std::holds_alternative<Ignore>(value); }

  friend bool operator==(const AssetAction&, const AssetAction&) = default;

  std::variant<Load, Process, Ignore> value;
};

// The first-pass view of a meta file: only which loader or processor it names.
struct AssetActionMinimal {
  struct Load {
    std::string loader;
    friend bool operator==(const Load&, const Load&) = default;
  };
  struct Process {
    std::string processor;
    friend bool operator==(const Process&, const Process&) = default;
  };
  struct Ignore {
    friend bool operator==(const Ignore&, const Ignore&) = default;
  };

  AssetActionMinimal(Load load) : value(std::move(load)) {}           // NOLINT: one variant
  AssetActionMinimal(Process process) : value(std::move(process)) {}  // NOLINT: one variant
  AssetActionMinimal(Ignore ignore) : value(ignore) {}                // NOLINT: one variant

  [[nodiscard]] const Load* load() const noexcept { return std::get_if<Load>(&value); }
  [[nodiscard]] const Process* process() const noexcept { return std::get_if<Process>(&value); }
  [[nodiscard]] bool is_ignore() const noexcept { return std::holds_alternative<Ignore>(value); }

  friend bool operator==(const AssetActionMinimal&, const AssetActionMinimal&) = default;

  std::variant<Load, Process, Ignore> value;
};

// The minimal pass over a whole meta text: the action with its loader or processor name; the
// settings and every other field are skipped (read and dropped), so any well-formed meta of any
// loader reads. Read under the record name `AssetMetaMinimal`.
struct AssetMetaMinimal {
  AssetActionMinimal asset;

  [[nodiscard]] static platform::base::Expected<AssetMetaMinimal, DeserializeMetaError> deserialize(
      std::span<const std::uint8_t> bytes);
  [[nodiscard]] static platform::base::Expected<AssetMetaMinimal, DeserializeMetaError> deserialize(
      std::string_view text);

  friend bool operator==(const AssetMetaMinimal&, const AssetMetaMinimal&) = default;
};

// Only the processed info of a meta text (every other field skipped), read under the record name
// `ProcessedInfoMinimal`. A failure is a minimal-pass error.
struct ProcessedInfoMinimal {
  std::optional<ProcessedInfo> processed_info;

  [[nodiscard]] static platform::base::Expected<ProcessedInfoMinimal, DeserializeMetaError> deserialize(
      std::span<const std::uint8_t> bytes);
  [[nodiscard]] static platform::base::Expected<ProcessedInfoMinimal, DeserializeMetaError> deserialize(
      std::string_view text);

  friend bool operator==(const ProcessedInfoMinimal&, const ProcessedInfoMinimal&) = default;
};

namespace meta_detail {

enum class ActionKind : std::uint8_t { Load, Process, Ignore };

// A typed record as the writer sees it.
struct MetaView {
  std::string_view meta_format_version;
  const std::optional<ProcessedInfo>* processed_info;
  ActionKind action;
  // The loader's or processor's name and its settings (unused for Ignore).
  std::string_view name;
  const platform::serial::Serialize* settings;
};

// The pretty object-notation text of a record; a writer error stops the program with it.
[[nodiscard]] std::vector<std::uint8_t> write_meta(const MetaView& view);

// What the full read gives besides the settings, which go to the seed of their action.
struct MetaFields {
  std::string meta_format_version;
  std::optional<ProcessedInfo> processed_info;
  ActionKind action = ActionKind::Ignore;
  std::string name;
};

// The full read of a whole text (the `Settings` kind of error on failure). On success exactly the
// seed of the action read has read its settings.
[[nodiscard]] platform::base::Expected<MetaFields, DeserializeMetaError> read_meta(
    std::span<const std::uint8_t> bytes, platform::serial::Seed& load_settings,
    platform::serial::Seed& process_settings);

}  // namespace meta_detail

// The full meta record of one loader's settings type.
template <class LoaderSettings, class ProcessSettings = std::monostate>
struct AssetMeta {
  using Action = AssetAction<LoaderSettings, ProcessSettings>;

  std::string meta_format_version;
  // Present only for processed assets.
  std::optional<ProcessedInfo> processed_info;
  Action asset;

  // The record a loader's default meta holds: version "1.0", no processed info, and Load with the
  // loader's full type name and its settings.
  [[nodiscard]] static AssetMeta default_load(std::string_view loader,
                                              LoaderSettings settings = LoaderSettings{}) {
    return AssetMeta{std::string(META_FORMAT_VERSION), std::nullopt,
                     Action(typename Action::Load{std::string(loader), std::move(settings)})};
  }

  // The text of the record: pretty object notation, four blanks a level, no record names, no
  // final line break. A writer error (a text that is not UTF-8, settings nested past the limit)
  // stops the program with it.
  [[nodiscard]] std::vector<std::uint8_t> serialize() const {
    meta_detail::MetaView view{
        meta_format_version, &processed_info, meta_detail::ActionKind::Ignore, {}, nullptr};
    std::optional<platform::serial::Serialize> settings;
    if (const auto* load = asset.load()) {
      settings.emplace(platform::serial::Serialize::of(load->settings));
      view.action = meta_detail::ActionKind::Load;
      view.name = load->loader;
    } else if (const auto* process = asset.process()) {
      settings.emplace(platform::serial::Serialize::of(process->settings));
      view.action = meta_detail::ActionKind::Process;
      view.name = process->processor;
    }
    if (settings) view.settings = &*settings;
    return meta_detail::write_meta(view);
  }

  // The full read of a whole meta text with this settings type (the `Settings` kind of error).
  [[nodiscard]] static platform::base::Expected<AssetMeta, DeserializeMetaError> deserialize(
      std::span<const std::uint8_t> bytes) {
    platform::serial::ValueSeed<LoaderSettings> load_settings;
    platform::serial::ValueSeed<ProcessSettings> process_settings;
    auto fields = meta_detail::read_meta(bytes, load_settings, process_settings);
    if (!fields) return platform::base::Unexpected(std::move(fields).error());
    auto action = [&]() -> Action {
      switch (fields->action) {
        case meta_detail::ActionKind::Load:
          return typename Action::Load{std::move(fields->name), std::move(*load_settings.value)};
        case meta_detail::ActionKind::Process:
          return typename Action::Process{std::move(fields->name), std::move(*process_settings.value)};
        case meta_detail::ActionKind::Ignore:
          break;
      }
      return typename Action::Ignore{};
    }();
    return AssetMeta{std::move(fields->meta_format_version), std::move(fields->processed_info),
                     std::move(action)};
  }
  [[nodiscard]] static platform::base::Expected<AssetMeta, DeserializeMetaError> deserialize(
      std::string_view text) {
    return deserialize(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  friend bool operator==(const AssetMeta&, const AssetMeta&) = default;
};

// A record owned on the heap, of any loader's meta type.
struct SharedAny {
  TypeId type_id;
  std::shared_ptr<void> value;

  // The value as a T, or null when it is not a T.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> downcast() const {
    if (type_id != kelvra_reflect::type_id_of<T>()) return nullptr;
    return std::static_pointer_cast<T>(value);
  }
};

// The meta record of an asset whatever its loader: what the server holds, hands to the loader and
// to a handle's meta transform. The record behind it is an AssetMeta<LoaderSettings,
// ProcessSettings>, reached through the downcasts.
class AssetMetaDyn {
 public:
  AssetMetaDyn(const AssetMetaDyn&) = delete;
  AssetMetaDyn& operator=(const AssetMetaDyn&) = delete;
  virtual ~AssetMetaDyn() = default;

  // The type id of the record (its AssetMeta type).
  [[nodiscard]] virtual TypeId type_id() const noexcept = 0;
  // The record, owned (moved out of `meta`).
  [[nodiscard]] static kelvra_reflect::AnyBox into_any(std::unique_ptr<AssetMetaDyn> meta);
  // The record, sharing ownership with `meta`.
  [[nodiscard]] static SharedAny into_any_shared(std::shared_ptr<AssetMetaDyn> meta);
  [[nodiscard]] virtual kelvra_reflect::AnyRef as_any() const noexcept = 0;
  [[nodiscard]] virtual kelvra_reflect::AnyMut as_any_mut() noexcept = 0;

  // The settings of a Load action (a LoaderSettings); none for Process and Ignore.
  [[nodiscard]] virtual std::optional<kelvra_reflect::AnyRef> loader_settings() const noexcept = 0;
  [[nodiscard]] virtual std::optional<kelvra_reflect::AnyMut> loader_settings_mut() noexcept = 0;
  // The record's text (AssetMeta::serialize).
  [[nodiscard]] virtual std::vector<std::uint8_t> serialize() const = 0;
  [[nodiscard]] virtual const std::optional<ProcessedInfo>& processed_info() const noexcept = 0;
  [[nodiscard]] virtual std::optional<ProcessedInfo>& processed_info_mut() noexcept = 0;

  // The record as that AssetMeta type, or null.
  template <class Meta>
  [[nodiscard]] const Meta* downcast() const noexcept {
    return as_any().downcast<Meta>();
  }
  template <class Meta>
  [[nodiscard]] Meta* downcast() noexcept {
    return as_any_mut().downcast<Meta>();
  }

 protected:
  AssetMetaDyn() = default;

 private:
  // Moves the record into an owned box.
  [[nodiscard]] virtual kelvra_reflect::AnyBox take_record() = 0;
};

// The AssetMetaDyn of one AssetMeta type.
template <class LoaderSettings, class ProcessSettings = std::monostate>
class AssetMetaObject final : public AssetMetaDyn {
 public:
  using Meta = AssetMeta<LoaderSettings, ProcessSettings>;

  explicit AssetMetaObject(Meta record) : meta(std::move(record)) {}

  [[nodiscard]] TypeId type_id() const noexcept override { return kelvra_reflect::type_id_of<Meta>(); }
  [[nodiscard]] kelvra_reflect::AnyRef as_any() const noexcept override {
    return kelvra_reflect::AnyRef::of(meta);
  }
  [[nodiscard]] kelvra_reflect::AnyMut as_any_mut() noexcept override {
    return kelvra_reflect::AnyMut::of(meta);
  }

  [[nodiscard]] std::optional<kelvra_reflect::AnyRef> loader_settings() const noexcept override {
    if (const auto* load = meta.asset.load()) return kelvra_reflect::AnyRef::of(load->settings);
    return std::nullopt;
  }
  [[nodiscard]] std::optional<kelvra_reflect::AnyMut> loader_settings_mut() noexcept override {
    if (auto* load = meta.asset.load()) return kelvra_reflect::AnyMut::of(load->settings);
    return std::nullopt;
  }
  [[nodiscard]] std::vector<std::uint8_t> serialize() const override { return meta.serialize(); }
  [[nodiscard]] const std::optional<ProcessedInfo>& processed_info() const noexcept override {
    return meta.processed_info;
  }
  [[nodiscard]] std::optional<ProcessedInfo>& processed_info_mut() noexcept override {
    return meta.processed_info;
  }

  Meta meta;

 private:
  [[nodiscard]] kelvra_reflect::AnyBox take_record() override {
    return kelvra_reflect::AnyBox::of(std::make_unique<Meta>(std::move(meta)));
  }
};

// A loader's default meta: version "1.0", no processed info, Load with the loader's full type
// name and default settings.
template <class LoaderSettings, class ProcessSettings = std::monostate>
[[nodiscard]] std::unique_ptr<AssetMetaDyn> default_meta(std::string_view loader) {
  return std::make_unique<AssetMetaObject<LoaderSettings, ProcessSettings>>(
      AssetMeta<LoaderSettings, ProcessSettings>::default_load(loader));
}

// A loader's full read of a meta text with its settings type.
template <class LoaderSettings, class ProcessSettings = std::monostate>
[[nodiscard]] platform::base::Expected<std::unique_ptr<AssetMetaDyn>, DeserializeMetaError> deserialize_meta(
    std::span<const std::uint8_t> bytes) {
  auto meta = AssetMeta<LoaderSettings, ProcessSettings>::deserialize(bytes);
  if (!meta) return platform::base::Unexpected(std::move(meta).error());
  return std::unique_ptr<AssetMetaDyn>(
      std::make_unique<AssetMetaObject<LoaderSettings, ProcessSettings>>(std::move(*meta)));
}

}  // namespace kelvra_asset
