/*
 * Feeds visitors from a hand-built tree in which any node, map keys included, can have any kind.
 * Each read_ request on a NodeReader lands in visit(), which chooses the visitor call by the
 * node's kind alone. Lists and maps go through Elements and Entries, cursors that wrap one child
 * at a time in a new NodeReader and give it to the visitor's seed. Enum nodes go through
 * NoVariant, which answers the request for a variant with an error. Nothing here owns the nodes it
 * reads, so the tree has to live longer than its readers.
 */
#pragma once

#include <platform/serial/error.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fake reader for the transform form tests: a tree of self-describing
// values, each handed to the visitor whatever the form asked for, so that keys
// and values of every shape reach a form's visitors.
namespace kelvra_math::transform_node_reader {

// Bool, I64 and Enum nodes are told apart by kind alone: visit() reads no other field for them.
// For the rest, u serves U64 and U128, f serves F64, text serves Char, Str and Bytes, and items
// holds children.
struct Node {
  enum class Kind { U64, U128, I64, F64, Bool, Char, Str, Bytes, Unit, None, Some, Seq, Newtype, Map, Enum };
  Kind kind = Kind::Unit;
  std::uint64_t u = 0;
  double f = 0.0;
  std::string text;
  std::vector<Node> items;

  static Node index(std::uint64_t value) { return {Kind::U64, value, 0.0, {}, {}}; }
  static Node number(double value) { return {Kind::F64, 0, value, {}, {}}; }
  static Node string(std::string value) { return {Kind::Str, 0, 0.0, std::move(value), {}}; }
  static Node bytes(std::string value) { return {Kind::Bytes, 0, 0.0, std::move(value), {}}; }
  // Stored as a one-character text, which visit() takes back out with at(0).
  static Node character(char c) { return {Kind::Char, 0, 0.0, std::string(1, c), {}}; }
  // Fills the fields by position, so their order matters. Some and Newtype need one item, and a
  // Char made here has an empty text, which throws when visited.
  static Node of(Kind kind, std::vector<Node> items = {}) { return {kind, 0, 0.0, {}, std::move(items)}; }
  static Node seq(std::vector<Node> items) { return of(Kind::Seq, std::move(items)); }
  // Keys and values in turn.
  static Node map(std::vector<Node> items) { return of(Kind::Map, std::move(items)); }
};

class NodeReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  explicit NodeReader(const Node& node) : node_(node) {}

