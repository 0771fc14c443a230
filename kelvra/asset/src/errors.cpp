/*
 * Turns asset errors into text in three forms: to_string gives the message, debug_string gives the
 * variant's name with its fields, and log_text gives an escaped message with the loader's
 * backtrace. The two union types, AssetLoadError and ReadAssetBytesError, choose the text by
 * kind() and then take the held alternative out of `value_`, so kind() and the alternative must
 * agree. Their names come from tables indexed by the alternative's position. Records nested in
 * them write their own text, which the outer error embeds.
 */
#include "kelvra_asset/errors.hpp"

#include "error_text.hpp"

#include <kelvra_ecs/error.hpp>

#include <fmt/format.h>

#include <array>
#include <ostream>

namespace kelvra_asset {

namespace {

// TypeId(0x + 32 lower-case hexadecimal digits, the high half first)
std::string load_error_type_id_text(TypeId id) {
  // Each half is padded to 16 digits, so none are lost where the halves meet: high 1 and low 0xab
  // give fifteen zeros, 1, fourteen zeros, ab.
  return fmt::format("TypeId(0x{:016x}{:016x})", id.high, id.low);
}

// The wrapper keeps a missing text apart from a text that happens to read None: the first gives
// None, the second Some("None").
void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "None";
    return;
  }
  out += "Some(";
  error_text::append_quoted(out, *text);
  out += ')';
}

// An empty list gives [], and the texts a and b give ["a", "b"]. Quoting keeps a comma inside a
// text from looking like a separator.
void append_text_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ", ";
    error_text::append_quoted(out, texts[i]);
  }
  out += ']';
}

// Indexed by `value_.index()`, so the names must stand in the order of the variant's alternatives.
// The compiler does not notice two swapped names; an alternative added in the middle needs its
// name at the same position and a larger array size.
constexpr std::array<std::string_view, 16> LOAD_ERROR_VARIANT_NAMES{
    "RequestedHandleTypeMismatch",
    "MissingAssetLoader",
    "MissingAssetLoaderForExtension",
    "MissingAssetLoaderForTypeName",
    "MissingAssetLoaderForTypeIdError",
    "AssetReaderError",
    "MissingAssetSourceError",
    "MissingProcessedAssetReaderError",
    "AssetMetaReadError",
    "DeserializeMeta",
    "CannotLoadProcessedAsset",
    "CannotLoadIgnoredAsset",
    "AssetLoaderPanic",
    "AssetLoaderError",
    "AddAsyncError",
    "MissingLabel",
};

// The same rule holds here for the alternatives of ReadAssetBytesError.
constexpr std::array<std::string_view, 8> READ_BYTES_VARIANT_NAMES{
    "DeserializeMetaError",
    "AssetReaderError",
    "MissingAssetSourceError",
    "MissingProcessedAssetReaderError",
    "Io",
    "MissingAssetHash",
    "UnapprovedPath",
    "TooLarge",
};

// Replaces the path, in place, by its owned form.
void own_path(AssetPath& path) { path = std::move(path).into_owned(); }

}  // namespace

// ---- DeserializeMetaError ----

std::string DeserializeMetaError::to_string() const {
  // A kind other than Settings gets the wording for minimal meta. Both embed the inner error's
  // debug text, not a friendlier message.
  const std::string_view lead = kind_ == Kind::Settings ? "Failed to deserialize asset meta: "
                                                        : "Failed to deserialize minimal asset meta: ";
  return std::string(lead) + error_.debug_text();
}

std::string DeserializeMetaError::debug_string() const {
  return std::string(kind_ == Kind::Settings ? "Settings(" : "Minimal(") + error_.debug_text() + ")";
}

// ---- the inner records ----

std::string MissingAssetLoaderForExtensionError::to_string() const {
  // Has three endings: no extensions gives "for file with no extensions", one gives "extension:
  // png", and two give "extensions: gltf, json".
  std::string out = "no `AssetLoader` found";
  if (extensions.empty()) {
    out += " for file with no extensions";
    return out;
  }
  out += " for the following extension";
  if (extensions.size() > 1) out += 's';
  out += ": ";
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i != 0) out += ", ";
    out += extensions[i];
  }
  return out;
}

