/*
 * Converts asset meta records to and from RON text. Writing goes from a borrowed view through
 * small function tables into a pretty-printing writer. Reading goes the other way through nested
 * visitors: the record visitor meets the asset field, a seed passes it to the action visitor, and
 * that one reads the action's fields into one shared result. The same visitors serve a full read
 * and a minimal one, told apart by whether settings seeds are given. The minimal read needs just
 * the action and its loader or processor name, so it works without knowing the settings type.
 */
#include "kelvra_asset/meta.hpp"

#include "kelvra_asset/path_form.hpp"

#include <platform/base/panic.hpp>
#include <platform/ron/reader.hpp>
#include <platform/ron/writer.hpp>

#include <array>

namespace platform::serial {

namespace {

// The quoted field names are part of the file format: renaming a member is harmless, but changing
// the text alters which files can be read.
constexpr auto PROCESS_DEPENDENCY_INFO_FORM = record<kelvra_asset::ProcessDependencyInfo>(
    "ProcessDependencyInfo", field("full_hash", &kelvra_asset::ProcessDependencyInfo::full_hash),
    field("path", &kelvra_asset::ProcessDependencyInfo::path));

constexpr auto PROCESSED_INFO_FORM = record<kelvra_asset::ProcessedInfo>(
    "ProcessedInfo", field("hash", &kelvra_asset::ProcessedInfo::hash),
    field("full_hash", &kelvra_asset::ProcessedInfo::full_hash),
    field("process_dependencies", &kelvra_asset::ProcessedInfo::process_dependencies));

// Used to fetch the processed info alone, without going through the action or its settings.
constexpr auto PROCESSED_INFO_MINIMAL_FORM = record<kelvra_asset::ProcessedInfoMinimal>(
    "ProcessedInfoMinimal", field("processed_info", &kelvra_asset::ProcessedInfoMinimal::processed_info));

}  // namespace

Status Form<kelvra_asset::ProcessDependencyInfo>::write(const kelvra_asset::ProcessDependencyInfo& value,
                                                        Writer& writer) {
  return PROCESS_DEPENDENCY_INFO_FORM.write(value, writer);
}

Result<kelvra_asset::ProcessDependencyInfo> Form<kelvra_asset::ProcessDependencyInfo>::read(Reader& reader) {
  return PROCESS_DEPENDENCY_INFO_FORM.read(reader);
}

Status Form<kelvra_asset::ProcessedInfo>::write(const kelvra_asset::ProcessedInfo& value, Writer& writer) {
  return PROCESSED_INFO_FORM.write(value, writer);
}

Result<kelvra_asset::ProcessedInfo> Form<kelvra_asset::ProcessedInfo>::read(Reader& reader) {
  return PROCESSED_INFO_FORM.read(reader);
}

}  // namespace platform::serial

