#include "platform/json/value.hpp"

#include <cstddef>
#include <iterator>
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
  // Elements and members of the open containers wait on two shared stacks; a
  // container is built once it closes, with exactly its own size, so the
  // result holds no spare capacity.
  struct Frame {
    bool object;
    std::size_t start;  // index of its first element or member on the stacks
  };
  Reader reader(text, options);
  std::vector<Frame> stack;
  std::vector<Value> elements;
  std::vector<Member> members;
  Value root;

  auto place = [&](Value value) {
    if (stack.empty()) {
      root = std::move(value);
    } else if (stack.back().object) {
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
        stack.push_back(Frame{false, elements.size()});
        break;
      }
      case Kind::Object: {
        if (auto r = reader.begin_object(); !r) return Unexpected<Error>(r.error());
        stack.push_back(Frame{true, members.size()});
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
          members.push_back(Member{std::move(**member), Value()});
          break;
        }
        const auto first = members.begin() + static_cast<std::ptrdiff_t>(top.start);
        done = Value(Value::Object(std::make_move_iterator(first), std::make_move_iterator(members.end())));
        members.erase(first, members.end());
      } else {
        auto more = reader.next_element();
        if (!more) return Unexpected<Error>(more.error());
        if (*more) break;
        const auto first = elements.begin() + static_cast<std::ptrdiff_t>(top.start);
        done = Value(Value::Array(std::make_move_iterator(first), std::make_move_iterator(elements.end())));
        elements.erase(first, elements.end());
      }
      stack.pop_back();
      place(std::move(done));
    }
    if (stack.empty()) break;
  }
  if (auto r = reader.finish(); !r) return Unexpected<Error>(r.error());
  return root;
}

}  // namespace platform::json
