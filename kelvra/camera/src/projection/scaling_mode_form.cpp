// The text form of `ScalingMode`. Every struct variant is one or two f32 fields, so one reader and
// one writer over an array of two floats serve all five; the names differ per variant.

#include "kelvra_camera/projection/serial.hpp"

#include <platform/serial/float_fields.hpp>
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
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;
using platform::serial::usize;
using platform::serial::Writer;

using Fields = std::array<float, 2>;

// One row describes one variant and is found by variant index. Row order, field order and count
// must stay in step with fields_of and mode_at; if two rows were swapped, values would be written
// under the wrong names.
struct VariantNames {
  usize count;                             // 0 for the unit variant
  std::array<std::string_view, 2> fields;  // the first `count` are used
  std::string_view expecting;              // "struct variant ScalingMode::Fixed"
  std::string_view length;                 // "struct variant ScalingMode::Fixed with 2 elements"
};

constexpr std::string_view ENUM_NAME = "ScalingMode";
// The 6 is written out by hand and matches the six rows of VARIANTS; it has to change along with
// the number of variants.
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

// Flattens a mode into the two slots in the order of its names in VARIANTS. An unused slot is 0
// and is never written, since the writer stops at count: FixedVertical{720} gives {720, 0} and
// only viewport_height goes out.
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
          // Takes the one remaining alternative, FixedHorizontal. A new variant without a
          // viewport_width member fails to compile here, which points to the missing branch.
          return {m.viewport_width, 0.0F};
        }
      },
      static_cast<const ScalingMode::variant&>(mode));
}

// The inverse of fields_of: index 4 with {720, 0} gives FixedVertical{720}, and the second slot is
// ignored. Index 0 falls to the default, as would an index past 5.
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

// Reads in two steps: first the variant's identifier, which selects a row of VARIANTS, then the
// payload that row describes. An error in either step is returned before a mode is made.
class ScalingModeVisitor final : public platform::serial::ValueVisitor<ScalingMode> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum ScalingMode"; }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed variant(ScalingMode::VARIANT_NAMES, INDEX_EXPECTING);
    Result<platform::serial::VariantAccess*> access = data.variant_seed(variant);
    if (!access) return platform::serial::fail(std::move(access).error());
    // The seed's index is set while variant_seed runs, so it is read only after that call has
    // succeeded. The lookup has no bounds check and relies on the seed to give an index below 6.
    const VariantNames& names = VARIANTS[variant.index];
    if (names.count == 0) {
      // The unit variant is still read through its access, so a failure there is reported instead
      // of yielding WindowSize.
      if (Status unit = (*access)->unit_variant(); !unit) return unit;
      return done(ScalingMode::WindowSize{});
    }
    // Cut to count, so that a one-field variant does not offer the empty second name as a field.
    const std::span<const std::string_view> field_names(names.fields.data(), names.count);
    platform::serial::FloatFieldsVisitor fields(
        platform::serial::FloatFieldNames{field_names, names.expecting, names.length});
    if (Status read = (*access)->struct_variant(field_names, fields); !read) return read;
    // A read can succeed without storing a value; this turns that case into an error before the
    // optional is dereferenced.
    if (!fields.value)
      return platform::serial::fail(Error::custom("the reader gave no value for " + fields.expecting()));
    const auto& f = *fields.value;
    // Both slots are passed on whatever the variant; for a one-field variant mode_at does not use
    // the second.
    return done(mode_at(variant.index, Fields{f[0], f[1]}));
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
  // The literal 0 is right because the only row with a count of 0 is the first one, WindowSize.
  if (names.count == 0) return writer.write_unit_variant(kelvra_camera::projection::ENUM_NAME, 0, variant);
  auto out = writer.write_struct_variant(kelvra_camera::projection::ENUM_NAME, static_cast<u32>(index),
                                         variant, names.count);
  if (!out) return fail(std::move(out).error());
  const auto fields = kelvra_camera::projection::fields_of(value);
  for (usize i = 0; i < names.count; ++i) {
    // The first field that fails ends the write, and end() is then not called.
    if (Status s = (*out)->field(names.fields[i], fields[i]); !s) return s;
  }
  return (*out)->end();
}

// Passes the same enum name as write does, and the variant names in the order that the visitor's
// index refers to.
Result<kelvra_camera::projection::ScalingMode> Form<kelvra_camera::projection::ScalingMode>::read(
    Reader& reader) {
  kelvra_camera::projection::ScalingModeVisitor visitor;
  return read_with<kelvra_camera::projection::ScalingMode>(visitor, [&](Visitor& v) {
    return reader.read_enum(kelvra_camera::projection::ENUM_NAME,
                            kelvra_camera::projection::ScalingMode::VARIANT_NAMES, v);
  });
}

}  // namespace platform::serial
