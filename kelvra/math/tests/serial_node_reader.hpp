/*
 * Drives serial visitors from an in-memory value tree, with no text parsed. The static helpers of
 * Node build the tree; NodeReader wraps one node, and its read_ overrides all end in visit(),
 * which picks the visitor entry from the node's kind. Children get a NodeReader of their own, made
 * by visit() for Some and Newtype and by Elements and Entries for lists and maps, so reading
 * recurses through the seeds the visitor passes in. Readers and cursors borrow the tree by
 * reference, so it must outlive them.
 */
#pragma once

#include <platform/serial/reader.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fake reader for the text-form tests: a tree of self-describing values, each handed to the visitor
// whatever was asked for, so that every entry of a form's visitors can be reached (the object notation
// never hands a list to a newtype request, nor a map or a list to a record request).
namespace kelvra_math::serial_node_reader {

// Which field counts depends on kind: u for U64, U128 and I64, f for F64, text for Char, Str and
// Bytes, items for the nested kinds. The helpers initialise by position, so reordering or
// inserting a field breaks them.
struct Node {
  enum class Kind { U64, U128, I64, F64, Bool, Char, Str, Bytes, Unit, None, Some, Seq, Newtype, Map };
  Kind kind = Kind::Unit;
  std::uint64_t u = 0;
  double f = 0.0;
  std::string text;
  std::vector<Node> items;

  static Node number(std::uint64_t value) { return {Kind::U64, value, 0.0, {}, {}}; }
  static Node real(double value) { return {Kind::F64, 0, value, {}, {}}; }
  static Node string(std::string value) { return {Kind::Str, 0, 0.0, std::move(value), {}}; }
  static Node bytes(std::string value) { return {Kind::Bytes, 0, 0.0, std::move(value), {}}; }
  // Serves the kinds without a helper too. The scalar fields stay zero or empty, so an I64 node
  // made here reads as 0 and a Char node as 'x'.
  static Node of(Kind kind, std::vector<Node> items = {}) { return {kind, 0, 0.0, {}, std::move(items)}; }
  static Node seq(std::vector<Node> items) { return of(Kind::Seq, std::move(items)); }
  // Keys and values in turn.
  static Node map(std::vector<Node> items) { return of(Kind::Map, std::move(items)); }
  static Node newtype(Node inner) { return of(Kind::Newtype, {std::move(inner)}); }
  static Node floats(std::initializer_list<double> values) {
    std::vector<Node> items;
    for (double v : values) items.push_back(real(v));
    return seq(std::move(items));
  }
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
        // u holds the magnitude and the sign is added here: 3 goes out as -3.
        return v.visit_i64(-static_cast<std::int64_t>(node_.u));
      case Node::Kind::F64:
        return v.visit_f64(node_.f);
      case Node::Kind::Bool:
        return v.visit_bool(true);
      case Node::Kind::Char:
        return v.visit_char(node_.text.empty() ? U'x' : static_cast<char32_t>(node_.text[0]));
      case Node::Kind::Str:
        return v.visit_str(node_.text);
      case Node::Kind::Bytes:
        // A view of the node's own text, with no copy made.
        return v.visit_bytes(std::as_bytes(std::span(node_.text.data(), node_.text.size())));
      case Node::Kind::Unit:
        return v.visit_unit();
      case Node::Kind::None:
        return v.visit_none();
      case Node::Kind::Some: {
        // at() throws std::out_of_range if the node was built without a child. The inner reader is
        // a local, good only during the visitor call.
        NodeReader inner(node_.items.at(0));
        return v.visit_some(inner);
      }
      case Node::Kind::Newtype: {
        NodeReader inner(node_.items.at(0));
        return v.visit_newtype_struct(inner);
      }
      case Node::Kind::Seq: {
        // The cursor is new on each visit, so reading the same node twice starts again at its
        // first element.
        Elements seq(node_.items);
        return v.visit_seq(seq);
      }
      case Node::Kind::Map: {
        Entries map(node_.items);
        return v.visit_map(map);
      }
    }
    // The switch returns for each enumerator; this line keeps control from running off the end for
    // a value outside them.
    return v.visit_unit();
  }

