/*
 * Presents a tree of in-memory nodes as serial input, including enums whose variant can be read.
 * Every read_ override calls visit(), which maps the node's kind to one visitor entry. Children
 * are reached through the access objects: Elements and Entries step through a list or map, and
 * Variant hands out an enum's identifier, then accepts or refuses the shape asked of it. Each of
 * them wraps a child in a new NodeReader and runs the caller's seed on it. All hold references
 * into the tree, which must outlive them.
 */
#pragma once

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// A fake reader for the math text-form tests: a tree of self-describing values, each handed to the
// visitor whatever shape was asked for, so that keys and identifiers of every kind (unsigned
// indices, bytes, signed integers, floats ...) reach the readers.
namespace kelvra_math::value_node_reader {

// There is no field for a double or a sign, because visit() gives F64 and I64 nodes fixed values.
// The helpers fill the fields by position, so a new field in the middle would shift their
// arguments.
struct Node {
  enum class Kind { U64, I64, F64, Bool, Char, Str, Bytes, Unit, None, Seq, Map, Enum };
  Kind kind = Kind::Unit;
  std::uint64_t u = 0;
  std::string text;
  // Seq: the elements; Map: keys and values in turn; Enum: the identifier, then the payload if any.
  std::vector<Node> items;

  static Node number(std::uint64_t value) { return {Kind::U64, value, {}, {}}; }
  static Node string(std::string value) { return {Kind::Str, 0, std::move(value), {}}; }
  static Node bytes(std::string value) { return {Kind::Bytes, 0, std::move(value), {}}; }
  // Builds the kinds without a helper, such as of(Kind::Enum, {string("A")}) for a unit variant. A
  // Char made this way has no text and throws when visited.
  static Node of(Kind kind, std::vector<Node> items = {}) { return {kind, 0, {}, std::move(items)}; }
};

class NodeReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  using usize = platform::serial::usize;
  explicit NodeReader(const Node& node) : node_(node) {}

  Status visit(Visitor& v) {
    switch (node_.kind) {
      case Node::Kind::U64:
        return v.visit_u64(node_.u);
      case Node::Kind::I64:
        // Fixed and positive, so a visitor meets a signed integer that could also be a valid
        // index.
        return v.visit_i64(2);
      case Node::Kind::F64:
        // Fixed, with a fractional part, so it is not a whole number in disguise.
        return v.visit_f64(1.5);
      case Node::Kind::Bool:
        return v.visit_bool(true);
      case Node::Kind::Char:
        // Takes the first byte of text; at() throws std::out_of_range when there is none.
        return v.visit_char(static_cast<char32_t>(node_.text.at(0)));
      case Node::Kind::Str:
        return v.visit_str(node_.text);
      case Node::Kind::Bytes:
        // Passes a view into the node's text, valid as long as the node is.
        return v.visit_bytes(std::as_bytes(std::span(node_.text.data(), node_.text.size())));
      case Node::Kind::Unit:
        return v.visit_unit();
      case Node::Kind::None:
        return v.visit_none();
      case Node::Kind::Seq: {
        // A local cursor: the visitor may use it only until visit_seq returns.
        Elements seq(node_.items);
        return v.visit_seq(seq);
      }
      case Node::Kind::Map: {
        Entries map(node_.items);
        return v.visit_map(map);
      }
      case Node::Kind::Enum: {
        // Lives on this stack frame, and so does the VariantAccess it gives out, since both are
        // the same object.
        Variant data(node_.items);
        return v.visit_enum(data);
      }
    }
    // Not reached for the listed kinds, each of which returns above.
    return v.visit_unit();
  }

// Makes the overrides whose only argument is the visitor; what was asked for is lost here, so
// read_str on a U64 node calls visit_u64.
#define VALUE_NODE_READ(name) \
  Status name(Visitor& v) override { return visit(v); }
  VALUE_NODE_READ(read_any)
  VALUE_NODE_READ(read_bool)
  VALUE_NODE_READ(read_i8)
  VALUE_NODE_READ(read_i16)
  VALUE_NODE_READ(read_i32)
  VALUE_NODE_READ(read_i64)
  VALUE_NODE_READ(read_i128)
  VALUE_NODE_READ(read_u8)
  VALUE_NODE_READ(read_u16)
  VALUE_NODE_READ(read_u32)
  VALUE_NODE_READ(read_u64)
  VALUE_NODE_READ(read_u128)
  VALUE_NODE_READ(read_f32)
  VALUE_NODE_READ(read_f64)
  VALUE_NODE_READ(read_char)
  VALUE_NODE_READ(read_str)
  VALUE_NODE_READ(read_bytes)
  VALUE_NODE_READ(read_option)
  VALUE_NODE_READ(read_unit)
  VALUE_NODE_READ(read_seq)
  VALUE_NODE_READ(read_map)
  VALUE_NODE_READ(read_identifier)
  VALUE_NODE_READ(read_ignored_any)
#undef VALUE_NODE_READ
  Status read_unit_struct(std::string_view, Visitor& v) override { return visit(v); }
  Status read_newtype_struct(std::string_view, Visitor& v) override { return visit(v); }
  Status read_tuple(usize, Visitor& v) override { return visit(v); }
  Status read_tuple_struct(std::string_view, usize, Visitor& v) override { return visit(v); }
  // Neither the name nor the field list is checked, so keys of any kind and in any order reach the
  // visitor.
  Status read_struct(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }
  // Only an Enum node leads to visit_enum. A Str node, for one, arrives at visit_str, even for an
  // enum request.
  Status read_enum(std::string_view, std::span<const std::string_view>, Visitor& v) override {
    return visit(v);
  }

