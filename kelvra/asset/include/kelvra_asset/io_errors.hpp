#pragma once

#include "kelvra_asset/source_id.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The errors of asset sources, readers and writers.
namespace kelvra_asset {

// What kind of failure an I/O call met, in the terms its callers act on.
enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  // A write accepted no byte while bytes remained.
  WriteZero,
  Interrupted,
  Unsupported,
  OutOfMemory,
  Other,
};

// The name of a kind ("NotFound").
[[nodiscard]] std::string_view kind_name(IoErrorKind kind) noexcept;

// The error of one I/O call: an operating-system error (its error number, the kind it maps to and
// the system's text for it) or an error made by our own code (a kind and a message).
class IoError {
 public:
  IoError(IoErrorKind kind, std::string message) : message_(std::move(message)), kind_(kind) {}
  // The error the operating system reported with error number `code` (an errno value).
  [[nodiscard]] static IoError from_os(int code);
  // As `from_os`, with `context` (what failed, and on which path) before the system's text:
  // "the path \"a.png\" could not be read: Input/output error (os error 5)".
  [[nodiscard]] static IoError from_os(int code, std::string_view context);

  [[nodiscard]] IoErrorKind kind() const noexcept { return kind_; }
  // The operating system's error number, for an operating-system error.
  [[nodiscard]] std::optional<int> os_code() const noexcept { return os_code_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

  // The message; an operating-system error adds its number: "No such file or directory (os error 2)".
  [[nodiscard]] std::string to_string() const;
  // IoError { kind: NotFound, code: Some(2), message: "No such file or directory" }
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  std::string message_;
  std::optional<int> os_code_;
  IoErrorKind kind_;
};

// The error of reading from an asset source. Cloning shares the I/O error.
class AssetReaderError {
 public:
  // No file, meta file or folder at that path.
  struct NotFound {
    // The file-system path that was looked for, as the reader formed it.
    std::string path;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // The operating system failed the read.
  struct Io {
    std::shared_ptr<const IoError> error;
  };
  // A source served over HTTP answered with this status (no reader here does).
  struct HttpError {
    std::uint16_t status = 0;
    friend bool operator==(const HttpError&, const HttpError&) = default;
  };
  enum class Kind : std::uint8_t { NotFound, Io, HttpError };

  AssetReaderError(NotFound value) : value_(std::move(value)) {}  // NOLINT: one variant
  AssetReaderError(Io value);                                     // NOLINT: one variant
  AssetReaderError(HttpError value) : value_(value) {}            // NOLINT: one variant
  // The Io variant around a new shared copy of `error`.
  AssetReaderError(IoError error);  // NOLINT: one variant

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const std::variant<NotFound, Io, HttpError>& value() const noexcept { return value_; }

  // "Path not found: {path}", "Encountered an I/O error while loading asset: {error}",
  // "Encountered HTTP status {status} when loading asset".
  [[nodiscard]] std::string to_string() const;
  // NotFound("a/b.png"), Io(IoError { ... }), HttpError(404)
  [[nodiscard]] std::string debug_string() const;

  // Same variant and payload; I/O errors compare by value.
  friend bool operator==(const AssetReaderError& a, const AssetReaderError& b) noexcept;

 private:
  std::variant<NotFound, Io, HttpError> value_;
};

// The error of every writer operation: the operating system's I/O error. Cloning shares it.
class AssetWriteError {
 public:
  struct Io {
    std::shared_ptr<const IoError> error;
  };

  AssetWriteError(Io value);       // NOLINT: the one variant
  AssetWriteError(IoError error);  // NOLINT: the one variant

  [[nodiscard]] const IoError& io_error() const noexcept { return *io_.error; }

  // The I/O error's text (nothing prints a writer error in this system).
  [[nodiscard]] std::string to_string() const;
  // Io(IoError { ... })
  [[nodiscard]] std::string debug_string() const;

 private:
  Io io_;
};

// No source of that id was built.
class MissingAssetSourceError {
 public:
  // Keeps an owned copy of `id`.
  explicit MissingAssetSourceError(AssetSourceId id) : id_(std::move(id).into_owned()) {}

  [[nodiscard]] const AssetSourceId& id() const noexcept { return id_; }

  // "Asset Source '{}' does not exist", the id in its display form.
  [[nodiscard]] std::string to_string() const;
  // MissingAssetSourceError(Name("pack"))
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const MissingAssetSourceError&, const MissingAssetSourceError&) = default;

 private:
  AssetSourceId id_;
};

// The source exists but has no reader of processed assets.
class MissingProcessedAssetReaderError {
 public:
  // Keeps an owned copy of `id`.
  explicit MissingProcessedAssetReaderError(AssetSourceId id) : id_(std::move(id).into_owned()) {}

  [[nodiscard]] const AssetSourceId& id() const noexcept { return id_; }

  // "Asset Source '{}' does not have a processed AssetReader.", the id in its display form.
  [[nodiscard]] std::string to_string() const;
  // MissingProcessedAssetReaderError(Default)
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const MissingProcessedAssetReaderError&,
                         const MissingProcessedAssetReaderError&) = default;

 private:
  AssetSourceId id_;
};

// The display form, for test output and streams.
std::ostream& operator<<(std::ostream& out, const IoError& error);
std::ostream& operator<<(std::ostream& out, const AssetReaderError& error);
std::ostream& operator<<(std::ostream& out, const AssetWriteError& error);
std::ostream& operator<<(std::ostream& out, const MissingAssetSourceError& error);
std::ostream& operator<<(std::ostream& out, const MissingProcessedAssetReaderError& error);

namespace error_format_detail {
// "{}" writes to_string(), "{:?}" debug_string().
template <class E>
struct ErrorFormatter {
  bool debug = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    return it;
  }
  auto format(const E& error, fmt::format_context& ctx) const {
    const std::string text = debug ? error.debug_string() : error.to_string();
    auto out = ctx.out();
    for (char c : text) *out++ = c;
    return out;
  }
};
}  // namespace error_format_detail

}  // namespace kelvra_asset

template <>
struct fmt::formatter<kelvra_asset::IoError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::IoError> {};
template <>
struct fmt::formatter<kelvra_asset::AssetReaderError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::AssetReaderError> {};
template <>
struct fmt::formatter<kelvra_asset::AssetWriteError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::AssetWriteError> {};
template <>
struct fmt::formatter<kelvra_asset::MissingAssetSourceError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::MissingAssetSourceError> {};
template <>
struct fmt::formatter<kelvra_asset::MissingProcessedAssetReaderError>
    : kelvra_asset::error_format_detail::ErrorFormatter<kelvra_asset::MissingProcessedAssetReaderError> {};
