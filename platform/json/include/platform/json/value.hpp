#pragma once

#include "platform/base/expected.hpp"
#include "platform/json/error.hpp"
#include "platform/json/number.hpp"
#include "platform/json/reader.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A JSON document held in memory. Objects keep their members in the order read
// and keep repeated names as they came, so a caller can reject duplicates;
// find() gives the first member of a name.
namespace platform::json {

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  // Implicit on purpose; defined below, once Member is complete.
  Value();
  Value(std::nullptr_t);   // NOLINT
  Value(bool b);           // NOLINT
  Value(Number n);         // NOLINT
  Value(std::string s);    // NOLINT
  Value(const char* s);    // NOLINT
  Value(Array a);          // NOLINT
  Value(Object o);         // NOLINT

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }

  // The held value when it is of that kind, else null.
  [[nodiscard]] const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
  [[nodiscard]] const Number* as_number() const noexcept { return std::get_if<Number>(&data_); }
  [[nodiscard]] const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  [[nodiscard]] Array* as_array() noexcept { return std::get_if<Array>(&data_); }
  [[nodiscard]] Object* as_object() noexcept { return std::get_if<Object>(&data_); }

  // First member of that name of an object; null when absent or not an object.
  [[nodiscard]] const Value* find(std::string_view name) const noexcept;
  // How many members of an object carry that name.
  [[nodiscard]] std::size_t count(std::string_view name) const noexcept;

  friend bool operator==(const Value&, const Value&);

 private:
  // Alternatives in the order of Kind.
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_;
};

struct Member {
  std::string name;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(Number n) : data_(std::move(n)) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}

inline bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

using ParseOptions = ReaderOptions;

// Reads a text holding exactly one JSON value, followed by whitespace only.
// The parse keeps an explicit stack (no recursion), so its depth is bounded by
// `max_depth`; destroying the result recurses to that depth.
[[nodiscard]] base::Expected<Value, Error> parse(std::string_view text, ParseOptions options = {});

}  // namespace platform::json
