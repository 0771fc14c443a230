/*
 * Builds a dynamically typed value from text and writes such a value back out. Reading is
 * recursive: the reader reports what it found to a visitor, and for options, newtypes, sequences
 * and maps that visitor reads the nested values through the same form before it finishes its own.
 * Writing goes the other way, switching on the stored kind and handing nested values to the writer
 * again. An error at any depth stops the work and is passed up unchanged.
 */
#include "platform/ron/value.hpp"

#include "platform/ron/reader.hpp"

#include <string>

namespace platform::ron {

namespace {

using serial::fail;
using serial::Reader;
using serial::Status;

class ValueBuilder final : public serial::ValueVisitor<Value> {
 public:
  [[nodiscard]] std::string expecting() const override { return "any value"; }
  Status visit_bool(bool v) override { return done(Value(v)); }
  // Non-negative numbers are stored as unsigned, so 5 gives the same kind whether it arrives here
  // or through visit_u64. Only values below zero, such as -5, become signed.
  Status visit_i64(serial::i64 v) override {
    return done(v < 0 ? Value(v) : Value(static_cast<serial::u64>(v)));
  }
  Status visit_u64(serial::u64 v) override { return done(Value(v)); }
  Status visit_f64(double v) override { return done(Value(v)); }
  Status visit_char(char32_t v) override { return done(Value(v)); }
  Status visit_str(std::string_view v) override { return done(Value(std::string(v))); }
  Status visit_string(std::string&& v) override { return done(Value(std::move(v))); }
  Status visit_bytes(std::span<const std::byte> v) override {
    return done(Value(std::vector<std::byte>(v.begin(), v.end())));
  }
  Status visit_none() override { return done(Value::none()); }
  Status visit_some(Reader& reader) override {
    auto inner = serial::Form<Value>::read(reader);
    if (!inner) return fail(std::move(inner).error());
    return done(Value::some(std::move(*inner)));
  }
  Status visit_unit() override { return done(Value()); }
  // The wrapper leaves no trace: the result is the inner value itself, unlike visit_some, which
  // keeps the option around it.
  Status visit_newtype_struct(Reader& reader) override {
    auto inner = serial::Form<Value>::read(reader);
    if (!inner) return fail(std::move(inner).error());
    return done(std::move(*inner));
  }
  Status visit_seq(serial::SeqAccess& seq) override {
    std::vector<Value> items;
    for (;;) {
      auto item = seq.next_element<Value>();
      // Two layers are checked: the outer one is failure, the inner one is the end of the
      // sequence. Only after both checks does the double dereference reach a value.
      if (!item) return fail(std::move(item).error());
      if (!*item) break;
      items.push_back(std::move(**item));
    }
    return done(Value(std::move(items)));
  }
  Status visit_map(serial::MapAccess& map) override {
    ValueMap entries;
    for (;;) {
      auto key = map.next_key<Value>();
      if (!key) return fail(std::move(key).error());
      if (!*key) break;
      auto value = map.next_value<Value>();
      if (!value) return fail(std::move(value).error());
      // Pairs are appended in reading order with no lookup, so a repeated key stays as a second
      // entry.
      entries.emplace_back(std::move(**key), std::move(*value));
    }
    return done(Value(std::move(entries)));
  }
};

}  // namespace

serial::Result<Value> read_any(std::string_view text, ReadOptions options) {
  return from_text<Value>(text, options);
}

}  // namespace platform::ron

namespace platform::serial {

Status Form<ron::Value>::write(const ron::Value& value, Writer& writer) {
  using ron::Value;
  const auto& s = value.storage();
  // Each case must get the alternative that belongs to its kind, since std::get throws on a
  // mismatch.
  switch (value.kind()) {
    case Value::Kind::Unit:
      return writer.write_unit();
    case Value::Kind::Bool:
      return writer.write_bool(std::get<bool>(s));
    case Value::Kind::Char:
      return writer.write_char(std::get<char32_t>(s));
    case Value::Kind::Signed:
      return writer.write_i64(std::get<i64>(s));
    case Value::Kind::Unsigned:
      return writer.write_u64(std::get<u64>(s));
    case Value::Kind::Float:
      return writer.write_f64(std::get<double>(s));
    case Value::Kind::String:
      return writer.write_str(std::get<std::string>(s));
    case Value::Kind::Bytes:
      return writer.write_bytes(std::get<std::vector<std::byte>>(s));
    case Value::Kind::Option: {
      const auto& o = std::get<ron::ValueOption>(s);
      // An empty `some` container means none; otherwise its first element is the payload.
      if (o.some.empty()) return writer.write_none();
      return writer.write_some(Serialize::of(o.some.front()));
    }
    case Value::Kind::Seq:
      return detail::write_sequence(std::get<std::vector<Value>>(s), writer);
    case Value::Kind::Map: {
      const auto& entries = std::get<ron::ValueMap>(s);
      auto map = writer.write_map(entries.size());
      if (!map) return fail(std::move(map).error());
      for (const auto& [k, v] : entries) {
        // A failed entry returns at once, without calling end() on the map.
        if (auto r = (*map)->entry(Serialize::of(k), Serialize::of(v)); !r) return r;
      }
      return (*map)->end();
    }
  }
  return writer.write_unit();
}

Result<ron::Value> Form<ron::Value>::read(Reader& reader) {
  ron::ValueBuilder visitor;
  // The visitor accepts any kind, so the text alone decides which visit method runs.
  return read_with<ron::Value>(visitor, [&](Visitor& v) { return reader.read_any(v); });
}

}  // namespace platform::serial