namespace kelvra_asset {

namespace {

using meta_detail::ActionKind;
using platform::serial::Error;
using platform::serial::fail;
using platform::serial::MapAccess;
using platform::serial::Reader;
using platform::serial::Seed;
using platform::serial::Serialize;
using platform::serial::SerializeTable;
using platform::serial::Status;
using platform::serial::Writer;

constexpr std::string_view META_RECORD = "AssetMeta";
constexpr std::string_view META_MINIMAL_RECORD = "AssetMetaMinimal";
constexpr std::string_view META_ACTION_ENUM = "AssetAction";
constexpr std::string_view META_ACTION_MINIMAL_ENUM = "AssetActionMinimal";
constexpr std::array<std::string_view, 3> META_FIELDS{"meta_format_version", "processed_info", "asset"};
constexpr std::array<std::string_view, 1> META_MINIMAL_FIELDS{"asset"};
// The order is a contract: write_meta_action writes the variant numbers 0, 1 and 2, and
// MetaActionVisitor switches on the index found in this list.
constexpr std::array<std::string_view, 3> META_ACTION_VARIANTS{"Load", "Process", "Ignore"};
constexpr std::array<std::string_view, 2> META_LOAD_FIELDS{"loader", "settings"};
constexpr std::array<std::string_view, 2> META_PROCESS_FIELDS{"processor", "settings"};
// The minimal lists leave out settings, and the visitors skip that field when no settings seed is
// present.
constexpr std::array<std::string_view, 1> META_LOAD_MINIMAL_FIELDS{"loader"};
constexpr std::array<std::string_view, 1> META_PROCESS_MINIMAL_FIELDS{"processor"};

// A view over the same memory, not a copy, so the bytes must outlive whatever reads the text. The
// encoding is not checked here.
std::string_view meta_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> meta_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every meta text is read with the settings files' short error texts, nesting limited to 128
// levels and no extension switched on unless the text does so itself.
platform::ron::ReadOptions meta_read_options() {
  platform::ron::ReadOptions options;
  // The limit bounds how deeply a text can nest, so malformed input ends in an error rather than
  // in unbounded recursion.
  options.recursion_limit = 128;
  options.wording = platform::serial::Wording::Short;
  return options;
}

// ---- writing ----

Status write_meta_text_value(const void* value, Writer& writer) {
  // The cast is unchecked: this table may only be paired with a pointer to a std::string_view.
  return writer.write_str(*static_cast<const std::string_view*>(value));
}
void keep_meta_value(void*) noexcept {}
// A borrowed text; never owns, so destroys nothing.
constexpr SerializeTable META_TEXT_TABLE{&write_meta_text_value, &keep_meta_value};

Status write_meta_action(const void* value, Writer& writer) {
  const auto& view = *static_cast<const meta_detail::MetaView*>(value);
  // Ignore carries no fields, so it is written as a bare name and the settings pointer is not
  // looked at.
  if (view.action == ActionKind::Ignore) return writer.write_unit_variant(META_ACTION_ENUM, 2, "Ignore");
  const bool load = view.action == ActionKind::Load;
  // Load and Process differ only in variant number, variant name and the name of their first
  // field. A Load action named "X" comes out as Load(loader: "X", settings: ...).
  auto fields = writer.write_struct_variant(META_ACTION_ENUM, load ? 0 : 1, load ? "Load" : "Process", 2);
  if (!fields) return fail(std::move(fields).error());
  if (auto r = (*fields)->field(load ? "loader" : "processor", Serialize(&view.name, META_TEXT_TABLE)); !r)
    return r;
  // Null settings are an error for Load and Process. By then part of the text has been written,
  // but write_meta panics on a failure, so the partial text is not returned.
  if (view.settings == nullptr) return fail(Error::custom("a meta action without settings"));
  if (auto r = (*fields)->field("settings", *view.settings); !r) return r;
  return (*fields)->end();
}
// Like the text table it borrows its value: the pointer is the MetaView that the record itself is
// written from.
constexpr SerializeTable META_ACTION_TABLE{&write_meta_action, &keep_meta_value};

Status write_meta_record(const meta_detail::MetaView& view, Writer& writer) {
  // A null pointer and an empty optional mean the same here: no processed info.
  const bool has_info = view.processed_info != nullptr && view.processed_info->has_value();
  // The count covers the fields really written, so it must agree with the branches below: version
  // and asset make 2, processed info makes 3.
  auto fields = writer.write_struct(META_RECORD, has_info ? 3 : 2);
  if (!fields) return fail(std::move(fields).error());
  auto& out = **fields;
  if (auto r = out.field("meta_format_version", Serialize(&view.meta_format_version, META_TEXT_TABLE)); !r)
    return r;
  if (has_info) {
    // The optional is written as such, not its content, because MetaRecordVisitor reads an
    // optional back.
    if (auto r = out.field("processed_info", Serialize::of(*view.processed_info)); !r) return r;
  } else if (auto r = out.skip_field("processed_info"); !r) {
    return r;
  }
  // The whole view is passed again with the action table, which picks out the action, name and
  // settings as one nested value.
  if (auto r = out.field("asset", Serialize(&view, META_ACTION_TABLE)); !r) return r;
  return out.end();
}

// ---- reading ----

// The fields of a Load or Process action: the loader's or processor's name and, in the full read,
// the settings, read by the seed of that action. Other fields are skipped.
class MetaActionFieldsVisitor final : public platform::serial::Visitor {
 public:
  // A null settings seed marks the minimal read. The name is written through a reference into the
  // shared result, which must outlive this visitor.
  MetaActionFieldsVisitor(std::string_view variant, std::string_view name_field, Seed* settings,
                          std::string& name)
      : variant_(variant), name_field_(name_field), settings_(settings), name_(name) {}

