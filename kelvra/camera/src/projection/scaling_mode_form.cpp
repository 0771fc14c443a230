// The text form of `ScalingMode`. Every struct variant is one or two f32 fields, so one reader and
// one writer over an array of two floats serve all five; the names differ per variant.

#include "kelvra_camera/projection/serial.hpp"

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_camera::projection {

namespace {

using platform::serial::Error;
using platform::serial::MapAccess;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::SeqAccess;
using platform::serial::Status;
using platform::serial::usize;
using platform::serial::Writer;

using Fields = std::array<float, 2>;

struct VariantNames {
  usize count;                             // 0 for the unit variant
  std::array<std::string_view, 2> fields;  // the first `count` are used
  std::string_view expecting;              // "struct variant ScalingMode::Fixed"
  std::string_view length;                 // "struct variant ScalingMode::Fixed with 2 elements"
};

constexpr std::string_view ENUM_NAME = "ScalingMode";
constexpr std::string_view INDEX_EXPECTING = "variant index 0 <= i < 6";

// In variant order.
constexpr std::array<VariantNames, ScalingMode::VARIANT_COUNT> VARIANTS{{
    {0, {}, "", ""},
    {2,
     {"width", "height"},
     "struct variant ScalingMode::Fixed",
     "struct variant ScalingMode::Fixed with 2 elements"},
    {2,
     {"min_width", "min_height"},
     "struct variant ScalingMode::AutoMin",
     "struct variant ScalingMode::AutoMin with 2 elements"},
    {2,
     {"max_width", "max_height"},
     "struct variant ScalingMode::AutoMax",
     "struct variant ScalingMode::AutoMax with 2 elements"},
    {1,
     {"viewport_height", ""},
     "struct variant ScalingMode::FixedVertical",
     "struct variant ScalingMode::FixedVertical with 1 element"},
    {1,
     {"viewport_width", ""},
     "struct variant ScalingMode::FixedHorizontal",
     "struct variant ScalingMode::FixedHorizontal with 1 element"},
}};

constexpr usize IGNORED_KEY = 2;

Fields fields_of(const ScalingMode& mode) {
  return std::visit(
      [](const auto& m) -> Fields {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ScalingMode::WindowSize>) {
          return {0.0F, 0.0F};
        } else if constexpr (std::is_same_v<M, ScalingMode::Fixed>) {
          return {m.width, m.height};
        } else if constexpr (std::is_same_v<M, ScalingMode::AutoMin>) {
          return {m.min_width, m.min_height};
        } else if constexpr (std::is_same_v<M, ScalingMode::AutoMax>) {
          return {m.max_width, m.max_height};
        } else if constexpr (std::is_same_v<M, ScalingMode::FixedVertical>) {
          return {m.viewport_height, 0.0F};
        } else {
          return {m.viewport_width, 0.0F};
        }
      },
      static_cast<const ScalingMode::variant&>(mode));
}

ScalingMode mode_at(usize index, const Fields& f) {
  switch (index) {
    case 1:
      return ScalingMode::Fixed{f[0], f[1]};
    case 2:
      return ScalingMode::AutoMin{f[0], f[1]};
    case 3:
      return ScalingMode::AutoMax{f[0], f[1]};
    case 4:
      return ScalingMode::FixedVertical{f[0]};
    case 5:
      return ScalingMode::FixedHorizontal{f[0]};
    default:
      return ScalingMode::WindowSize{};
  }
}

// One map key of a struct variant: a field's position, or IGNORED_KEY for a key that names none.
class FieldKeyVisitor final : public platform::serial::ValueVisitor<usize> {
 public:
  explicit FieldKeyVisitor(const VariantNames& names) : names_(names) {}
  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  Status visit_u64(platform::serial::u64 v) override {
    return done(v < names_.count ? static_cast<usize>(v) : IGNORED_KEY);
  }
  Status visit_str(std::string_view text) override {
    for (usize i = 0; i < names_.count; ++i) {
      if (names_.fields[i] == text) return done(i);
    }
    return done(IGNORED_KEY);
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    return visit_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  const VariantNames& names_;
};

class FieldKeySeed final : public platform::serial::Seed {
 public:
  explicit FieldKeySeed(const VariantNames& names) : names_(names) {}
  usize field = IGNORED_KEY;
  Status read(Reader& reader) override {
    FieldKeyVisitor visitor(names_);
    Result<usize> key = platform::serial::read_with<usize>(
        visitor, [&](platform::serial::Visitor& v) { return reader.read_identifier(v); });
    if (!key) return platform::serial::fail(std::move(key).error());
    field = *key;
    return {};
  }

 private:
  const VariantNames& names_;
};

class StructVariantVisitor final : public platform::serial::ValueVisitor<Fields> {
 public:
  explicit StructVariantVisitor(const VariantNames& names) : names_(names) {}
  [[nodiscard]] std::string expecting() const override { return std::string(names_.expecting); }

  // Exactly the variant's fields are asked for; what follows them is the format's to judge.
  Status visit_seq(SeqAccess& seq) override {
    Fields out{};
    for (usize i = 0; i < names_.count; ++i) {
      Result<std::optional<float>> element = seq.next_element<float>();
      if (!element) return platform::serial::fail(std::move(element).error());
      if (!*element) return platform::serial::fail(Error::invalid_length(i, names_.length));
      out[i] = **element;
    }
    return done(out);
  }

  Status visit_map(MapAccess& map) override {
    std::array<std::optional<float>, 2> slots;
    for (;;) {
      FieldKeySeed key(names_);
      Result<bool> more = map.next_key_seed(key);
      if (!more) return platform::serial::fail(std::move(more).error());
      if (!*more) break;
      if (key.field == IGNORED_KEY) {
        if (Status skipped = map.skip_value(); !skipped) return skipped;
        continue;
      }
      std::optional<float>& slot = slots[key.field];
      if (slot) return platform::serial::fail(Error::duplicate_field(names_.fields[key.field]));
      Result<float> value = map.next_value<float>();
      if (!value) return platform::serial::fail(std::move(value).error());
      slot = *value;
    }
    Fields out{};
    for (usize i = 0; i < names_.count; ++i) {
      if (!slots[i]) return platform::serial::fail(Error::missing_field(names_.fields[i]));
      out[i] = *slots[i];
    }
    return done(out);
  }

 private:
  const VariantNames& names_;
};

class ScalingModeVisitor final : public platform::serial::ValueVisitor<ScalingMode> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum ScalingMode"; }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed variant(ScalingMode::VARIANT_NAMES, INDEX_EXPECTING);
    Result<platform::serial::VariantAccess*> access = data.variant_seed(variant);
    if (!access) return platform::serial::fail(std::move(access).error());
    const VariantNames& names = VARIANTS[variant.index];
    if (names.count == 0) {
      if (Status unit = (*access)->unit_variant(); !unit) return unit;
      return done(ScalingMode::WindowSize{});
    }
    StructVariantVisitor fields(names);
    if (Status read = (*access)->struct_variant(
            std::span<const std::string_view>(names.fields.data(), names.count), fields);
        !read) {
      return read;
    }
    if (!fields.value)
      return platform::serial::fail(Error::custom("the reader gave no value for " + fields.expecting()));
    return done(mode_at(variant.index, *fields.value));
  }
};

}  // namespace

}  // namespace kelvra_camera::projection

