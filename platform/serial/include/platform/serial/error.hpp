#pragma once

#include "platform/base/expected.hpp"
#include "platform/serial/types.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one error type of every reader and writer of the serialisation layer.
//
// An error has a kind and a text. Most are made by the value types' own read
// and write code through the constructors below; a format adds its syntax
// errors, its position (line and column, counted from 1) and, for the field
// and variant kinds, the name of the record or enum it was reading, which
// re-words the text (see docs/serial.md for every text).
namespace platform::serial {

enum class ErrorKind {
  Custom,
  Syntax,
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariant,
  UnknownField,
  MissingField,
  DuplicateField,
};

// The name of a kind as the debug text shows it ("MissingField").
[[nodiscard]] std::string_view kind_name(ErrorKind kind) noexcept;

// How an error made by a value type's read code is worded once a format has it. `Detailed` is the
// default. `Short` is the wording of settings files: a too short sequence reads "Expected {what}
// but found one element", and the list of a field or variant error names its last entry with
// ", or" ("expected one of `a`, `b`, or `c` instead").
enum class Wording : unsigned char { Detailed, Short };

// What the input held where something else was expected: one of the data
// model's value shapes, with the value itself for scalars.
class Unexpected {
 public:
  [[nodiscard]] static Unexpected boolean(bool value);
  [[nodiscard]] static Unexpected signed_integer(i128 value);
  [[nodiscard]] static Unexpected unsigned_integer(u128 value);
  // A 128-bit integer that a visitor takes at no width: "integer `5` as i128" ("as u128").
  [[nodiscard]] static Unexpected wide_signed_integer(i128 value);
  [[nodiscard]] static Unexpected wide_unsigned_integer(u128 value);
  [[nodiscard]] static Unexpected floating(f64 value);
  [[nodiscard]] static Unexpected character(char32_t value);
  [[nodiscard]] static Unexpected string(std::string_view value);
  [[nodiscard]] static Unexpected bytes();
  [[nodiscard]] static Unexpected unit();
  [[nodiscard]] static Unexpected option();
  [[nodiscard]] static Unexpected newtype_struct();
  [[nodiscard]] static Unexpected sequence();
  [[nodiscard]] static Unexpected map();
  [[nodiscard]] static Unexpected enumeration();
  [[nodiscard]] static Unexpected unit_variant();
  [[nodiscard]] static Unexpected newtype_variant();
  [[nodiscard]] static Unexpected tuple_variant();
  [[nodiscard]] static Unexpected struct_variant();
  // Any other description, used as given.
  [[nodiscard]] static Unexpected other(std::string_view description);

  // "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"a\"",
  // "unit value", "sequence", "map" ...
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

 private:
  explicit Unexpected(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct Position {
  usize line = 0;    // from 1
  usize column = 0;  // from 1, in code points
  friend bool operator==(const Position&, const Position&) = default;
};

class Error {
 public:
  // A message made by the caller, used as given.
  [[nodiscard]] static Error custom(std::string message);
  // A fault in the text of a format (made by the formats).
  [[nodiscard]] static Error syntax(std::string message);
  [[nodiscard]] static Error invalid_type(const Unexpected& unexpected, std::string_view expected);
  [[nodiscard]] static Error invalid_value(const Unexpected& unexpected, std::string_view expected);
  // "invalid length 2, expected a sequence of 3 f32 values": the text ends
  // with `expected` as given.
  [[nodiscard]] static Error invalid_length(usize length, std::string_view expected);
  [[nodiscard]] static Error unknown_variant(std::string_view variant,
                                             std::span<const std::string_view> expected);
  [[nodiscard]] static Error unknown_field(std::string_view field,
                                           std::span<const std::string_view> expected);
  [[nodiscard]] static Error missing_field(std::string_view field);
  [[nodiscard]] static Error duplicate_field(std::string_view field);
  // An error of the kind Syntax, InvalidType or InvalidValue in a format's own words (the
  // short "Expected boolean", say); any other kind is made Custom, since those kinds carry data
  // their text is made from.
  [[nodiscard]] static Error with_text(ErrorKind kind, std::string message);

  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }
  // The text without the position.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  // The field or variant named by the four field and variant kinds; empty otherwise.
  [[nodiscard]] const std::string& subject() const noexcept { return subject_; }
  // The record or enum named by a format (empty until one is set).
  [[nodiscard]] const std::string& record() const noexcept { return record_; }
  [[nodiscard]] const std::optional<Position>& position() const noexcept { return position_; }

  // Set by a format where it stood when the error passed out of it; the first
  // position set stays.
  void set_position(Position position);
  // Names the record (or, with `is_enum`, the enum) a field or variant error
  // arose in and re-words the text; the first record set stays. Other kinds
  // are left as they are.
  void set_record(std::string_view name, bool is_enum = false);
  // The same for a record the format read without a name: "Unexpected missing field named `x`".
  void set_unnamed_record();
  // Re-words the length, field and variant kinds; later re-wordings (set_record) keep it.
  void set_wording(Wording wording);

  // "3:14: message" when positioned, else the message.
  [[nodiscard]] std::string to_string() const;
  // The structured form: "MissingField at 3:14: message" (or without " at ...").
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  void reword();

  ErrorKind kind_;
  std::string message_;
  std::string subject_;
  std::vector<std::string> expected_;
  std::string record_;
  // Of InvalidLength: the length found and what was expected.
  std::string expectation_;
  usize length_ = 0;
  Wording wording_ = Wording::Detailed;
  bool record_is_enum_ = false;
  bool in_record_ = false;
  std::optional<Position> position_;
};

// The result of a read or write step that gives nothing but success.
using Status = base::Expected<void, Error>;

template <class T>
using Result = base::Expected<T, Error>;

// A failed result from an error.
[[nodiscard]] inline base::Unexpected<Error> fail(Error error) {
  return base::Unexpected<Error>(std::move(error));
}

// The "one of `a`, `b`" part of a list of names, as the unknown-field and
// unknown-variant texts write it: nothing, "`a`", "either `a` or `b`", or
// "one of `a`, `b`, `c`" ("one of `a`, `b`, or `c`" in the short wording).
[[nodiscard]] std::string expected_list(std::span<const std::string_view> names,
                                        Wording wording = Wording::Detailed);

}  // namespace platform::serial
