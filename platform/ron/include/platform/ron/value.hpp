#pragma once

#include "platform/ron/options.hpp"
#include "platform/serial/form.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// An untyped value of the object notation, as read_any finds it: what a text
// holds without a type to read it as. A named record or tuple keeps only its
// contents (a record becomes a map keyed by its field names, a tuple a
// sequence); a bare identifier, such as a unit variant, becomes its text.
namespace platform::ron {

class Value;

// Entries in the order of the text; a key given twice stays twice.
using ValueMap = std::vector<std::pair<Value, Value>>;

// The optional value: none, or one value.
struct ValueOption {
  std::vector<Value> some;  // empty or one element
  friend bool operator==(const ValueOption&, const ValueOption&) = default;
};

class Value {
 public:
  enum class Kind { Unit, Bool, Char, Signed, Unsigned, Float, String, Bytes, Option, Seq, Map };
  using Storage = std::variant<std::monostate, bool, char32_t, serial::i64, serial::u64, double, std::string,
                               std::vector<std::byte>, ValueOption, std::vector<Value>, ValueMap>;

  Value() = default;
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value> && std::is_constructible_v<Storage, T&&>)
      Value(T&& value)
      : storage_(std::forward<T>(value)) {}  // NOLINT: a value from any of its cases

  [[nodiscard]] static Value none() { return Value(ValueOption{}); }
  [[nodiscard]] static Value some(Value inner) {
    ValueOption o;
    o.some.push_back(std::move(inner));
    return Value(std::move(o));
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }

  template <class T>
  [[nodiscard]] const T* get() const noexcept {
    return std::get_if<T>(&storage_);
  }

  // Equal shapes and contents; NaN equals nothing, as for doubles.
  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage storage_;
};

// Reads a whole text (only blanks and comments after the value) as a Value.
[[nodiscard]] serial::Result<Value> read_any(std::string_view text, ReadOptions options = {});

}  // namespace platform::ron

namespace platform::serial {

template <>
struct Form<ron::Value> {
  static Status write(const ron::Value& value, Writer& writer);
  static Result<ron::Value> read(Reader& reader);
};

}  // namespace platform::serial