 private:
  class Elements final : public platform::serial::SeqAccess {
   public:
    explicit Elements(const std::vector<Node>& items) : items_(items) {}
    // The index moves on before the seed runs, so after a failure the next call continues with the
    // following element.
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
      // Needs a key and its value: items k0, v0, k1 give one entry, and k1 is never handed out.
      if (next_ + 1 >= items_.size()) return false;
      NodeReader inner(items_[next_++]);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    // Takes the item after the key just read. Calling it twice in a row, or not at all, puts keys
    // and values out of step.
    Status next_value_seed(platform::serial::Seed& seed) override {
      NodeReader inner(items_.at(next_++));
      return seed.read(inner);
    }

   private:
    const std::vector<Node>& items_;
    std::size_t next_ = 0;
  };
  // items[0] is the identifier; a second item is content, which a unit read refuses.
  class Variant final : public platform::serial::EnumAccess, public platform::serial::VariantAccess {
   public:
    explicit Variant(const std::vector<Node>& items) : items_(items) {}
    platform::serial::Result<platform::serial::VariantAccess*> variant_seed(
        platform::serial::Seed& seed) override {
      // Reads the identifier through an ordinary NodeReader, so it can be of any kind, such as a
      // number or bytes. An Enum node without items throws here.
      NodeReader inner(items_.at(0));
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      // This object is its own variant access, so the pointer is borrowed and ends with the
      // Variant local in visit().
      return static_cast<platform::serial::VariantAccess*>(this);
    }
    // Judges by the item count alone: one item succeeds, two or more give an invalid type error.
    // The payload itself is never read.
    Status unit_variant() override {
      if (items_.size() > 1) {
        return platform::serial::fail(platform::serial::Error::invalid_type(
            platform::serial::Unexpected::newtype_variant(), "unit variant"));
      }
      return {};
    }
    // This and the two methods below fail even if the node has a payload, so only unit variants
    // can be read.
    Status newtype_variant_seed(platform::serial::Seed&) override { return fail_shape(); }
    Status tuple_variant(usize, Visitor&) override { return fail_shape(); }
    Status struct_variant(std::span<const std::string_view>, Visitor&) override { return fail_shape(); }

   private:
    static Status fail_shape() {
      return platform::serial::fail(platform::serial::Error::custom("not a unit variant"));
    }
    const std::vector<Node>& items_;
  };

  const Node& node_;
};

}  // namespace kelvra_math::value_node_reader
