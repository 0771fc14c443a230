#pragma once

#include "platform/base/small_vector.hpp"
#include "platform/json/number.hpp"
#include "platform/json/value.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Compact JSON output: no spaces, no line breaks. Commas and colons are placed
// by the writer; the caller only opens and closes containers, names members
// and writes values. Closing what is not open, or naming a member outside an
// object, panics. Floating-point numbers are written with the shortest digits
// that read back to the same value, positional while the value is below 1e13
// (a float) or 1e16 (a double) and at least 1e-6, always with a point ("5.0",
// "0.25"), and otherwise in exponent form ("1e16", "1.5e-7"); NaN and
// infinities are written as null. Strings and member names that are not
// well-formed UTF-8 are written with U+FFFD in place of the bad bytes (see
// write_string).
namespace platform::json {

// Appends `text` as a JSON string literal: quote and backslash escaped, the
// control characters below 0x20 as \b \f \n \r \t or \u00XX, everything else
// as is. The text is taken as UTF-8; like a number that is not finite, what
// JSON cannot carry is replaced rather than refused: each ill-formed part (a
// stray byte, or as much of a broken sequence as is well formed) becomes one
// U+FFFD, so the output is always UTF-8.
void write_string(std::string& out, std::string_view text);

// Append the text float32() / float64() write for a finite value.
void append_float32(std::string& out, float value);
void append_float64(std::string& out, double value);

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // Names the next member of the open object.
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool b);
  Writer& unsigned_integer(std::uint64_t n);
  Writer& signed_integer(std::int64_t n);
  Writer& float64(double d);
  Writer& float32(float f);
  // A number as read: its text again.
  Writer& number(const Number& n);
  Writer& string(std::string_view s);
  // A whole document (recurses to the depth of the value).
  Writer& value(const Value& v);
  // One JSON value given as its text, written as is, spaces and all; the caller vouches that it
  // is exactly one well-formed value.
  Writer& raw(std::string_view json_text);

  // Room for `bytes` of text before the next allocation.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  [[nodiscard]] const std::string& text() const noexcept { return out_; }
  [[nodiscard]] std::string take() noexcept { return std::move(out_); }

 private:
  struct Open {
    bool object;
    bool first;  // nothing written in it yet
  };

  void before_value();
  void close(bool object, char bracket);

  std::string out_;
  base::SmallVector<Open, 8> open_;  // containers nest rarely deeper
  bool after_key_ = false;
};

// The compact text of a document.
[[nodiscard]] std::string to_text(const Value& value);

}  // namespace platform::json