  [[nodiscard]] std::string expecting() const override {
    return "struct variant " + std::string(META_ACTION_ENUM) + "::" + std::string(variant_);
  }

  Status visit_map(MapAccess& map) override {
    // Fields are accepted in whatever order they come; the flags catch repeats during the loop and
    // gaps after it.
    bool have_name = false;
    bool have_settings = false;
    for (;;) {
      platform::serial::IdentifierSeed key;
      auto more = map.next_key_seed(key);
      if (!more) return fail(std::move(more).error());
      if (!*more) break;
      if (key.value == name_field_) {
        if (have_name) return fail(Error::duplicate_field(name_field_));
        have_name = true;
        auto name = map.next_value<std::string>();
        if (!name) return fail(std::move(name).error());
        name_ = std::move(*name);
      } else if (settings_ != nullptr && key.value == "settings") {
        // This branch needs a seed. In the minimal read a settings field goes to the skip branch
        // instead, where even a repeated one passes.
        if (have_settings) return fail(Error::duplicate_field("settings"));
        have_settings = true;
        if (auto r = map.next_value_seed(*settings_); !r) return r;
      } else if (auto r = map.skip_value(); !r) {
        return r;
      }
    }
    if (!have_name) return fail(Error::missing_field(name_field_));
    // Settings are demanded only when there is a seed to read them, so the minimal read accepts an
    // action that has none.
    if (settings_ != nullptr && !have_settings) return fail(Error::missing_field("settings"));
    return {};
  }

 private:
  std::string_view variant_;
  std::string_view name_field_;
  Seed* settings_;
  std::string& name_;
};

// What one pass reads into, and with which seeds (none in the minimal pass).
struct MetaReadTarget {
  // A reference, so copies of this target handed from visitor to visitor fill the same result.
  meta_detail::MetaFields& fields;
  Seed* load_settings;
  Seed* process_settings;
  // Testing one seed is enough because the two callers give either both seeds or neither.
  bool minimal() const noexcept { return load_settings == nullptr; }
};

class MetaActionVisitor final : public platform::serial::Visitor {
 public:
  explicit MetaActionVisitor(MetaReadTarget target) : target_(target) {}

  [[nodiscard]] std::string expecting() const override {
    return "enum " + std::string(target_.minimal() ? META_ACTION_MINIMAL_ENUM : META_ACTION_ENUM);
  }

  Status visit_enum(platform::serial::EnumAccess& data) override {
    // An unknown variant name fails here, so the switch sees only an index into
    // META_ACTION_VARIANTS.
    auto named = platform::serial::read_variant(data, META_ACTION_VARIANTS);
    if (!named) return fail(std::move(named).error());
    const bool minimal = target_.minimal();
    switch (named->index) {
      case 0: {
        // The action is stored before its fields are read. A later failure can leave the result
        // half filled, and both callers drop it in that case.
        target_.fields.action = ActionKind::Load;
        MetaActionFieldsVisitor visitor("Load", "loader", target_.load_settings, target_.fields.name);
        return named->access->struct_variant(
            minimal ? std::span<const std::string_view>(META_LOAD_MINIMAL_FIELDS) : META_LOAD_FIELDS,
            visitor);
      }
      case 1: {
        target_.fields.action = ActionKind::Process;
        // Each action gets its own seed, so the settings of a processor are never read with the
        // loader's seed.
        MetaActionFieldsVisitor visitor("Process", "processor", target_.process_settings,
                                        target_.fields.name);
        return named->access->struct_variant(
            minimal ? std::span<const std::string_view>(META_PROCESS_MINIMAL_FIELDS) : META_PROCESS_FIELDS,
            visitor);
      }
      // Index 2 is the one left. Ignore has no fields, and the name in the result is not touched.
      default:
        target_.fields.action = ActionKind::Ignore;
        return named->access->unit_variant();
    }
  }

