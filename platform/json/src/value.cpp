#include "platform/json/value.hpp"

#include <utility>

namespace platform::json {

using base::Expected;
using base::Unexpected;

const Value* Value::find(std::string_view name) const noexcept {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (const Member& member : *object) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

std::size_t Value::count(std::string_view name) const noexcept {
  const Object* object = as_object();
  if (object == nullptr) return 0;
  std::size_t n = 0;
  for (const Member& member : *object) n += member.name == name ? 1 : 0;
  return n;
}

Expected<Value, Error> parse(std::string_view text, ParseOptions options) {
  struct Frame {
    Value value;       // the array or object being filled
    std::string name;  // name of the member whose value comes next
  };
  Reader reader(text, options);
  std::vector<Frame> stack;
  Value root;

  auto place = [&](Value value) {
    if (stack.empty()) {
      root = std::move(value);
    } else if (Value::Array* array = stack.back().value.as_array()) {
      array->push_back(std::move(value));
    } else {
      stack.back().value.as_object()->push_back(Member{std::move(stack.back().name), std::move(value)});
    }
  };

  for (;;) {
    auto kind = reader.peek();
    if (!kind) return Unexpected<Error>(kind.error());
    switch (*kind) {
      case Kind::Null: {
        if (auto r = reader.read_null(); !r) return Unexpected<Error>(r.error());
        place(Value());
        break;
      }
      case Kind::Bool: {
        auto r = reader.read_bool();
        if (!r) return Unexpected<Error>(r.error());
        place(Value(*r));
        break;
      }
      case Kind::Number: {
        auto r = reader.read_number();
        if (!r) return Unexpected<Error>(r.error());
        place(Value(std::move(*r)));
        break;
      }
      case Kind::String: {
        auto r = reader.read_string();
        if (!r) return Unexpected<Error>(r.error());
        place(Value(std::move(*r)));
        break;
      }
      case Kind::Array: {
        if (auto r = reader.begin_array(); !r) return Unexpected<Error>(r.error());
        stack.push_back(Frame{Value(Value::Array{}), {}});
        break;
      }
      case Kind::Object: {
        if (auto r = reader.begin_object(); !r) return Unexpected<Error>(r.error());
        stack.push_back(Frame{Value(Value::Object{}), {}});
        break;
      }
    }
    // Close what is complete until a place for the next value is found.
    while (!stack.empty()) {
      Frame& top = stack.back();
      bool closed = false;
      if (top.value.as_array() != nullptr) {
        auto more = reader.next_element();
        if (!more) return Unexpected<Error>(more.error());
        closed = !*more;
      } else {
        auto member = reader.next_member();
        if (!member) return Unexpected<Error>(member.error());
        if (*member) {
          top.name = std::move(**member);
        } else {
          closed = true;
        }
      }
      if (!closed) break;
      Value done = std::move(top.value);
      stack.pop_back();
      place(std::move(done));
    }
    if (stack.empty()) break;
  }
  if (auto r = reader.finish(); !r) return Unexpected<Error>(r.error());
  return root;
}

}  // namespace platform::json
