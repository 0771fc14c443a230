#pragma once

#include <kelvra_reflect/builtins/primitives.hpp>

#include <concepts>
#include <cstddef>
#include <optional>
#include <platform/base/expected.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelvra_reflect {

// A formatting failure. Our sinks are strings and never fail, but renderings
// pass the result on so that a sink that can fail fits in later.
struct FmtError {
  friend bool operator==(const FmtError&, const FmtError&) = default;
};
using FmtResult = platform::base::Expected<void, FmtError>;

enum class Align { Left, Center, Right };

// Whether integers print in hexadecimal in a debug form.
enum class HexDebug : u8 { No, Lower, Upper };

// Options of a display form: pad to `width` with `fill` (in code points),
// `align`ed, after cutting the text to `precision` code points. Numbers read
// them their own way: `precision` is the count of fraction digits, they align
// right unless told otherwise, `sign_plus` puts "+" before non-negative values
// and `hex` prints integers' bits in hexadecimal.
struct FormatOptions {
  std::optional<std::size_t> width;
  char32_t fill = U' ';
  std::optional<Align> align;
  std::optional<std::size_t> precision;
  bool sign_plus = false;
  HexDebug hex = HexDebug::No;

  [[nodiscard]] FormatOptions with_width(std::size_t w) const {
    return copy([&](FormatOptions& s) { s.width = w; });
  }
  [[nodiscard]] FormatOptions with_fill(char32_t c) const {
    return copy([&](FormatOptions& s) { s.fill = c; });
  }
  [[nodiscard]] FormatOptions with_align(Align a) const {
    return copy([&](FormatOptions& s) { s.align = a; });
  }
  [[nodiscard]] FormatOptions with_precision(std::size_t p) const {
    return copy([&](FormatOptions& s) { s.precision = p; });
  }
  [[nodiscard]] FormatOptions with_sign_plus() const {
    return copy([&](FormatOptions& s) { s.sign_plus = true; });
  }
  [[nodiscard]] FormatOptions with_hex(HexDebug h) const {
    return copy([&](FormatOptions& s) { s.hex = h; });
  }

 private:
  template <class F>
  FormatOptions copy(F change) const {
    FormatOptions out = *this;
    change(out);
    return out;
  }
};

// Our text formatter: writes into a string, compact or alternate (multi-line,
// four-space indentation). Text written while a builder of the alternate mode
// is open is indented on every line.
class Formatter {
 public:
  explicit Formatter(std::string& out, bool alternate = false, FormatOptions options = {})
      : out_(&out), alternate_(alternate), options_(options) {}

  [[nodiscard]] bool alternate() const { return alternate_; }
  [[nodiscard]] const FormatOptions& options() const { return options_; }

  FmtResult write_str(std::string_view text);
  // Writes `text` honouring the width, fill, alignment and precision options.
  // Texts align left unless told otherwise.
  FmtResult pad(std::string_view text);
  // Writes a number's text honouring width, fill and alignment (right unless
  // told otherwise); the precision is not applied.
  FmtResult pad_number(std::string_view text, Align default_align = Align::Right);

  class DebugStruct debug_struct(std::string_view name);
  class DebugTuple debug_tuple(std::string_view name);
  class DebugList debug_list();
  class DebugList debug_set();
  class DebugMap debug_map();

 private:
  friend class IndentScope;

  std::string* out_;
  bool alternate_;
  FormatOptions options_;
  int indent_ = 0;
  bool at_line_start_ = false;
};

// Raises the indentation of a formatter while it lives.
class IndentScope {
 public:
  explicit IndentScope(Formatter& f) : f_(f) { ++f_.indent_; }
  ~IndentScope() { --f_.indent_; }
  IndentScope(const IndentScope&) = delete;
  IndentScope& operator=(const IndentScope&) = delete;

 private:
  Formatter& f_;
};

// Writes a value in its debug form. Values that render themselves offer
// `FmtResult debug(Formatter&) const`; texts print quoted with escapes,
// numbers in decimal (floats in their shortest round-trip form), optionals as
// None / Some(x), vectors in list style and function pointers as addresses.
template <class T>
FmtResult write_debug(Formatter& f, const T& value);

// A callable writing one value; what the builders take.
template <class F>
concept DebugWriter = std::is_invocable_r_v<FmtResult, const F&, Formatter&>;

class DebugStruct {
 public:
  DebugStruct(Formatter& f, std::string_view name);
  template <class T>
  DebugStruct& field(std::string_view name, const T& value) {
    if constexpr (DebugWriter<T>) {
      return field_with(name, [&](Formatter& f) { return value(f); });
    } else {
      return field_with(name, [&](Formatter& f) { return write_debug(f, value); });
    }
  }
  template <class F>
  DebugStruct& field_with(std::string_view name, const F& write) {
    if (!result_) return *this;
    result_ = begin_entry(name);
    if (result_) result_ = write_value(write);
    return *this;
  }
  FmtResult finish();

 private:
  template <class F>
  FmtResult write_value(const F& write) {
    if (f_.alternate()) {
      IndentScope indent(f_);
      FmtResult r = write(f_);
      if (!r) return r;
      return f_.write_str(",\n");
    }
    return write(f_);
  }
  FmtResult begin_entry(std::string_view name);

  Formatter& f_;
  FmtResult result_;
  bool has_fields_ = false;
};

class DebugTuple {
 public:
  DebugTuple(Formatter& f, std::string_view name);
  template <class T>
  DebugTuple& field(const T& value) {
    if constexpr (DebugWriter<T>) {
      return field_with([&](Formatter& f) { return value(f); });
    } else {
      return field_with([&](Formatter& f) { return write_debug(f, value); });
    }
  }
  template <class F>
  DebugTuple& field_with(const F& write) {
    if (!result_) return *this;
    result_ = begin_entry();
    if (!result_) return *this;
    if (f_.alternate()) {
      IndentScope indent(f_);
      result_ = write(f_);
      if (result_) result_ = f_.write_str(",\n");
    } else {
      result_ = write(f_);
    }
    return *this;
  }
  FmtResult finish();

