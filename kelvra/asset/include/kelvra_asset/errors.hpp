#pragma once

#include "kelvra_asset/io_errors.hpp"
#include "kelvra_asset/path.hpp"

#include <fmt/core.h>
#include <kelvra_reflect/type/type_id.hpp>
#include <platform/serial/error.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_ecs {
class ErrorObject;
class KelvraError;
}  // namespace kelvra_ecs

// The errors of asset loads and of the reading of ".meta" files.
namespace kelvra_asset {

using kelvra_reflect::TypeId;

// What an error reports as its cause (the error-source query): nothing, an I/O error, or the
// object-notation reader's error. Points into the error it was asked of.
class ErrorSource {
 public:
  ErrorSource() noexcept = default;
  explicit ErrorSource(const IoError* io) noexcept : value_(io) {}
  explicit ErrorSource(const platform::serial::Error* reader) noexcept : value_(reader) {}

  [[nodiscard]] bool has_value() const noexcept { return value_.index() != 0; }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] const IoError* io() const noexcept {
    auto* p = std::get_if<const IoError*>(&value_);
    return p != nullptr ? *p : nullptr;
  }
  [[nodiscard]] const platform::serial::Error* reader() const noexcept {
    auto* p = std::get_if<const platform::serial::Error*>(&value_);
    return p != nullptr ? *p : nullptr;
  }

 private:
  std::variant<std::monostate, const IoError*, const platform::serial::Error*> value_;
};

// The error of reading a ".meta" text: the object-notation reader's error, from the full read
// with a loader's settings (`Settings`) or from the minimal first pass that finds the loader
// (`Minimal`).
class DeserializeMetaError {
 public:
  enum class Kind : std::uint8_t { Settings, Minimal };

  [[nodiscard]] static DeserializeMetaError Settings(platform::serial::Error error) {
    return DeserializeMetaError(Kind::Settings, std::move(error));
  }
  [[nodiscard]] static DeserializeMetaError Minimal(platform::serial::Error error) {
    return DeserializeMetaError(Kind::Minimal, std::move(error));
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The reader's error, with its position in the text.
  [[nodiscard]] const platform::serial::Error& error() const noexcept { return error_; }

  // "Failed to deserialize asset meta: {:?}" or "Failed to deserialize minimal asset meta: {:?}",
  // the reader's error in its debug form (kind, line:column, message).
  [[nodiscard]] std::string to_string() const;
  // Settings(MissingField at 2:5: ...)
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const DeserializeMetaError&, const DeserializeMetaError&) = default;

 private:
  DeserializeMetaError(Kind kind, platform::serial::Error error) : error_(std::move(error)), kind_(kind) {}

  platform::serial::Error error_;
  Kind kind_;
};

// No loader claims any of the extensions tried (the full extension of the file name, then each
// shorter one).
struct MissingAssetLoaderForExtensionError {
  std::vector<std::string> extensions;

  // "no `AssetLoader` found for file with no extensions" when the list is empty, else
  // "no `AssetLoader` found for the following extension: png" ("extensions" for two or more,
  // joined by ", ").
  [[nodiscard]] std::string to_string() const;
  // MissingAssetLoaderForExtensionError { extensions: ["tar.gz", "gz"] }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const MissingAssetLoaderForExtensionError&,
                         const MissingAssetLoaderForExtensionError&) = default;
};

// No loader is registered under that full type name.
struct MissingAssetLoaderForTypeNameError {
  std::string type_name;

  // "no `AssetLoader` found with the name '{type_name}'"
  [[nodiscard]] std::string to_string() const;
  // MissingAssetLoaderForTypeNameError { type_name: "a::B" }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const MissingAssetLoaderForTypeNameError&,
                         const MissingAssetLoaderForTypeNameError&) = default;
};

// No loader has that loader type id.
struct MissingAssetLoaderForTypeIdError {
  TypeId type_id;

  // "no `AssetLoader` found with the ID 'TypeId(0x...)'"
  [[nodiscard]] std::string to_string() const;
  // MissingAssetLoaderForTypeIdError { type_id: TypeId(0x...) }
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const MissingAssetLoaderForTypeIdError&,
                         const MissingAssetLoaderForTypeIdError&) = default;
};

// A loader returned an error. Cloning shares the loader's error.
struct AssetLoaderError {
  AssetPath path;
  // The loader's full type name (static text).
  std::string_view loader_name;
  std::shared_ptr<const kelvra_ecs::KelvraError> error;

  // "Failed to load asset '{path}' with asset loader '{loader_name}': {error}", the loader's error
  // in the boxed error's display form (its text, a line feed, then its backtrace).
  [[nodiscard]] std::string to_string() const;
  // AssetLoaderError { path: a.png, loader_name: "a::Loader", error: ... }
  [[nodiscard]] std::string debug_string() const;
};