  Status visit(Visitor& v) {
    switch (node_.kind) {
      case Node::Kind::U64:
        return v.visit_u64(node_.u);
      case Node::Kind::U128:
        return v.visit_u128(node_.u);
      case Node::Kind::I64:
        // Fixed, whatever u holds: an I64 node stands for a negative integer.
        return v.visit_i64(-1);
      case Node::Kind::F64:
        return v.visit_f64(node_.f);
      case Node::Kind::Bool:
        return v.visit_bool(true);
      case Node::Kind::Char:
        // Only the first byte of text is used; an empty text throws std::out_of_range.
        return v.visit_char(static_cast<char32_t>(node_.text.at(0)));
      case Node::Kind::Str:
        return v.visit_str(node_.text);
      case Node::Kind::Bytes:
        return v.visit_bytes(std::as_bytes(std::span<const char>(node_.text.data(), node_.text.size())));
      case Node::Kind::Unit:
        return v.visit_unit();
      case Node::Kind::None:
        return v.visit_none();
      case Node::Kind::Some: {
        // The child is read by a local reader, which the visitor may use only until visit_some
        // returns.
        NodeReader inner(node_.items.at(0));
        return v.visit_some(inner);
      }
      case Node::Kind::Newtype: {
        NodeReader inner(node_.items.at(0));
        return v.visit_newtype_struct(inner);
      }
      case Node::Kind::Seq: {
        Elements seq(node_.items);
        return v.visit_seq(seq);
      }
      case Node::Kind::Map: {
        // Entries starts at the first key on each visit, so the node itself never changes and can
        // be read again.
        Entries map(node_.items);
        return v.visit_map(map);
      }
      case Node::Kind::Enum: {
        // The node's items are not looked at, so an Enum node needs none.
        NoVariant data;
        return v.visit_enum(data);
      }
    }
    // Reached only if kind holds a value that is none of its enumerators.
    return v.visit_unit();
  }

// One override per request that takes just a visitor. A read_u64 on a Map node therefore calls
// visit_map, and a visitor without support for maps has to deal with it.
#define TRANSFORM_NODE_READ(name) \
  Status name(Visitor& v) override { return visit(v); }
  TRANSFORM_NODE_READ(read_any)
  TRANSFORM_NODE_READ(read_bool)
  TRANSFORM_NODE_READ(read_i8)
  TRANSFORM_NODE_READ(read_i16)
  TRANSFORM_NODE_READ(read_i32)
  TRANSFORM_NODE_READ(read_i64)
  TRANSFORM_NODE_READ(read_i128)
  TRANSFORM_NODE_READ(read_u8)
  TRANSFORM_NODE_READ(read_u16)
  TRANSFORM_NODE_READ(read_u32)
  TRANSFORM_NODE_READ(read_u64)
  TRANSFORM_NODE_READ(read_u128)
  TRANSFORM_NODE_READ(read_f32)
  TRANSFORM_NODE_READ(read_f64)
  TRANSFORM_NODE_READ(read_char)
  TRANSFORM_NODE_READ(read_str)
  TRANSFORM_NODE_READ(read_bytes)
  TRANSFORM_NODE_READ(read_option)
  TRANSFORM_NODE_READ(read_unit)
  TRANSFORM_NODE_READ(read_seq)
  TRANSFORM_NODE_READ(read_map)
  TRANSFORM_NODE_READ(read_identifier)
  TRANSFORM_NODE_READ(read_ignored_any)
#undef TRANSFORM_NODE_READ
  Status read_unit_struct(std::string_view, Visitor& v) override { return visit(v); }
  Status read_newtype_struct(std::string_view, Visitor& v) override { return visit(v); }
  // The length is ignored; the visitor sees as many elements as the node has.
  Status read_tuple(platform::serial::usize, Visitor& v) override { return visit(v); }
  Status read_tuple_struct(std::string_view, platform::serial::usize, Visitor& v) override {
    return visit(v);
  }
  // The field names are not matched against the node's keys: unknown, missing and repeated keys
  // pass through as they stand, and a Seq node arrives as a list.
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }

 private:
  // An enum whose variant cannot be read.
  class NoVariant final : public platform::serial::EnumAccess {
   public:
    // Fails before the seed is used, so the identifier is never read and no VariantAccess is
    // handed out.
    platform::serial::Result<platform::serial::VariantAccess*> variant_seed(
        platform::serial::Seed&) override {
      return platform::serial::fail(platform::serial::Error::custom("no variant"));
    }
  };
  class Elements final : public platform::serial::SeqAccess {
   public:
    explicit Elements(const std::vector<Node>& items) : items_(items) {}
    // Returns true once the seed has read one element, false at the end, and the seed's own error
    // if it fails. next_ has already moved on by then, so a failed element is not retried.
    platform::serial::Result<bool> next_element_seed(platform::serial::Seed& seed) override {
      if (next_ >= items_.size()) return false;
      NodeReader inner(items_[next_++]);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }

   private:
    const std::vector<Node>& items_;
    std::size_t next_ = 0;
  };
  class Entries final : public platform::serial::MapAccess {
   public:
    explicit Entries(const std::vector<Node>& items) : items_(items) {}
    platform::serial::Result<bool> next_key_seed(platform::serial::Seed& seed) override {
      // Tests for a whole pair: with five items, two entries come out and the fifth item is left
      // over. An empty list ends at once, as 1 >= 0.
      if (next_ + 1 >= items_.size()) return false;
      NodeReader inner(items_[next_++]);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    // Relies on next_key_seed having just returned true, which leaves next_ on the matching value.
    // at() throws if the items have run out.
    Status next_value_seed(platform::serial::Seed& seed) override {
      NodeReader inner(items_.at(next_++));
      return seed.read(inner);
    }

   private:
    const std::vector<Node>& items_;
    std::size_t next_ = 0;
  };

  // Held by reference, so a NodeReader kept after its Node is gone would dangle.
  const Node& node_;
};

}  // namespace kelvra_math::transform_node_reader