std::string MissingAssetLoaderForExtensionError::debug_string() const {
  std::string out = "MissingAssetLoaderForExtensionError { extensions: ";
  append_text_list(out, extensions);
  out += " }";
  return out;
}

std::string MissingAssetLoaderForTypeNameError::to_string() const {
  return "no `AssetLoader` found with the name '" + type_name + "'";
}

std::string MissingAssetLoaderForTypeNameError::debug_string() const {
  std::string out = "MissingAssetLoaderForTypeNameError { type_name: ";
  error_text::append_quoted(out, type_name);
  out += " }";
  return out;
}

std::string MissingAssetLoaderForTypeIdError::to_string() const {
  return "no `AssetLoader` found with the ID '" + load_error_type_id_text(type_id) + "'";
}

std::string MissingAssetLoaderForTypeIdError::debug_string() const {
  return "MissingAssetLoaderForTypeIdError { type_id: " + load_error_type_id_text(type_id) + " }";
}

std::string AssetLoaderError::to_string() const {
  // A null `error` is allowed and leaves the message ending after the colon; the debug form writes
  // None in its place.
  return fmt::format("Failed to load asset '{}' with asset loader '{}': {}", path, loader_name,
                     error != nullptr ? error->to_string() : std::string());
}

std::string AssetLoaderError::debug_string() const {
  std::string out = fmt::format("AssetLoaderError {{ path: {}, loader_name: ", path);
  error_text::append_quoted(out, loader_name);
  out += ", error: ";
  out += error != nullptr ? error->debug_string() : std::string("None");
  out += " }";
  return out;
}

// Treats a null `error` like AssetLoaderError does: nothing after the colon here, None in the
// debug form.
std::string AddAsyncError::to_string() const {
  return "An error occurred while resolving an asset added by `add_async`: " +
         (error != nullptr ? error->to_string() : std::string());
}

std::string AddAsyncError::debug_string() const {
  return "AddAsyncError { error: " + (error != nullptr ? error->debug_string() : std::string("None")) + " }";
}

// ---- AssetLoadError ----

void AssetLoadError::own_paths() {
  // Works on whichever alternative is held. A member called `path` is found at compile time, so a
  // new alternative with an AssetPath of that name is covered without a change here.
  std::visit(
      [](auto& v) {
        using V = std::remove_cvref_t<decltype(v)>;
        if constexpr (requires { v.path; }) {
          // The type is checked as well, so a `path` of another type is left alone instead of
          // failing to compile.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v.path)>, AssetPath>) own_path(v.path);
        }
        // Its path has another name, so the test above does not find it. A further alternative
        // with a differently named path would need its own line too.
        if constexpr (std::is_same_v<V, MissingLabel>) own_path(v.base_path);
      },
      value_);
}

std::string_view AssetLoadError::variant_name() const noexcept {
  return LOAD_ERROR_VARIANT_NAMES[value_.index()];
}