 private:
  MetaReadTarget target_;
};

// Links the two visitors: a map value is read through a seed, while an enum needs a visitor, so
// this seed creates the action visitor and starts the enum read.
class MetaActionSeed final : public Seed {
 public:
  explicit MetaActionSeed(MetaReadTarget target) : target_(target) {}
  Status read(Reader& reader) override {
    MetaActionVisitor visitor(target_);
    // Both reads accept the same variants; only the enum name given to the reader differs.
    return reader.read_enum(target_.minimal() ? META_ACTION_MINIMAL_ENUM : META_ACTION_ENUM,
                            META_ACTION_VARIANTS, visitor);
  }

 private:
  MetaReadTarget target_;
};

// The top-level record: in the full read its three fields, in the minimal pass only `asset`.
class MetaRecordVisitor final : public platform::serial::Visitor {
 public:
  explicit MetaRecordVisitor(MetaReadTarget target) : target_(target) {}

  [[nodiscard]] std::string expecting() const override {
    return "struct " + std::string(target_.minimal() ? META_MINIMAL_RECORD : META_RECORD);
  }

  Status visit_map(MapAccess& map) override {
    const bool minimal = target_.minimal();
    bool have_version = false;
    bool have_info = false;
    bool have_asset = false;
    for (;;) {
      platform::serial::IdentifierSeed key;
      auto more = map.next_key_seed(key);
      if (!more) return fail(std::move(more).error());
      if (!*more) break;
      // In the minimal read the version and processed info fall through to the skip branch, so
      // their content is not interpreted and the version may even be absent.
      if (!minimal && key.value == "meta_format_version") {
        if (have_version) return fail(Error::duplicate_field(key.value));
        have_version = true;
        auto version = map.next_value<std::string>();
        if (!version) return fail(std::move(version).error());
        target_.fields.meta_format_version = std::move(*version);
      } else if (!minimal && key.value == "processed_info") {
        if (have_info) return fail(Error::duplicate_field(key.value));
        have_info = true;
        auto info = map.next_value<std::optional<ProcessedInfo>>();
        if (!info) return fail(std::move(info).error());
        // An explicit None is stored as an empty optional and counts as present for the duplicate
        // check.
        target_.fields.processed_info = std::move(*info);
      } else if (key.value == "asset") {
        if (have_asset) return fail(Error::duplicate_field(key.value));
        have_asset = true;
        // The seed gets a copy of the target, which still refers to the same result, so the action
        // and name land beside the version.
        MetaActionSeed seed(target_);
        if (auto r = map.next_value_seed(seed); !r) return r;
      } else if (auto r = map.skip_value(); !r) {
        return r;
      }
    }
    // Processed info has no such check: leaving it out is valid, as the writer does when there is
    // none.
    if (!minimal && !have_version) return fail(Error::missing_field("meta_format_version"));
    if (!have_asset) return fail(Error::missing_field("asset"));
    // Set only after the whole record passed its checks; read_meta_pass relies on it.
    read_ = true;
    return {};
  }

  [[nodiscard]] bool read() const noexcept { return read_; }