// The requested type has no part in the result: read_bool on a Str node calls visit_str.
#define MATH_SERIAL_NODE_READ(name) \
  Status name(Visitor& v) override { return visit(v); }
  MATH_SERIAL_NODE_READ(read_any)
  MATH_SERIAL_NODE_READ(read_bool)
  MATH_SERIAL_NODE_READ(read_i8)
  MATH_SERIAL_NODE_READ(read_i16)
  MATH_SERIAL_NODE_READ(read_i32)
  MATH_SERIAL_NODE_READ(read_i64)
  MATH_SERIAL_NODE_READ(read_i128)
  MATH_SERIAL_NODE_READ(read_u8)
  MATH_SERIAL_NODE_READ(read_u16)
  MATH_SERIAL_NODE_READ(read_u32)
  MATH_SERIAL_NODE_READ(read_u64)
  MATH_SERIAL_NODE_READ(read_u128)
  MATH_SERIAL_NODE_READ(read_f32)
  MATH_SERIAL_NODE_READ(read_f64)
  MATH_SERIAL_NODE_READ(read_char)
  MATH_SERIAL_NODE_READ(read_str)
  MATH_SERIAL_NODE_READ(read_bytes)
  MATH_SERIAL_NODE_READ(read_option)
  MATH_SERIAL_NODE_READ(read_unit)
  MATH_SERIAL_NODE_READ(read_seq)
  MATH_SERIAL_NODE_READ(read_map)
  MATH_SERIAL_NODE_READ(read_identifier)
  MATH_SERIAL_NODE_READ(read_ignored_any)
#undef MATH_SERIAL_NODE_READ
  Status read_unit_struct(std::string_view, Visitor& v) override { return visit(v); }
  Status read_newtype_struct(std::string_view, Visitor& v) override { return visit(v); }
  // The expected length is dropped, so a Seq of three answers a request for two and noticing that
  // is left to the visitor.
  Status read_tuple(platform::serial::usize, Visitor& v) override { return visit(v); }
  Status read_tuple_struct(std::string_view, platform::serial::usize, Visitor& v) override {
    return visit(v);
  }
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }
  // Kind has no enum entry, so visit_enum is never called from here and the visitor gets a plain
  // value.
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }

 private:
  class Elements final : public platform::serial::SeqAccess {
   public:
    explicit Elements(const std::vector<Node>& items) : items_(items) {}
    // False marks the end of the list. The cursor moves before the seed runs, so an element whose
    // read failed is not offered again.
    platform::serial::Result<bool> next_element_seed(platform::serial::Seed& seed) override {
      if (next_ >= items_.size()) return false;
      NodeReader inner(items_[next_++]);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    // How many elements were handed out.
    [[nodiscard]] std::size_t taken() const { return next_; }

   private:
    const std::vector<Node>& items_;
    std::size_t next_ = 0;
  };
  class Entries final : public platform::serial::MapAccess {
   public:
    explicit Entries(const std::vector<Node>& items) : items_(items) {}
    platform::serial::Result<bool> next_key_seed(platform::serial::Seed& seed) override {
      // A key goes out only if a value follows it: of three items, the third is never reached.
      // Adding to next_, not subtracting from size(), keeps the test right for an empty list.
      if (next_ + 1 >= items_.size()) return false;
      NodeReader inner(items_[next_++]);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    // Call once after each key, since both methods share one cursor: with k0, v0, k1, v1, skipping
    // v0 would hand it out as the next key.
    Status next_value_seed(platform::serial::Seed& seed) override {
      NodeReader inner(items_.at(next_++));
      return seed.read(inner);
    }

   private:
    const std::vector<Node>& items_;
    std::size_t next_ = 0;
  };

  const Node& node_;
};

}  // namespace kelvra_math::serial_node_reader