// std::get throws std::bad_variant_access when kind() does not match the held alternative, so each
// case must name the type that belongs to its kind.
std::string AssetLoadError::to_string() const {
  switch (kind()) {
    case Kind::RequestedHandleTypeMismatch: {
      const auto& v = std::get<RequestedHandleTypeMismatch>(value_);
      return fmt::format(
          "Requested handle of type {} for asset '{}' does not match actual asset type '{}', which used "
          "loader "
          "'{}'",
          load_error_type_id_text(v.requested), v.path, v.actual_asset_name, v.loader_name);
    }
    case Kind::MissingAssetLoader: {
      const auto& v = std::get<MissingAssetLoader>(value_);
      // Absent criteria are written as None, not left out. With only the extension png known, the
      // text reads: Loader Name: None; Asset Type: None; Extension: Some("png"); Path: None;
      std::string out = "Could not find an asset loader matching: Loader Name: ";
      append_optional_text(out, v.loader_name);
      out += "; Asset Type: ";
      out +=
          v.asset_type_id ? "Some(" + load_error_type_id_text(*v.asset_type_id) + ")" : std::string("None");
      out += "; Extension: ";
      append_optional_text(out, v.extension);
      out += "; Path: ";
      append_optional_text(out, v.asset_path);
      out += ';';
      return out;
    }
    case Kind::MissingAssetLoaderForExtension:
      // From here to the source errors, the record's text is passed on as it is, with no asset
      // path put in front.
      return std::get<MissingAssetLoaderForExtensionError>(value_).to_string();
    case Kind::MissingAssetLoaderForTypeName:
      return std::get<MissingAssetLoaderForTypeNameError>(value_).to_string();
    case Kind::MissingAssetLoaderForTypeIdError:
      return std::get<MissingAssetLoaderForTypeIdError>(value_).to_string();
    case Kind::AssetReaderError:
      return std::get<kelvra_asset::AssetReaderError>(value_).to_string();
    case Kind::MissingAssetSourceError:
      return std::get<kelvra_asset::MissingAssetSourceError>(value_).to_string();
    case Kind::MissingProcessedAssetReaderError:
      return std::get<kelvra_asset::MissingProcessedAssetReaderError>(value_).to_string();
    case Kind::AssetMetaReadError:
      // A fixed text: nothing from the held value goes into it.
      return "Encountered an error while reading asset metadata bytes";
    case Kind::DeserializeMeta: {
      const auto& v = std::get<DeserializeMeta>(value_);
      // `v.error` must not be null, as it is dereferenced here and in debug_string.
      return fmt::format("Failed to deserialize meta for asset {}: {}", v.path, *v.error);
    }
    case Kind::CannotLoadProcessedAsset:
      return fmt::format("Asset '{}' is configured to be processed. It cannot be loaded directly.",
                         std::get<CannotLoadProcessedAsset>(value_).path);
    case Kind::CannotLoadIgnoredAsset:
      return fmt::format("Asset '{}' is configured to be ignored. It cannot be loaded.",
                         std::get<CannotLoadIgnoredAsset>(value_).path);
    case Kind::AssetLoaderPanic: {
      const auto& v = std::get<AssetLoaderPanic>(value_);
      return fmt::format("Failed to load asset '{}', asset loader '{}' panicked", v.path, v.loader_name);
    }
    case Kind::AssetLoaderError:
      return std::get<kelvra_asset::AssetLoaderError>(value_).to_string();
    case Kind::AddAsyncError:
      return std::get<kelvra_asset::AddAsyncError>(value_).to_string();
    case Kind::MissingLabel:
      // Leaves the switch for the code below, which thereby also gives the function a return value
      // on its last path.
      break;
  }
  const auto& v = std::get<MissingLabel>(value_);
  std::string list;
  // Labels a and b end the message with "the following 2 assets: 'a', 'b'"; with no labels the
  // count is 0 and nothing follows the colon.
  for (std::size_t i = 0; i < v.all_labels.size(); ++i) {
    if (i != 0) list += ", ";
    list += '\'';
    list += v.all_labels[i];
    list += '\'';
  }
  return fmt::format(
      "The file at '{}' does not contain the labeled asset '{}'; it contains the following {} assets: {}",
      v.base_path, v.label, v.all_labels.size(), list);
}

// Only a loader's failure is put together piece by piece, because its backtrace must keep its line
// breaks. Other errors are escaped as one whole message.
std::string AssetLoadError::log_text() const {
  const auto* failed = std::get_if<kelvra_asset::AssetLoaderError>(&value_);
  if (failed == nullptr) return platform::base::escaped(to_string());
  std::string out = "Failed to load asset '";
  // Path, loader name and inner text are escaped separately, so the fixed wording around them
  // stays as written.
  platform::base::append_escaped(out, failed->path.to_string());
  out += "' with asset loader '";
  platform::base::append_escaped(out, failed->loader_name);
  out += "': ";
  // Without an inner error there is no backtrace either, and the text ends after the colon.
  if (failed->error == nullptr) return out;
  platform::base::append_escaped(out, failed->error->error().to_string());
  std::string backtrace;
  failed->error->format_backtrace(backtrace);
  while (!backtrace.empty() && backtrace.back() == '\n') backtrace.pop_back();
  // The trailing line breaks are gone by now, so a backtrace made of nothing else counts as empty
  // and adds no blank line. A real one starts on its own line and is not escaped.
  if (!backtrace.empty()) out += '\n' + backtrace;
  return out;
}

