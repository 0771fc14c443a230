#pragma once

#include <platform/serial/reader.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A fake reader for the tests of the serialised forms: a tree of self-describing values, each handed
// to the visitor whatever shape was asked for. It reaches what the object-notation reader never
// offers: a sequence or a map where a record, a newtype or a tuple struct is asked for, keys as
// bytes, unsigned indices, characters or values of any other kind, enums by index or by bytes.
namespace platform::testing {

struct SerialNode {
  enum class Kind { U64, U128, I64, F64, Bool, Char, Str, Bytes, Unit, None, Some, Seq, Newtype, Map, Enum };
  Kind kind = Kind::Unit;
  std::uint64_t u = 0;  // U64, U128
  // I64: negative unless set, so that it never passes for an index.
  std::int64_t i = -1;
  double f = 0.0;  // F64
  // Str and Bytes: the content; Char: the first byte, or `x` when empty. Bool is always true.
  std::string text;
  // Some and Newtype: the one inner value; Seq: the elements; Map: keys and values in turn;
  // Enum: the variant identifier, then content if any (none: the variant cannot be read).
  std::vector<SerialNode> items;

  static SerialNode of(Kind kind, std::vector<SerialNode> items = {}) {
    SerialNode node;
    node.kind = kind;
    node.items = std::move(items);
    return node;
  }
  static SerialNode number(std::uint64_t value) {
    SerialNode node = of(Kind::U64);
    node.u = value;
    return node;
  }
  static SerialNode integer(std::int64_t value) {
    SerialNode node = of(Kind::I64);
    node.i = value;
    return node;
  }
  static SerialNode real(double value) {
    SerialNode node = of(Kind::F64);
    node.f = value;
    return node;
  }
  static SerialNode character(char c) { return with_text(Kind::Char, std::string(1, c)); }
  static SerialNode string(std::string value) { return with_text(Kind::Str, std::move(value)); }
  static SerialNode bytes(std::string value) { return with_text(Kind::Bytes, std::move(value)); }
  static SerialNode seq(std::vector<SerialNode> items) { return of(Kind::Seq, std::move(items)); }
  static SerialNode map(std::vector<SerialNode> items) { return of(Kind::Map, std::move(items)); }
  static SerialNode newtype(SerialNode inner) { return of(Kind::Newtype, {std::move(inner)}); }
  static SerialNode floats(std::initializer_list<double> values) {
    std::vector<SerialNode> items;
    for (double v : values) items.push_back(real(v));
    return seq(std::move(items));
  }

 private:
  static SerialNode with_text(Kind kind, std::string text) {
    SerialNode node = of(kind);
    node.text = std::move(text);
    return node;
  }
};

// Answers every request with the visit its node calls for, and notes what it was asked (the nested
// values are read by readers of their own, which note nothing here).
class SerialNodeReader final : public platform::serial::Reader {
 public:
  using Status = platform::serial::Status;
  using Visitor = platform::serial::Visitor;
  using usize = platform::serial::usize;

  explicit SerialNodeReader(const SerialNode& node, bool human = true) : node_(node), human_(human) {}

  [[nodiscard]] bool is_human_readable() const override { return human_; }

