// The texts of the math structs' fields form, and the flattened map form of the circular sector
// and segment.

#include "shape_ops.hpp"

#include <platform/serial/error.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace kelvra_math::struct_reflection {

FieldsFormText::FieldsFormText(std::string_view name, std::span<const std::string_view> fields)
    : expecting_("struct " + std::string(name)),
      length_expecting_(expecting_ + " with " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " element" : " elements")),
      shape_{name, fields, expecting_, length_expecting_} {}

}  // namespace kelvra_math::struct_reflection

namespace kelvra_math::primitives::shape_reflection {

namespace {

using platform::serial::Error;
using platform::serial::Status;

constexpr std::string_view FLAT_ARC_RADIUS = "radius";
constexpr std::string_view FLAT_ARC_HALF_ANGLE = "half_angle";

// Which arc field a map key names: 0 "radius", 1 "half_angle", 2 none. A key is taken only as text
// or bytes spelling the name exactly; numbers, booleans, characters, unit and other names name no
// field. A 128-bit integer, an option, a newtype, a sequence, a map or an enum is refused.
class FlatArcKeyVisitor final : public platform::serial::Visitor {
 public:
  int field = 2;

  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  Status visit_bool(bool) override { return {}; }
  Status visit_i64(platform::serial::i64) override { return {}; }
  Status visit_u64(platform::serial::u64) override { return {}; }
  Status visit_f64(platform::serial::f64) override { return {}; }
  Status visit_char(char32_t) override { return {}; }
  Status visit_unit() override { return {}; }
  Status visit_str(std::string_view text) override {
    if (text == FLAT_ARC_RADIUS) field = 0;
    if (text == FLAT_ARC_HALF_ANGLE) field = 1;
    return {};
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    return visit_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};

class FlatArcKeySeed final : public platform::serial::Seed {
 public:
  FlatArcKeyVisitor visitor;
  Status read(platform::serial::Reader& reader) override { return reader.read_any(visitor); }
};

// The value of an arc field: any integer or float becomes an f32. Anything else is read whole and
// kept as the invalid-type error expecting "f32", reported once the whole map has been read.
class FlatArcNumberVisitor final : public platform::serial::Visitor {
 public:
  std::optional<float> number;
  std::optional<Error> wrong;

  [[nodiscard]] std::string expecting() const override { return "f32"; }
  Status visit_i64(platform::serial::i64 value) override { return take(static_cast<float>(value)); }
  Status visit_u64(platform::serial::u64 value) override { return take(static_cast<float>(value)); }
  Status visit_f64(platform::serial::f64 value) override { return take(static_cast<float>(value)); }
  Status visit_bool(bool value) override { return keep(Visitor::visit_bool(value)); }
  Status visit_i128(platform::serial::i128 value) override { return keep(Visitor::visit_i128(value)); }
  Status visit_u128(platform::serial::u128 value) override { return keep(Visitor::visit_u128(value)); }
  Status visit_str(std::string_view value) override { return keep(Visitor::visit_str(value)); }
  Status visit_bytes(std::span<const std::byte> value) override { return keep(Visitor::visit_bytes(value)); }
  Status visit_none() override { return keep(Visitor::visit_none()); }
  Status visit_unit() override { return keep(Visitor::visit_unit()); }
  Status visit_some(platform::serial::Reader& reader) override {
    (void)keep(Visitor::visit_some(reader));
    return platform::serial::IgnoredSeed().read(reader);
  }
  Status visit_newtype_struct(platform::serial::Reader& reader) override {
    (void)keep(Visitor::visit_newtype_struct(reader));
    return platform::serial::IgnoredSeed().read(reader);
  }
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    (void)keep(Visitor::visit_seq(seq));
    return platform::serial::IgnoredVisitor().visit_seq(seq);
  }
  Status visit_map(platform::serial::MapAccess& map) override {
    (void)keep(Visitor::visit_map(map));
    return platform::serial::IgnoredVisitor().visit_map(map);
  }

 private:
  Status take(float value) {
    number = value;
    return {};
  }
  Status keep(Status refused) {
    if (!refused) wrong.emplace(std::move(refused).error());
    return {};
  }
};

class FlatArcNumberSeed final : public platform::serial::Seed {
 public:
  FlatArcNumberVisitor visitor;
  Status read(platform::serial::Reader& reader) override { return reader.read_any(visitor); }
};

class FlatArcVisitor final : public platform::serial::Visitor {
 public:
  explicit FlatArcVisitor(std::string_view expecting) : expecting_(expecting) {}
  std::optional<float> radius;
  std::optional<float> half_angle;

  [[nodiscard]] std::string expecting() const override { return std::string(expecting_); }

  // Every entry is read before any is judged: the first entry that names a field twice or holds
  // something other than a number decides the error, unless the text itself fails later on.
  Status visit_map(platform::serial::MapAccess& map) override {
    std::optional<Error> problem;
    for (;;) {
      FlatArcKeySeed key;
      auto more = map.next_key_seed(key);
      if (!more) return platform::serial::fail(std::move(more).error());
      if (!*more) break;
      if (key.visitor.field == 2 || problem) {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      std::optional<float>& slot = key.visitor.field == 0 ? radius : half_angle;
      const std::string_view name = key.visitor.field == 0 ? FLAT_ARC_RADIUS : FLAT_ARC_HALF_ANGLE;
      if (slot) {
        problem = Error::duplicate_field(name);
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      FlatArcNumberSeed value;
      if (auto r = map.next_value_seed(value); !r) return r;
      if (value.visitor.wrong) {
        problem = std::move(value.visitor.wrong);
      } else {
        slot = value.visitor.number;
      }
    }
    if (problem) return platform::serial::fail(std::move(*problem));
    if (!radius) return platform::serial::fail(Error::missing_field(FLAT_ARC_RADIUS));
    if (!half_angle) return platform::serial::fail(Error::missing_field(FLAT_ARC_HALF_ANGLE));
    return {};
  }

 private:
  std::string_view expecting_;
};

}  // namespace

Status write_flat_arc(const dim2::Arc2d& arc, platform::serial::Writer& writer) {
  const std::string radius_key(FLAT_ARC_RADIUS);
  const std::string half_angle_key(FLAT_ARC_HALF_ANGLE);
  auto map = writer.write_map(std::nullopt);
  if (!map) return platform::serial::fail(std::move(map).error());
  if (auto r = (*map)->key(platform::serial::Serialize::of(radius_key)); !r) return r;
  if (auto r = (*map)->value(platform::serial::Serialize::of(arc.radius)); !r) return r;
  if (auto r = (*map)->key(platform::serial::Serialize::of(half_angle_key)); !r) return r;
  if (auto r = (*map)->value(platform::serial::Serialize::of(arc.half_angle)); !r) return r;
  return (*map)->end();
}

platform::serial::Result<dim2::Arc2d> read_flat_arc(platform::serial::Reader& reader,
                                                    std::string_view expecting) {
  FlatArcVisitor visitor(expecting);
  if (auto r = reader.read_map(visitor); !r) return platform::serial::fail(std::move(r).error());
  return dim2::Arc2d{*visitor.radius, *visitor.half_angle};
}

}  // namespace kelvra_math::primitives::shape_reflection