// The name always comes first. Variants with fields add them in braces, as in
// CannotLoadIgnoredAsset { path: a.png }, and the others add the inner error in parentheses. Plain
// strings are quoted, asset paths are not.
std::string AssetLoadError::debug_string() const {
  std::string out(variant_name());
  switch (kind()) {
    case Kind::RequestedHandleTypeMismatch: {
      const auto& v = std::get<RequestedHandleTypeMismatch>(value_);
      out += fmt::format(" {{ path: {}, requested: {}, actual_asset_name: ", v.path,
                         load_error_type_id_text(v.requested));
      error_text::append_quoted(out, v.actual_asset_name);
      out += ", loader_name: ";
      error_text::append_quoted(out, v.loader_name);
      out += " }";
      break;
    }
    case Kind::MissingAssetLoader: {
      const auto& v = std::get<MissingAssetLoader>(value_);
      out += " { loader_name: ";
      append_optional_text(out, v.loader_name);
      out += ", asset_type_id: ";
      out +=
          v.asset_type_id ? "Some(" + load_error_type_id_text(*v.asset_type_id) + ")" : std::string("None");
      out += ", extension: ";
      append_optional_text(out, v.extension);
      out += ", asset_path: ";
      append_optional_text(out, v.asset_path);
      out += " }";
      break;
    }
    case Kind::AssetMetaReadError:
      // The name alone is the whole text.
      break;
    case Kind::DeserializeMeta: {
      const auto& v = std::get<DeserializeMeta>(value_);
      // The `:?` asks for the inner error's debug form, while to_string embeds its normal message.
      out += fmt::format(" {{ path: {}, error: {:?} }}", v.path, *v.error);
      break;
    }
    case Kind::CannotLoadProcessedAsset:
      out += fmt::format(" {{ path: {} }}", std::get<CannotLoadProcessedAsset>(value_).path);
      break;
    case Kind::CannotLoadIgnoredAsset:
      out += fmt::format(" {{ path: {} }}", std::get<CannotLoadIgnoredAsset>(value_).path);
      break;
    case Kind::AssetLoaderPanic: {
      const auto& v = std::get<AssetLoaderPanic>(value_);
      out += fmt::format(" {{ path: {}, loader_name: ", v.path);
      error_text::append_quoted(out, v.loader_name);
      out += " }";
      break;
    }
    case Kind::MissingLabel: {
      const auto& v = std::get<MissingLabel>(value_);
      out += fmt::format(" {{ base_path: {}, label: ", v.base_path);
      error_text::append_quoted(out, v.label);
      out += ", all_labels: ";
      append_text_list(out, v.all_labels);
      out += " }";
      break;
    }
    // The inner text brings its own name, so a loader's failure reads
    // AssetLoaderError(AssetLoaderError { path: ... }). A new kind with fields of its own needs a
    // case above to have them shown.
    default:
      // The variants around one inner error.
      out += '(';
      std::visit(
          [&](const auto& v) {
            // The visitor is compiled for every alternative, also for those with a case above, so
            // the call is dropped where a type has no debug_string. Such a type, if it came here,
            // would print empty parentheses.
            if constexpr (requires { v.debug_string(); }) out += v.debug_string();
          },
          value_);
      out += ')';
      break;
  }
  return out;
}

// ---- ReadAssetBytesError ----

std::string_view ReadAssetBytesError::variant_name() const noexcept {
  return READ_BYTES_VARIANT_NAMES[value_.index()];
}

