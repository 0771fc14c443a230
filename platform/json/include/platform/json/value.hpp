#pragma once

#include "platform/base/expected.hpp"
#include "platform/json/error.hpp"
#include "platform/json/number.hpp"
#include "platform/json/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A JSON document held in memory. Objects keep their members in the order read
// and keep repeated names as they came, so a caller can reject duplicates;
// find() gives the first member of a name.
//
// A Value is 16 bytes: its kind, the kind of a number and the length of a
// string, array or object packed in one word, and one slot holding a bool, the
// number's value, a string of up to 8 bytes, or a pointer to the bytes of a
// longer string or to the exact-size block of elements or members. Numbers
// keep their value only, not their text.
namespace platform::json {

struct Member;

// What Value's accessors give: a small view or value that may be absent. Its
// operator* yields a copy, so `for (const Value& e : *v.as_array())` stays
// valid after this wrapper, a temporary, is gone.
template <class T>
class Maybe {
 public:
  Maybe() noexcept = default;
  Maybe(T value) noexcept : value_(value), present_(true) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return present_; }
  explicit operator bool() const noexcept { return present_; }
  [[nodiscard]] T operator*() const noexcept { return value_; }
  const T* operator->() const noexcept { return &value_; }

 private:
  T value_{};
  bool present_ = false;
};

class Value {
 public:
  // Ways to build a container; the Value keeps its elements in a block of
  // exactly their number.
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  // Implicit on purpose; the container ones are defined below, once Member is complete.
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}                            // NOLINT
  Value(bool b) noexcept;                                      // NOLINT
  Value(const Number& n) noexcept;                             // NOLINT
  Value(std::string_view s);                                   // NOLINT
  Value(const std::string& s) : Value(std::string_view(s)) {}  // NOLINT
  Value(const char* s) : Value(std::string_view(s)) {}         // NOLINT
  Value(Array a);                                              // NOLINT
  Value(Object o);                                             // NOLINT

  Value(const Value& other);
  Value(Value&& other) noexcept : head_(other.head_), slot_(other.slot_) {
    other.head_ = 0;
    other.slot_.u = 0;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (owns_block()) free_block();
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(head_ & 0xFF); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }

  // The held value when it is of that kind, else null / nothing. The views and
  // spans stay valid while the Value lives and is not assigned.
  [[nodiscard]] const bool* as_bool() const noexcept { return kind() == Kind::Bool ? &slot_.b : nullptr; }
  [[nodiscard]] Maybe<Number> as_number() const noexcept;
  [[nodiscard]] Maybe<std::string_view> as_string() const noexcept;
  [[nodiscard]] Maybe<std::span<const Value>> as_array() const noexcept;
  [[nodiscard]] Maybe<std::span<const Member>> as_object() const noexcept;
  [[nodiscard]] Maybe<std::span<Value>> as_array() noexcept;
  [[nodiscard]] Maybe<std::span<Member>> as_object() noexcept;

  // First member of that name of an object; null when absent or not an object.
  [[nodiscard]] const Value* find(std::string_view name) const noexcept;
  // How many members of an object carry that name.
  [[nodiscard]] std::size_t count(std::string_view name) const noexcept;

  friend bool operator==(const Value&, const Value&) noexcept;

 private:
  friend base::Expected<Value, Error> parse(std::string_view text, ReaderOptions options);

  union Slot {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
    char small[8];  // a string of up to 8 bytes
    char* chars;    // a longer string
    Value* elements;
    Member* members;
  };

  // Takes the elements (members) from `first` on by moves into a new block.
  static Value array_from(Value* first, std::size_t n);
  static Value object_from(Member* first, std::size_t n);

  void set_head(Kind kind, NumberKind number, std::size_t size) noexcept {
    head_ = static_cast<std::uint64_t>(kind) | (static_cast<std::uint64_t>(number) << 8) |
            (static_cast<std::uint64_t>(size) << 16);
  }
  [[nodiscard]] NumberKind number_kind() const noexcept {
    return static_cast<NumberKind>((head_ >> 8) & 0xFF);
  }
  [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(head_ >> 16); }
  static constexpr std::size_t SMALL = sizeof(Slot::small);
  // Whether the slot points to bytes, elements or members of its own.
  [[nodiscard]] bool owns_block() const noexcept {
    const Kind k = kind();
    return k >= Kind::String && size() > (k == Kind::String ? SMALL : 0);
  }
  void free_block() noexcept;

  std::uint64_t head_ = 0;  // kind | number kind << 8 | length << 16
  Slot slot_{.u = 0};
};

struct Member {
  std::string name;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

// Reads a text holding exactly one JSON value, followed by whitespace only.
// The parse keeps an explicit stack (no recursion), so its depth is bounded by
// `max_depth`; destroying the result recurses to that depth.
using ParseOptions = ReaderOptions;
[[nodiscard]] base::Expected<Value, Error> parse(std::string_view text, ParseOptions options = {});

}  // namespace platform::json
