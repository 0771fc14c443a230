/*
 * Defines the error values that asset reading, writing and source lookup return, each able to
 * render itself as text. IoError is the common base value; the reader and writer errors hold it
 * behind a shared const pointer, so copies of them share one IoError. Their constructors convert
 * implicitly, which lets a function return a plain IoError or one variant's struct where the wider
 * error is expected.
 */
#pragma once

// Stand-in for the reader and writer errors until their own header arrives:
// the same names and shapes, with only what the source and reader code uses.

#include "kelvra_asset/source_id.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kelvra_asset {

enum class IoErrorKind : std::uint8_t { NotFound, InvalidInput, UnexpectedEof, WriteZero, Other };

// Equality compares both kind and message, while the text form is the message alone.
class IoError {
 public:
  IoError(IoErrorKind kind, std::string message) : message_(std::move(message)), kind_(kind) {}
  [[nodiscard]] IoErrorKind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] std::string to_string() const { return message_; }
  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  std::string message_;
  IoErrorKind kind_;
};

class AssetReaderError {
 public:
  struct NotFound {
    std::string path;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // The pointer must not be null, because to_string follows it unchecked.
  struct Io {
    std::shared_ptr<const IoError> error;
  };
  struct HttpError {
    std::uint16_t status = 0;
  };
  // The order must match the alternatives of `value_`, since kind() casts the variant's index:
  // HttpError is 2 in both.
  enum class Kind : std::uint8_t { NotFound, Io, HttpError };

  AssetReaderError(NotFound value) : value_(std::move(value)) {}  // NOLINT: one variant
  AssetReaderError(Io value) : value_(std::move(value)) {}        // NOLINT: one variant
  AssetReaderError(HttpError value) : value_(value) {}            // NOLINT: one variant
  AssetReaderError(IoError error) : value_(Io{std::make_shared<const IoError>(std::move(error))}) {}  // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  // Gives null when another variant is held. The pointer leads into this error and is good only
  // while the error lives unchanged.
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] std::string to_string() const {
    if (auto* e = get_if<NotFound>()) return fmt::format("Path not found: {}", e->path);
    if (auto* e = get_if<Io>()) return "Encountered an I/O error while loading asset: " + e->error->to_string();
    // Only HttpError is left here, so the pointer cannot be null; a new variant would need its own
    // branch above.
    return fmt::format("Encountered HTTP status {} when loading asset", get_if<HttpError>()->status);
  }

 private:
  std::variant<NotFound, Io, HttpError> value_;
};

class AssetWriteError {
 public:
  struct Io {
    std::shared_ptr<const IoError> error;
  };
  AssetWriteError(Io value) : io_(std::move(value)) {}  // NOLINT: the one variant
  AssetWriteError(IoError error) : io_{std::make_shared<const IoError>(std::move(error))} {}  // NOLINT
  // Follows the pointer unchecked, so an Io passed in ready-made must carry an error.
  [[nodiscard]] const IoError& io_error() const noexcept { return *io_.error; }
  [[nodiscard]] std::string to_string() const { return io_.error->to_string(); }

 private:
  Io io_;
};

class MissingAssetSourceError {
 public:
  // The id goes through into_owned before it is kept, as the error may travel beyond the scope the
  // id came from.
  explicit MissingAssetSourceError(AssetSourceId id) : id_(std::move(id).into_owned()) {}
  [[nodiscard]] const AssetSourceId& id() const noexcept { return id_; }
  [[nodiscard]] std::string to_string() const { return "Asset Source '" + id_.to_string() + "' does not exist"; }

 private:
  AssetSourceId id_;
};

// A type of its own, so callers can tell a source lacking a processed reader from a source that
// does not exist.
class MissingProcessedAssetReaderError {
 public:
  explicit MissingProcessedAssetReaderError(AssetSourceId id) : id_(std::move(id).into_owned()) {}
  [[nodiscard]] const AssetSourceId& id() const noexcept { return id_; }
  [[nodiscard]] std::string to_string() const {
    return "Asset Source '" + id_.to_string() + "' does not have a processed AssetReader.";
  }

 private:
  AssetSourceId id_;
};

}  // namespace kelvra_asset