// Follows the same pattern as AssetLoadError::to_string: records with a text of their own supply
// it, and the rest are worded here.
std::string ReadAssetBytesError::to_string() const {
  switch (kind()) {
    case Kind::DeserializeMetaError:
      return std::get<kelvra_asset::DeserializeMetaError>(value_).to_string();
    case Kind::AssetReaderError:
      return std::get<kelvra_asset::AssetReaderError>(value_).to_string();
    case Kind::MissingAssetSourceError:
      return std::get<kelvra_asset::MissingAssetSourceError>(value_).to_string();
    case Kind::MissingProcessedAssetReaderError:
      return std::get<kelvra_asset::MissingProcessedAssetReaderError>(value_).to_string();
    case Kind::Io: {
      const auto& v = std::get<Io>(value_);
      return "Encountered an io error while loading asset at `" + v.path + "`: " + v.source.to_string();
    }
    case Kind::UnapprovedPath:
      return "Asset path " + std::get<UnapprovedPath>(value_).path.to_string() +
             " is unapproved. See UnapprovedPathMode for details.";
    case Kind::TooLarge: {
      const auto& v = std::get<TooLarge>(value_);
      // For a file a.bin of 10 bytes and a limit of 8, this reads: The file `a.bin` holds 10
      // bytes, more than the 8 bytes the read may take.
      return "The file `" + v.path + "` holds " + std::to_string(v.bytes) + " bytes, more than the " +
             std::to_string(v.limit) + " bytes the read may take";
    }
    // Its text has no values in it and is returned after the switch.
    case Kind::MissingAssetHash:
      break;
  }
  return "The LoadContext for this read_asset_bytes call requires hash metadata, but it was not provided. "
         "This is "
         "likely an internal implementation error.";
}

std::string ReadAssetBytesError::debug_string() const {
  std::string out(variant_name());
  switch (kind()) {
    case Kind::Io: {
      const auto& v = std::get<Io>(value_);
      out += " { path: ";
      error_text::append_quoted(out, v.path);
      out += ", source: " + v.source.debug_string() + " }";
      break;
    }
    case Kind::MissingAssetHash:
      break;
    case Kind::UnapprovedPath:
      // An asset path is written bare, whereas the plain string paths of Io and TooLarge are
      // quoted.
      out += " { path: " + std::get<UnapprovedPath>(value_).path.to_string() + " }";
      break;
    case Kind::TooLarge: {
      const auto& v = std::get<TooLarge>(value_);
      out += " { path: ";
      error_text::append_quoted(out, v.path);
      out += ", bytes: " + std::to_string(v.bytes) + ", limit: " + std::to_string(v.limit) + " }";
      break;
    }
    // Reached by the four kinds that wrap one error record, whose debug text goes into the
    // parentheses.
    default:
      out += '(';
      std::visit(
          [&](const auto& v) {
            if constexpr (requires { v.debug_string(); }) out += v.debug_string();
          },
          value_);
      out += ')';
      break;
  }
  return out;
}

// Gives the underlying cause for two cases, an io error and a meta error of kind Settings, and an
// empty source otherwise. The result is made from the address of a member, so this error must stay
// alive and unchanged while the source is in use.
ErrorSource ReadAssetBytesError::source() const noexcept {
  if (const auto* io = std::get_if<Io>(&value_)) return ErrorSource(&io->source);
  if (const auto* meta = std::get_if<kelvra_asset::DeserializeMetaError>(&value_)) {
    // A Minimal error yields no source; its details are still in the text of to_string.
    if (meta->kind() == kelvra_asset::DeserializeMetaError::Kind::Settings)
      return ErrorSource(&meta->error());
  }
  return {};
}

// Streaming writes the message of to_string, not the debug form; the same holds for the two
// operators below.
std::ostream& operator<<(std::ostream& out, const DeserializeMetaError& error) {
  return out << error.to_string();
}
std::ostream& operator<<(std::ostream& out, const AssetLoadError& error) { return out << error.to_string(); }
std::ostream& operator<<(std::ostream& out, const ReadAssetBytesError& error) {
  return out << error.to_string();
}

}  // namespace kelvra_asset