// An asset added by `add_async` failed to resolve. Cloning shares the error.
struct AddAsyncError {
  std::shared_ptr<const kelvra_ecs::ErrorObject> error;

  // "An error occurred while resolving an asset added by `add_async`: {error}"
  [[nodiscard]] std::string to_string() const;
  // AddAsyncError { error: ... }
  [[nodiscard]] std::string debug_string() const;
};

// The one error of asset loads. It travels from the load task to the main world, is kept (shared)
// in the failed load state and the failure messages, and its display text is the log line users
// see. A copy copies texts and lists and the meta error, and shares the paths' texts, the loader's
// error, the add-async error and a reader's I/O error. Every path in it is owned (the constructor
// makes borrowed ones owned), so errors cross threads freely.
class AssetLoadError {
 public:
  // The handle asked for another asset type than the loader gives.
  struct RequestedHandleTypeMismatch {
    AssetPath path;
    TypeId requested;
    // Type names (static text).
    std::string_view actual_asset_name;
    std::string_view loader_name;
    friend bool operator==(const RequestedHandleTypeMismatch&, const RequestedHandleTypeMismatch&) = default;
  };
  // No loader matches what was known of the asset.
  struct MissingAssetLoader {
    std::optional<std::string> loader_name;
    std::optional<TypeId> asset_type_id;
    std::optional<std::string> extension;
    std::optional<std::string> asset_path;
    friend bool operator==(const MissingAssetLoader&, const MissingAssetLoader&) = default;
  };
  // The meta bytes could not be read.
  struct AssetMetaReadError {
    friend bool operator==(const AssetMetaReadError&, const AssetMetaReadError&) = default;
  };
  // The ".meta" text of the asset did not read.
  struct DeserializeMeta {
    DeserializeMeta(AssetPath path, DeserializeMetaError error)
        : path(std::move(path)), error(std::make_unique<DeserializeMetaError>(std::move(error))) {}
    DeserializeMeta(const DeserializeMeta& other)
        : path(other.path), error(std::make_unique<DeserializeMetaError>(*other.error)) {}
    DeserializeMeta(DeserializeMeta&&) noexcept = default;
    DeserializeMeta& operator=(const DeserializeMeta& other) {
      if (this != &other) *this = DeserializeMeta(other);
      return *this;
    }
    DeserializeMeta& operator=(DeserializeMeta&&) noexcept = default;
    ~DeserializeMeta() = default;

    AssetPath path;
    // Never null (a moved-from value aside).
    std::unique_ptr<DeserializeMetaError> error;
  };
  // The meta file says to process the asset.
  struct CannotLoadProcessedAsset {
    AssetPath path;
    friend bool operator==(const CannotLoadProcessedAsset&, const CannotLoadProcessedAsset&) = default;
  };
  // The meta file says to ignore the asset.
  struct CannotLoadIgnoredAsset {
    AssetPath path;
    friend bool operator==(const CannotLoadIgnoredAsset&, const CannotLoadIgnoredAsset&) = default;
  };
  // The loader stopped with a panic.
  struct AssetLoaderPanic {
    AssetPath path;
    std::string_view loader_name;
    friend bool operator==(const AssetLoaderPanic&, const AssetLoaderPanic&) = default;
  };
  // The file has no sub-asset of that label.
  struct MissingLabel {
    AssetPath base_path;
    std::string label;
    std::vector<std::string> all_labels;
    friend bool operator==(const MissingLabel&, const MissingLabel&) = default;
  };

  // The variants, in declaration order.
  enum class Kind : std::uint8_t {
    RequestedHandleTypeMismatch,
    MissingAssetLoader,
    MissingAssetLoaderForExtension,
    MissingAssetLoaderForTypeName,
    MissingAssetLoaderForTypeIdError,
    AssetReaderError,
    MissingAssetSourceError,
    MissingProcessedAssetReaderError,
    AssetMetaReadError,
    DeserializeMeta,
    CannotLoadProcessedAsset,
    CannotLoadIgnoredAsset,
    AssetLoaderPanic,
    AssetLoaderError,
    AddAsyncError,
    MissingLabel,
  };

  // One alternative per variant, in the order of Kind.
  using Value =
      std::variant<RequestedHandleTypeMismatch, MissingAssetLoader, MissingAssetLoaderForExtensionError,
                   MissingAssetLoaderForTypeNameError, MissingAssetLoaderForTypeIdError,
                   kelvra_asset::AssetReaderError, MissingAssetSourceError, MissingProcessedAssetReaderError,
                   AssetMetaReadError, DeserializeMeta, CannotLoadProcessedAsset, CannotLoadIgnoredAsset,
                   AssetLoaderPanic, kelvra_asset::AssetLoaderError, AddAsyncError, MissingLabel>;

