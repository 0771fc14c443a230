/*
 * Holds a JSON value as a head, which carries the kind, number kind and size, plus a slot that
 * stores small data inline or points to an owned block. The constructors, copy, move and
 * `free_block` must agree on when the slot is a pointer, because nothing else records it. The
 * `as_*` accessors check the kind and hand out views into that storage, and equality and member
 * lookup build on them. `parse` drives a `Reader` in a loop with its own stack instead of
 * recursing, and builds containers from the innermost outwards.
 */
#include "platform/json/value.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::json {

using base::Expected;
using base::Unexpected;

Value::Value(bool b) noexcept {
  set_head(Kind::Bool, NumberKind::Unsigned, 0);
  slot_.b = b;
}

Value::Value(const Number& n) noexcept {
  set_head(Kind::Number, n.kind, 0);
  switch (n.kind) {
    case NumberKind::Unsigned:
      slot_.u = n.u;
      break;
    case NumberKind::Negative:
      slot_.i = n.i;
      break;
    case NumberKind::Float:
      slot_.d = n.d;
      break;
  }
}

Value::Value(std::string_view s) {
  // Up to SMALL bytes live in the slot itself, longer text in a heap block. The copy constructor
  // and `as_string` repeat this same boundary, so all three have to change together.
  if (s.size() <= SMALL) {
    if (!s.empty()) std::memcpy(slot_.small, s.data(), s.size());
  } else {
    slot_.chars = new char[s.size()];
    std::memcpy(slot_.chars, s.data(), s.size());
  }
  set_head(Kind::String, NumberKind::Unsigned, s.size());
}

Value::Value(Array a) : Value(array_from(a.data(), a.size())) {}
Value::Value(Object o) : Value(object_from(o.data(), o.size())) {}

// Moves the n elements out of the caller's storage into an exact-size block. The caller still owns
// the moved-from originals. The head is set last, so if the allocation throws, `v` is not yet
// marked as an array.
Value Value::array_from(Value* first, std::size_t n) {
  Value v;
  if (n != 0) {
    v.slot_.elements = new Value[n];
    std::move(first, first + n, v.slot_.elements);
  }
  v.set_head(Kind::Array, NumberKind::Unsigned, n);
  return v;
}

Value Value::object_from(Member* first, std::size_t n) {
  Value v;
  if (n != 0) {
    v.slot_.members = new Member[n];
    std::move(first, first + n, v.slot_.members);
  }
  v.set_head(Kind::Object, NumberKind::Unsigned, n);
  return v;
}

// The member-wise copy is already complete for inline data. For the other cases the slot briefly
// aliases the source's block until the switch replaces the pointer with a deep copy.
Value::Value(const Value& other) : head_(other.head_), slot_(other.slot_) {
  const std::size_t n = other.size();
  switch (other.kind()) {
    case Kind::String:
      if (n > SMALL) {
        slot_.chars = new char[n];
        std::memcpy(slot_.chars, other.slot_.chars, n);
      }
      break;
    case Kind::Array:
      if (n != 0) {
        // Copying an element can itself allocate and throw; the unique_ptr frees the half-filled
        // block then, as the destructor does not run for an unfinished object.
        auto block = std::make_unique<Value[]>(n);
        std::copy(other.slot_.elements, other.slot_.elements + n, block.get());
        slot_.elements = block.release();
      }
      break;
    case Kind::Object:
      if (n != 0) {
        auto block = std::make_unique<Member[]>(n);
        std::copy(other.slot_.members, other.slot_.members + n, block.get());
        slot_.members = block.release();
      }
      break;
    default:
      break;
  }
}

Value& Value::operator=(const Value& other) {
  // The copy is made in full before the move assignment touches this value, so a failed allocation
  // leaves the old content intact.
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Must come before the head and slot are overwritten, since `free_block` reads both to find
    // what to delete.
    if (owns_block()) free_block();
    head_ = other.head_;
    slot_ = other.slot_;
    // Resetting the source leaves one owner for the block; otherwise both destructors would free
    // it.
    other.head_ = 0;
    other.slot_.u = 0;
  }
  return *this;
}

// Looks at the kind alone, so call it only when a block is owned: for a short string the slot
// holds characters, not a pointer.
void Value::free_block() noexcept {
  switch (kind()) {
    case Kind::String:
      delete[] slot_.chars;
      break;
    case Kind::Array:
      delete[] slot_.elements;
      break;
    case Kind::Object:
      delete[] slot_.members;
      break;
    default:
      break;
  }
}

Maybe<Number> Value::as_number() const noexcept {
  if (kind() != Kind::Number) return {};
  Number n;
  n.kind = number_kind();
  switch (n.kind) {
    case NumberKind::Unsigned:
      n.u = slot_.u;
      n.d = static_cast<double>(n.u);
      break;
    case NumberKind::Negative:
      n.i = slot_.i;
      // A Negative number with i == 0 stands for "-0", a sign an integer cannot hold, so it is
      // restored in the double.
      n.d = n.i == 0 ? -0.0 : static_cast<double>(n.i);
      break;
    case NumberKind::Float:
      n.d = slot_.d;
      break;
  }
  return n;
}

Maybe<std::string_view> Value::as_string() const noexcept {
  if (kind() != Kind::String) return {};
  // For a short string the view points into this Value itself, so it does not survive moving or
  // destroying the Value.
  return std::string_view(size() <= SMALL ? slot_.small : slot_.chars, size());
}

Maybe<std::span<const Value>> Value::as_array() const noexcept {
  if (kind() != Kind::Array) return {};
  return std::span<const Value>(slot_.elements, size());
}