 private:
  FmtResult begin_entry();

  Formatter& f_;
  FmtResult result_;
  std::size_t fields_ = 0;
  bool empty_name_;
};

// List style ("[a, b]"), or set style ("{a, b}") from Formatter::debug_set.
class DebugList {
 public:
  DebugList(Formatter& f, char open, char close);
  template <class T>
  DebugList& entry(const T& value) {
    if constexpr (DebugWriter<T>) {
      return entry_with([&](Formatter& f) { return value(f); });
    } else {
      return entry_with([&](Formatter& f) { return write_debug(f, value); });
    }
  }
  template <class F>
  DebugList& entry_with(const F& write) {
    if (!result_) return *this;
    result_ = begin_entry();
    if (!result_) return *this;
    if (f_.alternate()) {
      IndentScope indent(f_);
      result_ = write(f_);
      if (result_) result_ = f_.write_str(",\n");
    } else {
      result_ = write(f_);
    }
    return *this;
  }
  template <class Range>
  DebugList& entries(const Range& range) {
    for (const auto& item : range) entry(item);
    return *this;
  }
  FmtResult finish();

 private:
  FmtResult begin_entry();

  Formatter& f_;
  FmtResult result_;
  bool has_entries_ = false;
  char close_;
};

class DebugMap {
 public:
  explicit DebugMap(Formatter& f);
  template <class K, class V>
  DebugMap& entry(const K& key, const V& value) {
    return entry_with([&](Formatter& f) { return write_debug(f, key); },
                      [&](Formatter& f) { return write_debug(f, value); });
  }
  template <class FK, class FV>
  DebugMap& entry_with(const FK& write_key, const FV& write_value) {
    if (!result_) return *this;
    result_ = begin_entry();
    if (!result_) return *this;
    auto body = [&]() -> FmtResult {
      FmtResult r = write_key(f_);
      if (r) r = f_.write_str(": ");
      if (r) r = write_value(f_);
      return r;
    };
    if (f_.alternate()) {
      IndentScope indent(f_);
      result_ = body();
      if (result_) result_ = f_.write_str(",\n");
    } else {
      result_ = body();
    }
    return *this;
  }
  FmtResult finish();

 private:
  FmtResult begin_entry();

  Formatter& f_;
  FmtResult result_;
  bool has_entries_ = false;
};

// Debug forms of the scalars.
FmtResult write_debug_str(Formatter& f, std::string_view text);
FmtResult write_debug_char(Formatter& f, char32_t c);
FmtResult write_debug_f32(Formatter& f, f32 value);
FmtResult write_debug_f64(Formatter& f, f64 value);
FmtResult write_debug_u128(Formatter& f, u128 value);
FmtResult write_debug_i128(Formatter& f, i128 value);
// An integer of `bits` width: decimal, or its two's-complement bits in
// hexadecimal when the options ask for it.
FmtResult write_debug_integer(Formatter& f, i128 value, unsigned bits);
FmtResult write_debug_unsigned(Formatter& f, u128 value);
FmtResult write_debug_address(Formatter& f, const void* address);
// Bytes quoted like a text: valid UTF-8 read as characters and escaped, every
// byte of an invalid sequence as \x and two upper-case hexadecimal digits.
FmtResult write_debug_bytes(Formatter& f, std::string_view bytes);

// The shortest text that reads back as the same float, with ".0" added to an
// integral value ("1.0", "0.1", "1e-7", "inf", "NaN").
std::string float_text(f64 value);
std::string float_text(f32 value);

template <class T>
FmtResult write_debug(Formatter& f, const T& value) {
  if constexpr (requires {
                  { value.debug(f) } -> std::same_as<FmtResult>;
                }) {
    return value.debug(f);
  } else if constexpr (std::is_same_v<T, bool>) {
    return f.pad(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char32_t>) {
    return write_debug_char(f, value);
  } else if constexpr (std::is_same_v<T, f32>) {
    return write_debug_f32(f, value);
  } else if constexpr (std::is_same_v<T, f64>) {
    return write_debug_f64(f, value);
  } else if constexpr (std::is_same_v<T, u128>) {
    return write_debug_unsigned(f, value);
  } else if constexpr (std::is_same_v<T, i128>) {
    return write_debug_integer(f, value, 128);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return write_debug_unsigned(f, static_cast<u128>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return write_debug_integer(f, static_cast<i128>(value), sizeof(T) * 8);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return write_debug_str(f, std::string_view(value));
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return write_debug_address(f, reinterpret_cast<const void*>(value));
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                         value == std::nullopt;
                       }) {
    if (!value.has_value()) return f.write_str("None");
    return f.debug_tuple("Some").field(*value).finish();
  } else if constexpr (requires {
                         value.begin();
                         value.end();
                       }) {
    return f.debug_list().entries(value).finish();
  } else {
    static_assert(sizeof(T) == 0, "this type has no debug form");
  }
}

// The debug form of `value` as a string.
template <class T>
std::string debug_string(const T& value, bool alternate = false) {
  std::string out;
  Formatter f(out, alternate);
  (void)write_debug(f, value);
  return out;
}

// The display form of a value with `FmtResult display(Formatter&) const`.
template <class T>
std::string display_string(const T& value, FormatOptions options = {}) {
  std::string out;
  Formatter f(out, false, options);
  (void)value.display(f);
  return out;
}

}  // namespace kelvra_reflect