namespace platform::serial {

Status Form<kelvra_camera::projection::ScalingMode>::write(
    const kelvra_camera::projection::ScalingMode& value, Writer& writer) {
  using kelvra_camera::projection::VARIANTS;
  const usize index = value.variant_index();
  const auto& names = VARIANTS[index];
  const std::string_view variant = value.variant_name();
  if (names.count == 0) return writer.write_unit_variant(kelvra_camera::projection::ENUM_NAME, 0, variant);
  auto out = writer.write_struct_variant(kelvra_camera::projection::ENUM_NAME, static_cast<u32>(index),
                                         variant, names.count);
  if (!out) return fail(std::move(out).error());
  const auto fields = kelvra_camera::projection::fields_of(value);
  for (usize i = 0; i < names.count; ++i) {
    if (Status s = (*out)->field(names.fields[i], fields[i]); !s) return s;
  }
  return (*out)->end();
}

Result<kelvra_camera::projection::ScalingMode> Form<kelvra_camera::projection::ScalingMode>::read(
    Reader& reader) {
  kelvra_camera::projection::ScalingModeVisitor visitor;
  return read_with<kelvra_camera::projection::ScalingMode>(visitor, [&](Visitor& v) {
    return reader.read_enum(kelvra_camera::projection::ENUM_NAME,
                            kelvra_camera::projection::ScalingMode::VARIANT_NAMES, v);
  });
}

}  // namespace platform::serial