  // The variant of `value`'s type.
  template <class V>
  requires(!std::is_same_v<std::remove_cvref_t<V>, AssetLoadError> && std::is_constructible_v<Value, V&&>)
      AssetLoadError(V&& value)
      : value_(std::forward<V>(value)) {  // NOLINT: one variant
    own_paths();
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  // The variant's name ("MissingLabel").
  [[nodiscard]] std::string_view variant_name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  // The display text.
  [[nodiscard]] std::string to_string() const;
  // The message of the record that reports the error: the display text with every outside text in
  // it (paths, labels, a loader's words) escaped onto its one line. A loader error's captured
  // backtrace follows on lines of its own; the line feed that ends a loader error's text form is
  // the record's own end and is left off.
  [[nodiscard]] std::string log_text() const;
  // The variant name with its fields: MissingLabel { base_path: a.gltf, label: "x", all_labels: [] }
  [[nodiscard]] std::string debug_string() const;
  // The error-source query: none, whatever the variant.
  [[nodiscard]] ErrorSource source() const noexcept { return {}; }

 private:
  void own_paths();

  Value value_;
};

// The error of reading another file's bytes from inside a loader.
class ReadAssetBytesError {
 public:
  // The file could not be read.
  struct Io {
    // The file-system path that was read.
    std::string path;
    IoError source;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The read needs the file's hash and the meta gave none.
  struct MissingAssetHash {
    friend bool operator==(const MissingAssetHash&, const MissingAssetHash&) = default;
  };
  // A read of a path that leaves its source (absolute, or climbing above the root), refused.
  struct UnapprovedPath {
    AssetPath path;
    friend bool operator==(const UnapprovedPath&, const UnapprovedPath&) = default;
  };
  // A bounded read of a file longer than its bound, refused before it was read when the reader
  // told the length (`bytes` is the length), else once more than `limit` bytes came (`bytes` is
  // what came, at least limit + 1).
  struct TooLarge {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
  };

  enum class Kind : std::uint8_t {
    DeserializeMetaError,
    AssetReaderError,
    MissingAssetSourceError,
    MissingProcessedAssetReaderError,
    Io,
    MissingAssetHash,
    UnapprovedPath,
    TooLarge,
  };
  using Value = std::variant<kelvra_asset::DeserializeMetaError, kelvra_asset::AssetReaderError,
                             kelvra_asset::MissingAssetSourceError,
                             kelvra_asset::MissingProcessedAssetReaderError, Io, MissingAssetHash,
                             UnapprovedPath, TooLarge>;

  template <class V>
  requires(!std::is_same_v<std::remove_cvref_t<V>, ReadAssetBytesError> &&
           std::is_constructible_v<Value, V&&>) ReadAssetBytesError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: one variant

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] std::string_view variant_name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  // The inner error's text for the one-field variants;
  // "Encountered an io error while loading asset at `{path}`: {source}";
  // "The file `{path}` holds {bytes} bytes, more than the {limit} bytes the read may take";
  // "The LoadContext for this read_asset_bytes call requires hash metadata, ...".
  [[nodiscard]] std::string to_string() const;
  // Io { path: "a.bin", source: IoError { ... } }, AssetReaderError(NotFound("a.bin")), MissingAssetHash
  [[nodiscard]] std::string debug_string() const;
  // The I/O error of `Io`; the reader's error of a meta text whose full read (with settings) failed;
  // nothing otherwise.
  [[nodiscard]] ErrorSource source() const noexcept;

 private:
  Value value_;
};

std::ostream& operator<<(std::ostream& out, const DeserializeMetaError& error);
std::ostream& operator<<(std::ostream& out, const AssetLoadError& error);
std::ostream& operator<<(std::ostream& out, const ReadAssetBytesError& error);

}  // namespace kelvra_asset

template <>
struct fmt::formatter<kelvra_asset::DeserializeMetaError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::DeserializeMetaError> {};
template <>
struct fmt::formatter<kelvra_asset::MissingAssetLoaderForExtensionError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::MissingAssetLoaderForExtensionError> {};
template <>
struct fmt::formatter<kelvra_asset::MissingAssetLoaderForTypeNameError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::MissingAssetLoaderForTypeNameError> {};
template <>
struct fmt::formatter<kelvra_asset::MissingAssetLoaderForTypeIdError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::MissingAssetLoaderForTypeIdError> {};
template <>
struct fmt::formatter<kelvra_asset::AssetLoaderError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::AssetLoaderError> {};
template <>
struct fmt::formatter<kelvra_asset::AddAsyncError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::AddAsyncError> {};
template <>
struct fmt::formatter<kelvra_asset::AssetLoadError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::AssetLoadError> {};
template <>
struct fmt::formatter<kelvra_asset::ReadAssetBytesError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::ReadAssetBytesError> {};
