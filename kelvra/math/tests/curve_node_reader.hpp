/*
 * All read methods end in one dispatch on the node's kind, so the node and not the request decides
 * which visitor entry is called. Containers recurse: a sequence or map visit passes an access
 * object that makes a fresh reader for the item at hand. Readers and access objects keep
 * references into the node tree, so the tree must outlive them.
 */
#pragma once

#include <platform/serial/reader.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fake reader for the serialised-form tests: a tree of self-describing values, each handed to the
// visitor whatever the form asked for, so a form's every visitor entry can be reached.
namespace kelvra_math::curve_serial_fakes {

// A value of the self-describing kind a reader hands to a visitor.
struct Node {
  // The kind decides which member counts: u for U64, text for Str and Char, items for Some,
  // Newtype, Seq and Map. The remaining kinds carry no data, and the reader supplies a fixed value
  // where the visit needs one.
  enum class Kind { U64, I64, F64, Bool, Char, Str, Bytes, Unit, None, Some, Seq, Newtype, Map };
  Kind kind = Kind::Unit;
  std::uint64_t u = 0;
  std::string text;
  std::vector<Node> items;

  static Node number(std::uint64_t value) { return {Kind::U64, value, {}, {}}; }
  static Node string(std::string value) { return {Kind::Str, 0, std::move(value), {}}; }
  // Leaves the number at 0 and the text empty, so a U64 node made this way reads as 0 and a Char
  // node as x.
  static Node of(Kind kind, std::vector<Node> items = {}) { return {kind, 0, {}, std::move(items)}; }
};

// Answers every request with the visit its node calls for, whatever was asked.
class NodeReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  NodeReader(const Node& node, bool human) : node_(node), human_(human) {}

  [[nodiscard]] bool is_human_readable() const override { return human_; }
  // Names of the requests made to this reader, in call order. Nested items get readers of their
  // own, so their requests do not show up here.
  std::vector<std::string> asked;

  Status visit(Visitor& v) {
    switch (node_.kind) {
      case Node::Kind::U64:
        return v.visit_u64(node_.u);
      case Node::Kind::I64:
        return v.visit_i64(-1);
      case Node::Kind::F64:
        return v.visit_f64(1.5);
      case Node::Kind::Bool:
        return v.visit_bool(true);
      case Node::Kind::Char:
        // Only the first byte of the text is used, so a character outside ASCII would not come
        // through whole.
        return v.visit_char(node_.text.empty() ? U'x' : static_cast<char32_t>(node_.text[0]));
      case Node::Kind::Str:
        return v.visit_str(node_.text);
      case Node::Kind::Bytes:
        // The visitor gets an empty byte span whatever the node's text holds.
        return v.visit_bytes({});
      case Node::Kind::Unit:
        return v.visit_unit();
      case Node::Kind::None:
        return v.visit_none();
      case Node::Kind::Some: {
        // at throws std::out_of_range when a Some node was built without an item; the Newtype case
        // works the same way.
        NodeReader inner(node_.items.at(0), human_);
        return v.visit_some(inner);
      }
      case Node::Kind::Newtype: {
        NodeReader inner(node_.items.at(0), human_);
        return v.visit_newtype_struct(inner);
      }
      case Node::Kind::Seq: {
        Elements seq(node_.items, human_);
        return v.visit_seq(seq);
      }
      case Node::Kind::Map: {
        Entries map(node_.items, human_);
        return v.visit_map(map);
      }
    }
    // The switch covers every enumerator, so this is reached only by a Kind value outside them,
    // and it gives the function a return on that path.
    return v.visit_unit();
  }

// Defines an override that logs its own name, turned into a string by the preprocessor, and then
// visits the node. The macro is undefined after its last use, so it does not leak into files that
// include this one.
#define CURVE_SERIAL_FAKES_READ(name)      \
  Status name(Visitor& v) override { \
    asked.emplace_back(#name);       \
    return visit(v);                 \
  }
  CURVE_SERIAL_FAKES_READ(read_any)
  CURVE_SERIAL_FAKES_READ(read_bool)
  CURVE_SERIAL_FAKES_READ(read_i8)
  CURVE_SERIAL_FAKES_READ(read_i16)
  CURVE_SERIAL_FAKES_READ(read_i32)
  CURVE_SERIAL_FAKES_READ(read_i64)
  CURVE_SERIAL_FAKES_READ(read_i128)
  CURVE_SERIAL_FAKES_READ(read_u8)
  CURVE_SERIAL_FAKES_READ(read_u16)
  CURVE_SERIAL_FAKES_READ(read_u32)
  CURVE_SERIAL_FAKES_READ(read_u64)
  CURVE_SERIAL_FAKES_READ(read_u128)
  CURVE_SERIAL_FAKES_READ(read_f32)
  CURVE_SERIAL_FAKES_READ(read_f64)
  CURVE_SERIAL_FAKES_READ(read_char)
  CURVE_SERIAL_FAKES_READ(read_str)
  CURVE_SERIAL_FAKES_READ(read_bytes)
  CURVE_SERIAL_FAKES_READ(read_option)
  CURVE_SERIAL_FAKES_READ(read_unit)
  CURVE_SERIAL_FAKES_READ(read_seq)
  CURVE_SERIAL_FAKES_READ(read_map)
  CURVE_SERIAL_FAKES_READ(read_identifier)
  CURVE_SERIAL_FAKES_READ(read_ignored_any)
#undef CURVE_SERIAL_FAKES_READ
  Status read_unit_struct(std::string_view, Visitor& v) override { return visit(v); }
  // Logs the struct name as well, separated by a space, so a test can check which name the form
  // passed.
  Status read_newtype_struct(std::string_view name, Visitor& v) override {
    asked.push_back("read_newtype_struct " + std::string(name));
    return visit(v);
  }
  // The requested length is ignored, so a sequence that is too short or too long still reaches the
  // visitor.
  Status read_tuple(platform::serial::usize, Visitor& v) override { return visit(v); }
  Status read_tuple_struct(std::string_view, platform::serial::usize, Visitor& v) override {
    return visit(v);
  }
  // The field names are ignored too, so a struct request can be answered with a sequence, a map or
  // a plain value.
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }

 private:
  class Elements final : public platform::serial::SeqAccess {
   public:
    Elements(const std::vector<Node>& items, bool human) : items_(items), human_(human) {}
    platform::serial::Result<bool> next_element_seed(platform::serial::Seed& seed) override {
      if (next_ >= items_.size()) return false;
      // The position moves on before the item is read, so a failed read does not leave the same
      // item to be read again.
      NodeReader inner(items_[next_++], human_);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }

   private:
    const std::vector<Node>& items_;
    bool human_;
    std::size_t next_ = 0;
  };
  // The items in pairs: a key, then its value.
  class Entries final : public platform::serial::MapAccess {
   public:
    Entries(const std::vector<Node>& items, bool human) : items_(items), human_(human) {}
    platform::serial::Result<bool> next_key_seed(platform::serial::Seed& seed) override {
      // A key is offered only if a value follows it, so with three items the third one is left
      // out.
      if (next_ + 1 >= items_.size()) return false;
      NodeReader inner(items_[next_++], human_);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    // Must be called once after each key that was read, because keys and values share one
    // position. Leaving out the call would make the value come up as the next key.
    Status next_value_seed(platform::serial::Seed& seed) override {
      NodeReader inner(items_.at(next_++), human_);
      return seed.read(inner);
    }

   private:
    const std::vector<Node>& items_;
    bool human_;
    std::size_t next_ = 0;
  };

  const Node& node_;
  bool human_;
};

}  // namespace kelvra_math::curve_serial_fakes