Maybe<std::span<const Member>> Value::as_object() const noexcept {
  if (kind() != Kind::Object) return {};
  return std::span<const Member>(slot_.members, size());
}

Maybe<std::span<Value>> Value::as_array() noexcept {
  if (kind() != Kind::Array) return {};
  return std::span<Value>(slot_.elements, size());
}

Maybe<std::span<Member>> Value::as_object() noexcept {
  if (kind() != Kind::Object) return {};
  return std::span<Member>(slot_.members, size());
}

bool operator==(const Value& a, const Value& b) noexcept {
  // Equal heads mean equal kind, number kind and size, so the cases below compare only content. An
  // Unsigned 1 and a Float 1.0 therefore differ.
  if (a.head_ != b.head_) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.slot_.b == b.slot_.b;
    case Kind::Number:
      switch (a.number_kind()) {
        case NumberKind::Unsigned:
          return a.slot_.u == b.slot_.u;
        case NumberKind::Negative:
          return a.slot_.i == b.slot_.i;
        case NumberKind::Float:
          return a.slot_.d == b.slot_.d;
      }
      return false;
    case Kind::String:
      return *a.as_string() == *b.as_string();
    case Kind::Array: {
      const auto x = *a.as_array();
      const auto y = *b.as_array();
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    case Kind::Object: {
      const auto x = *a.as_object();
      const auto y = *b.as_object();
      // Members are compared in order: {"a":1,"b":2} is not equal to {"b":2,"a":1}.
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
  }
  return false;
}

// Linear search; with duplicate names the first member wins, and `count` tells whether there are
// more.
const Value* Value::find(std::string_view name) const noexcept {
  auto object = as_object();
  if (!object) return nullptr;
  for (const Member& member : *object) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

std::size_t Value::count(std::string_view name) const noexcept {
  auto object = as_object();
  if (!object) return 0;
  std::size_t n = 0;
  for (const Member& member : *object) n += member.name == name ? 1 : 0;
  return n;
}

Expected<Value, Error> parse(std::string_view text, ReaderOptions options) {
  // Elements and members of the open containers wait on two shared stacks; a
  // container is built once it closes, with exactly its own size, so the
  // result holds no spare capacity and no element is moved more than twice.
  struct Frame {
    bool object;
    // An index stays valid when the shared vector reallocates, which a pointer would not.
    std::size_t start;  // index of its first element or member on the stacks
  };
  Reader reader(text, options);
  std::vector<Frame> stack;
  std::vector<Value> elements;
  std::vector<Member> members;
  elements.reserve(64);
  members.reserve(64);
  Value root;

  auto place = [&](Value&& value) {
    if (stack.empty()) {
      root = std::move(value);
    } else if (stack.back().object) {
      // The member was added with its name when its key was read, and is on top again once any
      // nested object has removed its own members.
      members.back().value = std::move(value);
    } else {
      elements.push_back(std::move(value));
    }
  };

  for (;;) {
    auto kind = reader.peek();
    if (!kind) return Unexpected<Error>(kind.error());
    switch (*kind) {
      case Kind::Null: {
        if (auto r = reader.read_literal("null"); !r) return Unexpected<Error>(r.error());
        place(Value());
        break;
      }
      case Kind::Bool: {
        const bool b = reader.text_[reader.pos_] == 't';
        if (auto r = reader.read_literal(b ? "true" : "false"); !r) return Unexpected<Error>(r.error());
        place(Value(b));
        break;
      }
      case Kind::Number: {
        auto r = reader.number_here();
        if (!r) return Unexpected<Error>(r.error());
        place(Value(*r));
        break;
      }
      case Kind::String: {
        std::string_view r;
        if (!reader.scan_string(r)) return Unexpected<Error>(*reader.error_);
        place(Value(r));
        break;
      }
      case Kind::Array:
      case Kind::Object: {
        const bool object = *kind == Kind::Object;
        // Checked before the bracket is consumed, so the error points at it. With max_depth 2 a
        // third nested container fails.
        if (reader.frames_.size() >= options.max_depth) {
          return reader.fail(ErrorCode::RecursionLimitExceeded, reader.pos_);
        }
        reader.frames_.push_back(Reader::Frame{object, true});
        ++reader.pos_;
        // For [1,[2,3]] the outer start is 0 and the inner one 1. Closing the inner array takes
        // elements 1 and 2, shrinks the stack to 1 and pushes the result at index 1, so the outer
        // array then closes with two elements.
        stack.push_back(Frame{object, object ? members.size() : elements.size()});
        break;
      }
    }
    // Close what is complete until a place for the next value is found.
    while (!stack.empty()) {
      const Frame top = stack.back();
      Value done;
      if (top.object) {
        auto member = reader.next_member();
        if (!member) return Unexpected<Error>(member.error());
        if (*member) {
          members.emplace_back().name.assign(**member);
          break;
        }
        done = Value::object_from(members.data() + top.start, members.size() - top.start);
        members.resize(top.start);
      } else {
        auto more = reader.next_element();
        if (!more) return Unexpected<Error>(more.error());
        if (*more) break;
        done = Value::array_from(elements.data() + top.start, elements.size() - top.start);
        elements.resize(top.start);
      }
      // The frame has to go before `place`, so that the finished container lands in its parent, or
      // in `root` when none is left.
      stack.pop_back();
      place(std::move(done));
    }
    if (stack.empty()) break;
  }
  if (auto r = reader.finish(); !r) return Unexpected<Error>(r.error());
  return root;
}

}  // namespace platform::json
