/*
 * Connects the curve Interval to reflection and to serialised text. Registration adds the type
 * data to the base entry, and the two Form functions write and read the value as a struct of two
 * floats. A read passes through read_with to the interval visitor, which takes either a keyed map
 * or a plain sequence and builds the result with Interval::from_fields. For maps, a key seed first
 * turns each key into an index, and that index selects the slot which the next value fills.
 */
#include "kelvra_math/reflect/curve.hpp"

#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra_math::curve::interval {

// Builds on the plain registration for the type and adds one entry per capability. No default
// entry is added, unlike the isometry and rectangle registrations.
kelvra_reflect::TypeRegistration interval_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<Interval>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<Interval>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<Interval>());
  registration.insert(kelvra_reflect::ReflectSerialize::from_type<Interval>());
  registration.insert(kelvra_reflect::ReflectDeserialize::from_type<Interval>());
  return registration;
}

// float is the type of both ends, so it is the one dependency to register.
void register_interval_dependencies(kelvra_reflect::TypeRegistry& registry) { registry.register_type<float>(); }

}  // namespace kelvra_math::curve::interval

namespace {

namespace serial = platform::serial;

// The position of a name here is its slot in the arrays of ends below, so the order must stay the
// same as the argument order of from_fields.
constexpr std::array<std::string_view, 2> CURVE_INTERVAL_FIELDS = {"start", "end"};
constexpr std::string_view CURVE_INTERVAL_EXPECTED = "struct Interval";
constexpr std::string_view CURVE_INTERVAL_LENGTH = "struct Interval with 2 elements";

// A field key: 0 "start", 1 "end", 2 any other name, index or character.
class CurveIntervalKeyVisitor final : public serial::ValueVisitor<std::size_t> {
 public:
  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  // Indices beyond the two fields fold into 2, the marker for an unknown key: 1 stays 1, while 7
  // becomes 2 and its value is skipped.
  serial::Status visit_u64(serial::u64 value) override { return done(value < 2 ? value : 2); }
  serial::Status visit_str(std::string_view value) override { return done(by_name(value)); }
  serial::Status visit_string(std::string&& value) override { return done(by_name(value)); }
  serial::Status visit_bytes(std::span<const std::byte> value) override {
    // The bytes are viewed in place as characters and compared exactly, without a copy or a check
    // of their encoding.
    return done(by_name(std::string_view(reinterpret_cast<const char*>(value.data()), value.size())));
  }
  // Both field names are longer than one character, so a single character can never match.
  serial::Status visit_char(char32_t) override { return done(2); }

 private:
  static std::size_t by_name(std::string_view name) {
    if (name == CURVE_INTERVAL_FIELDS[0]) return 0;
    if (name == CURVE_INTERVAL_FIELDS[1]) return 1;
    return 2;
  }
};

class CurveIntervalKeySeed final : public serial::Seed {
 public:
  CurveIntervalKeyVisitor visitor;
  serial::Status read(serial::Reader& reader) override { return reader.read_identifier(visitor); }
};

class CurveIntervalVisitor final : public serial::ValueVisitor<kelvra_math::curve::Interval> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(CURVE_INTERVAL_EXPECTED); }

  // Accepts the fields in any order. Each end is optional so that an absent field can be told from
  // one that was read as 0.0.
  serial::Status visit_map(serial::MapAccess& map) override {
    std::array<std::optional<float>, 2> ends;
    for (;;) {
      CurveIntervalKeySeed key;
      auto more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) break;
      // A key that left no value in the visitor counts as unknown too.
      const std::size_t index = key.visitor.value.value_or(2);
      if (index == 2) {
        // The value of an unknown key still has to be consumed before the next key is asked for.
        if (auto skipped = map.skip_value(); !skipped) return skipped;
        continue;
      }
      // Checked before the value is read, so a repeated key is reported as a duplicate whatever
      // its value holds.
      if (ends[index]) return serial::fail(serial::Error::duplicate_field(CURVE_INTERVAL_FIELDS[index]));
      auto value = map.template next_value<float>();
      if (!value) return serial::fail(std::move(value).error());
      ends[index] = *value;
    }
    // With both ends absent, the error names "start", since the slots are checked in order.
    for (std::size_t i = 0; i < 2; ++i) {
      if (!ends[i]) return serial::fail(serial::Error::missing_field(CURVE_INTERVAL_FIELDS[i]));
    }
    return done(kelvra_math::curve::Interval::from_fields(*ends[0], *ends[1]));
  }

  // Takes the ends by position, start first. The sequence [0.5] fills slot 0, then fails at i = 1
  // with a reported length of 1.
  serial::Status visit_seq(serial::SeqAccess& seq) override {
    std::array<float, 2> ends{};
    for (std::size_t i = 0; i < 2; ++i) {
      auto item = seq.template next_element<float>();
      if (!item) return serial::fail(std::move(item).error());
      // The outer result tells of a read error, the inner optional of a sequence that ended early;
      // only the second becomes a length error.
      if (!*item) return serial::fail(serial::Error::invalid_length(i, CURVE_INTERVAL_LENGTH));
      ends[i] = **item;
    }
    return done(kelvra_math::curve::Interval::from_fields(ends[0], ends[1]));
  }
};

}  // namespace

namespace platform::serial {

// The count of 2 must agree with the number of field calls below. A failure in one of them returns
// at once, before end() is reached.
Status Form<kelvra_math::curve::Interval>::write(const kelvra_math::curve::Interval& value, Writer& writer) {
  auto out = writer.write_struct("Interval", 2);
  if (!out) return fail(std::move(out).error());
  const float start = value.start();
  const float end = value.end();
  if (auto r = (*out)->field("start", Serialize::of(start)); !r) return r;
  if (auto r = (*out)->field("end", Serialize::of(end)); !r) return r;
  return (*out)->end();
}

Result<kelvra_math::curve::Interval> Form<kelvra_math::curve::Interval>::read(Reader& reader) {
  CurveIntervalVisitor visitor;
  return read_with<kelvra_math::curve::Interval>(visitor, [&](Visitor& v) {
    return reader.read_struct("Interval", CURVE_INTERVAL_FIELDS, v);
  });
}

}  // namespace platform::serial
