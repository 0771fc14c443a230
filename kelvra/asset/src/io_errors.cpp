/*
 * Builds the error values of asset reading and writing and turns them into text. An operating
 * system code becomes a portable kind plus a message, and the reader and writer errors wrap the
 * result behind a shared pointer. Each error has a display text for users and a debug text that
 * shows its structure; streaming uses the display text. The wrappers replace a null inner error
 * when they are constructed, which lets the text and comparison code dereference it without a
 * test.
 */
#include "kelvra_asset/io_errors.hpp"

#include "error_text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <ostream>
#include <system_error>

namespace kelvra_asset {

namespace {

// Codes outside the list become Other. InvalidData, UnexpectedEof and WriteZero never come from
// here, so code that needs them must construct the error with that kind.
IoErrorKind kind_of_os_error(int code) noexcept {
  switch (code) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case ENOTDIR:
      return IoErrorKind::NotADirectory;
    case EISDIR:
      return IoErrorKind::IsADirectory;
    case ENOTEMPTY:
      return IoErrorKind::DirectoryNotEmpty;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    case EINTR:
      return IoErrorKind::Interrupted;
    case ENOMEM:
      return IoErrorKind::OutOfMemory;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoErrorKind::Unsupported;
    default:
      return IoErrorKind::Other;
  }
}

}  // namespace

std::string_view kind_name(IoErrorKind kind) noexcept {
  switch (kind) {
    case IoErrorKind::NotFound:
      return "NotFound";
    case IoErrorKind::PermissionDenied:
      return "PermissionDenied";
    case IoErrorKind::AlreadyExists:
      return "AlreadyExists";
    case IoErrorKind::NotADirectory:
      return "NotADirectory";
    case IoErrorKind::IsADirectory:
      return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty:
      return "DirectoryNotEmpty";
    case IoErrorKind::InvalidInput:
      return "InvalidInput";
    case IoErrorKind::InvalidData:
      return "InvalidData";
    case IoErrorKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoErrorKind::WriteZero:
      return "WriteZero";
    case IoErrorKind::Interrupted:
      return "Interrupted";
    case IoErrorKind::Unsupported:
      return "Unsupported";
    case IoErrorKind::OutOfMemory:
      return "OutOfMemory";
    // Other leaves the switch, so the final return also covers a value outside the enumeration.
    case IoErrorKind::Other:
      break;
  }
  return "Other";
}

IoError IoError::from_os(int code) {
  // The generic category's text is the C library's, read without its shared buffer.
  IoError error(kind_of_os_error(code), std::generic_category().message(code));
  // The number is kept apart from the message, because to_string appends it and debug_string shows
  // it as its own field.
  error.os_code_ = code;
  return error;
}

IoError IoError::from_os(int code, std::string_view context) {
  // The context becomes part of the stored message: "open a.txt" with ENOENT gives "open a.txt: No
  // such file or directory" with the usual Linux text.
  IoError error(kind_of_os_error(code), fmt::format("{}: {}", context, std::generic_category().message(code)));
  error.os_code_ = code;
  return error;
}

std::string IoError::to_string() const {
  // Errors not made from a system code print the bare message; one made from ENOENT on Linux ends
  // in " (os error 2)".
  if (!os_code_) return message_;
  return fmt::format("{} (os error {})", message_, *os_code_);
}

std::string IoError::debug_string() const {
  // The result has the shape IoError { kind: NotFound, code: Some(2), message: ... }, with None as
  // the code when the error did not come from the system.
  std::string out = "IoError { kind: ";
  out += kind_name(kind_);
  out += ", code: ";
  out += os_code_ ? fmt::format("Some({})", *os_code_) : std::string("None");
  out += ", message: ";
  error_text::append_quoted(out, message_);
  out += " }";
  return out;
}

AssetReaderError::AssetReaderError(Io value) : value_(std::move(value)) {
  // A null pointer is replaced at once, since to_string, debug_string and the comparison below all
  // dereference it unchecked.
  if (std::get<Io>(value_).error == nullptr) {
    std::get<Io>(value_).error = std::make_shared<const IoError>(IoErrorKind::Other, "unknown I/O error");
  }
}