 private:
  MetaReadTarget target_;
  bool read_ = false;
};

// One pass over a whole text: the top-level record, then nothing but blanks and comments.
Status read_meta_pass(std::string_view text, MetaReadTarget target) {
  platform::ron::TextReader reader(text, meta_read_options());
  MetaRecordVisitor visitor(target);
  // The target was copied into the visitor, so both agree on which kind of read this is.
  const bool minimal = target.minimal();
  if (auto r = reader.read_struct(
          minimal ? META_MINIMAL_RECORD : META_RECORD,
          minimal ? std::span<const std::string_view>(META_MINIMAL_FIELDS) : META_FIELDS, visitor);
      !r) {
    return r;
  }
  // Guards against a reader that reports success without visiting the record, which would
  // otherwise pass an unfilled result on as valid.
  if (!visitor.read()) return fail(Error::custom("the reader gave no value for " + visitor.expecting()));
  return reader.finish();
}

}  // namespace

namespace meta_detail {

// Returns bytes rather than an error: a failure here, such as a Load view with null settings, is a
// mistake of the calling code and panics.
std::vector<std::uint8_t> write_meta(const MetaView& view) {
  std::string out;
  platform::ron::WriteOptions options;
  options.pretty = true;
  options.indent = "    ";
  options.new_line = "\n";
  // Record names are left out, so the text begins with a parenthesis; action names such as Load
  // stay, since the reader needs them to choose a variant.
  options.struct_names = false;
  platform::ron::TextWriter writer(out, std::move(options));
  if (auto r = write_meta_record(view, writer); !r) {
    platform::base::panic("a meta record converts to object-notation text: " + r.error().to_string());
  }
  // The text is copied byte by byte into the result, without a terminating zero.
  return {out.begin(), out.end()};
}

platform::base::Expected<MetaFields, DeserializeMetaError> read_meta(std::span<const std::uint8_t> bytes,
                                                                     Seed& load_settings,
                                                                     Seed& process_settings) {
  MetaFields fields;
  // At most one seed is used: the one matching the action, or neither for Ignore. The caller must
  // look at the action in the result before using either. Failures are reported as the Settings
  // kind even when the fault lies elsewhere in the record.
  if (auto r = read_meta_pass(meta_text(bytes), MetaReadTarget{fields, &load_settings, &process_settings});
      !r) {
    return platform::base::Unexpected(DeserializeMetaError::Settings(std::move(r).error()));
  }
  return fields;
}

}  // namespace meta_detail

platform::base::Expected<AssetMetaMinimal, DeserializeMetaError> AssetMetaMinimal::deserialize(
    std::span<const std::uint8_t> bytes) {
  meta_detail::MetaFields fields;
  // The two null seeds select the minimal read.
  if (auto r = read_meta_pass(meta_text(bytes), MetaReadTarget{fields, nullptr, nullptr}); !r) {
    return platform::base::Unexpected(DeserializeMetaError::Minimal(std::move(r).error()));
  }
  switch (fields.action) {
    case ActionKind::Load:
      // The name is moved out of the local result, which is not used again.
      return AssetMetaMinimal{AssetActionMinimal::Load{std::move(fields.name)}};
    case ActionKind::Process:
      return AssetMetaMinimal{AssetActionMinimal::Process{std::move(fields.name)}};
    case ActionKind::Ignore:
      break;
  }
  return AssetMetaMinimal{AssetActionMinimal::Ignore{}};
}

platform::base::Expected<AssetMetaMinimal, DeserializeMetaError> AssetMetaMinimal::deserialize(
    std::string_view text) {
  // The text is viewed as bytes without a copy, so both overloads share one path and give the same
  // errors.
  return deserialize(meta_bytes(text));
}

platform::base::Expected<ProcessedInfoMinimal, DeserializeMetaError> ProcessedInfoMinimal::deserialize(
    std::span<const std::uint8_t> bytes) {
  platform::ron::TextReader reader(meta_text(bytes), meta_read_options());
  // This read uses the field table directly instead of the visitors above, but with the same read
  // options.
  auto info = platform::serial::PROCESSED_INFO_MINIMAL_FORM.read(reader);
  if (!info) return platform::base::Unexpected(DeserializeMetaError::Minimal(std::move(info).error()));
  // A record that parsed well is still refused when other content follows it.
  if (auto r = reader.finish(); !r)
    return platform::base::Unexpected(DeserializeMetaError::Minimal(std::move(r).error()));
  return std::move(*info);
}

platform::base::Expected<ProcessedInfoMinimal, DeserializeMetaError> ProcessedInfoMinimal::deserialize(
    std::string_view text) {
  return deserialize(meta_bytes(text));
}

kelvra_reflect::AnyBox AssetMetaDyn::into_any(std::unique_ptr<AssetMetaDyn> meta) {
  // The record is taken out while the meta object still exists; what remains of that object is
  // destroyed with the parameter on return.
  return meta->take_record();
}

SharedAny AssetMetaDyn::into_any_shared(std::shared_ptr<AssetMetaDyn> meta) {
  // The type id and the record's address are fetched before the pointer is moved below, after
  // which meta is empty.
  const TypeId id = meta->type_id();
  void* record = meta->as_any_mut().data();
  // The aliasing constructor makes a pointer that refers to the record but shares ownership of the
  // whole meta object. The record is not copied, so other holders of the meta see the same one,
  // and it lives until the last of them is gone.
  return SharedAny{id, std::shared_ptr<void>(std::move(meta), record)};
}

}  // namespace kelvra_asset
