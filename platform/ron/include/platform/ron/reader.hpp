#pragma once

#include "platform/ron/options.hpp"
#include "platform/serial/form.hpp"
#include "platform/serial/reader.hpp"

#include <optional>
#include <string_view>

// The object-notation text reader (grammar and error texts: docs/ron.md).
//
// A TextReader reads values from one text, one serial::Reader request at a
// time; errors carry the line and column (from 1) of what they are about:
// the offending character, the start of the value, the field or variant name.
// The text must be UTF-8; the reader never sizes anything from the text.
namespace platform::ron {

using serial::Error;
using serial::Result;
using serial::Status;

class TextReader final : public serial::Reader {
 public:
  // Checks that `text` is UTF-8 and reads its extension attributes; a fault
  // there is the answer of the first read. The text must outlive the reader.
  explicit TextReader(std::string_view text, ReadOptions options = {});

  // Only blanks and comments may follow what was read ("trailing characters").
  Status finish();
  // Where the reader stands.
  [[nodiscard]] serial::Position position() const;
  [[nodiscard]] Extension extensions() const noexcept { return extensions_; }
  // The fault the constructor found (text that is not UTF-8, a malformed extension attribute),
  // which every read answers; none when the text may be read.
  [[nodiscard]] const std::optional<Error>& pending_error() const noexcept { return pending_; }

  Status read_any(serial::Visitor& visitor) override;
  Status read_bool(serial::Visitor& visitor) override;
  Status read_i8(serial::Visitor& visitor) override;
  Status read_i16(serial::Visitor& visitor) override;
  Status read_i32(serial::Visitor& visitor) override;
  Status read_i64(serial::Visitor& visitor) override;
  Status read_i128(serial::Visitor& visitor) override;
  Status read_u8(serial::Visitor& visitor) override;
  Status read_u16(serial::Visitor& visitor) override;
  Status read_u32(serial::Visitor& visitor) override;
  Status read_u64(serial::Visitor& visitor) override;
  Status read_u128(serial::Visitor& visitor) override;
  Status read_f32(serial::Visitor& visitor) override;
  Status read_f64(serial::Visitor& visitor) override;
  Status read_char(serial::Visitor& visitor) override;
  Status read_str(serial::Visitor& visitor) override;
  Status read_bytes(serial::Visitor& visitor) override;
  Status read_option(serial::Visitor& visitor) override;
  Status read_unit(serial::Visitor& visitor) override;
  Status read_unit_struct(std::string_view name, serial::Visitor& visitor) override;
  Status read_newtype_struct(std::string_view name, serial::Visitor& visitor) override;
  Status read_seq(serial::Visitor& visitor) override;
  Status read_tuple(serial::usize length, serial::Visitor& visitor) override;
  Status read_tuple_struct(std::string_view name, serial::usize length, serial::Visitor& visitor) override;
  Status read_map(serial::Visitor& visitor) override;
  Status read_struct(std::string_view name, std::span<const std::string_view> fields,
                     serial::Visitor& visitor) override;
  Status read_enum(std::string_view name, std::span<const std::string_view> variants,
                   serial::Visitor& visitor) override;
  Status read_identifier(serial::Visitor& visitor) override;
  Status read_ignored_any(serial::Visitor& visitor) override;

 private:
  friend class Parser;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t limit_;
  Extension extensions_;
  serial::Wording wording_;
  std::optional<Error> pending_;
  // The next text read may be a bare identifier (a struct field name or a
  // key of a map read for a struct).
  bool identifier_key_ = false;
  // Inside `Variant(` whose payload struct is written without its own parentheses.
  bool unwrapped_struct_ = false;
  // Where the last field name or variant identifier began, for the errors
  // about it that the visitor makes once it is read.
  std::size_t name_pos_ = 0;
};

// Reads one T (with serial::Form<T>) from the whole of `text`.
template <class T>
Result<T> from_text(std::string_view text, ReadOptions options = {}) {
  TextReader reader(text, options);
  auto value = serial::Form<T>::read(reader);
  if (!value) return value;
  if (auto done = reader.finish(); !done) return serial::fail(std::move(done).error());
  return value;
}

}  // namespace platform::ron