AssetReaderError::AssetReaderError(IoError error)
    : value_(Io{std::make_shared<const IoError>(std::move(error))}) {}

std::string AssetReaderError::to_string() const {
  switch (kind()) {
    case Kind::NotFound:
      return "Path not found: " + std::get<NotFound>(value_).path;
    case Kind::Io:
      return "Encountered an I/O error while loading asset: " + std::get<Io>(value_).error->to_string();
    // The HTTP case is handled after the switch, so the function has a return on each path.
    case Kind::HttpError:
      break;
  }
  return fmt::format("Encountered HTTP status {} when loading asset", std::get<HttpError>(value_).status);
}

std::string AssetReaderError::debug_string() const {
  std::string out;
  // Each branch leaves its parenthesis open and the shared line after the switch closes it, as in
  // HttpError(404). A new branch must do the same.
  switch (kind()) {
    case Kind::NotFound:
      out = "NotFound(";
      error_text::append_quoted(out, std::get<NotFound>(value_).path);
      break;
    case Kind::Io:
      out = "Io(" + std::get<Io>(value_).error->debug_string();
      break;
    case Kind::HttpError:
      out = fmt::format("HttpError({}", std::get<HttpError>(value_).status);
      break;
  }
  out += ')';
  return out;
}

bool operator==(const AssetReaderError& a, const AssetReaderError& b) noexcept {
  // The kinds must match before the values are fetched: std::get on the wrong alternative throws,
  // and in this noexcept function that would end the program.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case AssetReaderError::Kind::NotFound:
      return std::get<AssetReaderError::NotFound>(a.value_) == std::get<AssetReaderError::NotFound>(b.value_);
    case AssetReaderError::Kind::Io:
      // The errors themselves are compared, not the pointers, so two separately made I/O errors
      // with equal content are equal.
      return *std::get<AssetReaderError::Io>(a.value_).error ==
             *std::get<AssetReaderError::Io>(b.value_).error;
    case AssetReaderError::Kind::HttpError:
      break;
  }
  return std::get<AssetReaderError::HttpError>(a.value_) == std::get<AssetReaderError::HttpError>(b.value_);
}

AssetWriteError::AssetWriteError(Io value) : io_(std::move(value)) {
  // Same rule as in AssetReaderError: the pointer is never left null by construction, as both text
  // methods dereference it.
  if (io_.error == nullptr)
    io_.error = std::make_shared<const IoError>(IoErrorKind::Other, "unknown I/O error");
}

AssetWriteError::AssetWriteError(IoError error) : io_{std::make_shared<const IoError>(std::move(error))} {}

std::string AssetWriteError::to_string() const { return io_.error->to_string(); }

// There is a single kind of write error, so the "Io(" prefix is fixed.
std::string AssetWriteError::debug_string() const { return "Io(" + io_.error->debug_string() + ")"; }

std::string MissingAssetSourceError::to_string() const {
  return "Asset Source '" + id_.to_string() + "' does not exist";
}

std::string MissingAssetSourceError::debug_string() const {
  // The debug form uses the id's debug text, while to_string puts its display text in quotes.
  return "MissingAssetSourceError(" + id_.debug_text() + ")";
}

std::string MissingProcessedAssetReaderError::to_string() const {
  return "Asset Source '" + id_.to_string() + "' does not have a processed AssetReader.";
}

std::string MissingProcessedAssetReaderError::debug_string() const {
  return "MissingProcessedAssetReaderError(" + id_.debug_text() + ")";
}

std::ostream& operator<<(std::ostream& out, const IoError& error) { return out << error.to_string(); }
std::ostream& operator<<(std::ostream& out, const AssetReaderError& error) {
  return out << error.to_string();
}
std::ostream& operator<<(std::ostream& out, const AssetWriteError& error) { return out << error.to_string(); }
std::ostream& operator<<(std::ostream& out, const MissingAssetSourceError& error) {
  return out << error.to_string();
}
std::ostream& operator<<(std::ostream& out, const MissingProcessedAssetReaderError& error) {
  return out << error.to_string();
}

}  // namespace kelvra_asset