  // The requests made of this reader, in order: the function's name, then the type name if any.
  std::vector<std::string> asked;

#define PLATFORM_TESTING_NODE_READ(name) \
  Status name(Visitor& v) override {     \
    asked.emplace_back(#name);           \
    return visit(v);                     \
  }
  PLATFORM_TESTING_NODE_READ(read_any)
  PLATFORM_TESTING_NODE_READ(read_bool)
  PLATFORM_TESTING_NODE_READ(read_i8)
  PLATFORM_TESTING_NODE_READ(read_i16)
  PLATFORM_TESTING_NODE_READ(read_i32)
  PLATFORM_TESTING_NODE_READ(read_i64)
  PLATFORM_TESTING_NODE_READ(read_i128)
  PLATFORM_TESTING_NODE_READ(read_u8)
  PLATFORM_TESTING_NODE_READ(read_u16)
  PLATFORM_TESTING_NODE_READ(read_u32)
  PLATFORM_TESTING_NODE_READ(read_u64)
  PLATFORM_TESTING_NODE_READ(read_u128)
  PLATFORM_TESTING_NODE_READ(read_f32)
  PLATFORM_TESTING_NODE_READ(read_f64)
  PLATFORM_TESTING_NODE_READ(read_char)
  PLATFORM_TESTING_NODE_READ(read_str)
  PLATFORM_TESTING_NODE_READ(read_bytes)
  PLATFORM_TESTING_NODE_READ(read_option)
  PLATFORM_TESTING_NODE_READ(read_unit)
  PLATFORM_TESTING_NODE_READ(read_seq)
  PLATFORM_TESTING_NODE_READ(read_map)
  PLATFORM_TESTING_NODE_READ(read_identifier)
  PLATFORM_TESTING_NODE_READ(read_ignored_any)
#undef PLATFORM_TESTING_NODE_READ
  Status read_tuple(usize, Visitor& v) override {
    asked.emplace_back("read_tuple");
    return visit(v);
  }
  Status read_unit_struct(std::string_view name, Visitor& v) override {
    return named("read_unit_struct", name, v);
  }
  Status read_newtype_struct(std::string_view name, Visitor& v) override {
    return named("read_newtype_struct", name, v);
  }
  Status read_tuple_struct(std::string_view name, usize, Visitor& v) override {
    return named("read_tuple_struct", name, v);
  }
  Status read_struct(std::string_view name, std::span<const std::string_view>, Visitor& v) override {
    return named("read_struct", name, v);
  }
  Status read_enum(std::string_view name, std::span<const std::string_view>, Visitor& v) override {
    return named("read_enum", name, v);
  }

 private:
  Status named(std::string_view request, std::string_view name, Visitor& v) {
    asked.push_back(std::string(request) + " " + std::string(name));
    return visit(v);
  }

  Status visit(Visitor& v) {
    using Kind = SerialNode::Kind;
    switch (node_.kind) {
      case Kind::U64:
        return v.visit_u64(node_.u);
      case Kind::U128:
        return v.visit_u128(node_.u);
      case Kind::I64:
        return v.visit_i64(node_.i);
      case Kind::F64:
        return v.visit_f64(node_.f);
      case Kind::Bool:
        return v.visit_bool(true);
      case Kind::Char:
        return v.visit_char(node_.text.empty() ? U'x' : static_cast<char32_t>(node_.text[0]));
      case Kind::Str:
        return v.visit_str(node_.text);
      case Kind::Bytes:
        return v.visit_bytes(std::as_bytes(std::span(node_.text.data(), node_.text.size())));
      case Kind::Unit:
        return v.visit_unit();
      case Kind::None:
        return v.visit_none();
      case Kind::Some: {
        SerialNodeReader inner(node_.items.at(0), human_);
        return v.visit_some(inner);
      }
      case Kind::Newtype: {
        SerialNodeReader inner(node_.items.at(0), human_);
        return v.visit_newtype_struct(inner);
      }
      case Kind::Seq: {
        Elements seq(node_.items, human_);
        return v.visit_seq(seq);
      }
      case Kind::Map: {
        Entries map(node_.items, human_);
        return v.visit_map(map);
      }
      case Kind::Enum: {
        Variant data(node_.items, human_);
        return v.visit_enum(data);
      }
    }
    return v.visit_unit();
  }

  class Elements final : public platform::serial::SeqAccess {
   public:
    Elements(const std::vector<SerialNode>& items, bool human) : items_(items), human_(human) {}
    platform::serial::Result<bool> next_element_seed(platform::serial::Seed& seed) override {
      if (next_ >= items_.size()) return false;
      SerialNodeReader inner(items_[next_++], human_);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }

   private:
    const std::vector<SerialNode>& items_;
    bool human_;
    std::size_t next_ = 0;
  };

  // The items in pairs: a key, then its value; an odd last item is never read.
  class Entries final : public platform::serial::MapAccess {
   public:
    Entries(const std::vector<SerialNode>& items, bool human) : items_(items), human_(human) {}
    platform::serial::Result<bool> next_key_seed(platform::serial::Seed& seed) override {
      if (next_ + 1 >= items_.size()) return false;
      SerialNodeReader inner(items_[next_++], human_);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return true;
    }
    Status next_value_seed(platform::serial::Seed& seed) override {
      SerialNodeReader inner(items_.at(next_++), human_);
      return seed.read(inner);
    }

   private:
    const std::vector<SerialNode>& items_;
    bool human_;
    std::size_t next_ = 0;
  };

  // items[0] names the variant; a second item is its content, which the unit read refuses and a
  // newtype read reads. Tuple and struct variants fail, and so does an enum with no identifier.
  class Variant final : public platform::serial::EnumAccess, public platform::serial::VariantAccess {
   public:
    Variant(const std::vector<SerialNode>& items, bool human) : items_(items), human_(human) {}
    platform::serial::Result<platform::serial::VariantAccess*> variant_seed(
        platform::serial::Seed& seed) override {
      if (items_.empty()) return platform::serial::fail(platform::serial::Error::custom("no variant"));
      SerialNodeReader inner(items_[0], human_);
      if (auto r = seed.read(inner); !r) return platform::serial::fail(std::move(r).error());
      return static_cast<platform::serial::VariantAccess*>(this);
    }
    Status unit_variant() override {
      if (items_.size() > 1) {
        return platform::serial::fail(platform::serial::Error::invalid_type(
            platform::serial::Unexpected::newtype_variant(), "unit variant"));
      }
      return {};
    }
    Status newtype_variant_seed(platform::serial::Seed& seed) override {
      if (items_.size() < 2) return platform::serial::fail(platform::serial::Error::custom("no content"));
      SerialNodeReader inner(items_[1], human_);
      return seed.read(inner);
    }
    Status tuple_variant(usize, Visitor&) override { return not_unit(); }
    Status struct_variant(std::span<const std::string_view>, Visitor&) override { return not_unit(); }

   private:
    static Status not_unit() {
      return platform::serial::fail(platform::serial::Error::custom("neither a unit nor a newtype variant"));
    }
    const std::vector<SerialNode>& items_;
    bool human_;
  };

  const SerialNode& node_;
  bool human_;
};

}  // namespace platform::testing
