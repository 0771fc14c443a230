// The written and read form of the ten color records and of `Color`. Every record is four f32 in
// declaration order, so one reader and one writer over the four floats serve all of them; what
// differs from record to record is only the names.

#include "kelvra_color/serial.hpp"

#include <platform/serial/float_fields.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_color {

namespace {

using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;
using platform::serial::usize;
using platform::serial::Writer;

using Floats = std::array<float, 4>;

// The names one record is written and read under.
struct RecordNames {
  std::string_view name;                   // "Srgba": the struct's name
  std::array<std::string_view, 4> fields;  // in declaration order
  std::string_view expecting;              // "struct Srgba"
  std::string_view length;                 // "struct Srgba with 4 elements"
};

// In Color's variant order, so that a record's names sit at its variant index.
constexpr std::array<RecordNames, Color::VARIANT_COUNT> RECORD_NAMES{{
    {"Srgba", {"red", "green", "blue", "alpha"}, "struct Srgba", "struct Srgba with 4 elements"},
    {"LinearRgba",
     {"red", "green", "blue", "alpha"},
     "struct LinearRgba",
     "struct LinearRgba with 4 elements"},
    {"Hsla", {"hue", "saturation", "lightness", "alpha"}, "struct Hsla", "struct Hsla with 4 elements"},
    {"Hsva", {"hue", "saturation", "value", "alpha"}, "struct Hsva", "struct Hsva with 4 elements"},
    {"Hwba", {"hue", "whiteness", "blackness", "alpha"}, "struct Hwba", "struct Hwba with 4 elements"},
    {"Laba", {"lightness", "a", "b", "alpha"}, "struct Laba", "struct Laba with 4 elements"},
    {"Lcha", {"lightness", "chroma", "hue", "alpha"}, "struct Lcha", "struct Lcha with 4 elements"},
    {"Oklaba", {"lightness", "a", "b", "alpha"}, "struct Oklaba", "struct Oklaba with 4 elements"},
    {"Oklcha", {"lightness", "chroma", "hue", "alpha"}, "struct Oklcha", "struct Oklcha with 4 elements"},
    {"Xyza", {"x", "y", "z", "alpha"}, "struct Xyza", "struct Xyza with 4 elements"},
}};

template <class R, usize I = 0>
constexpr usize record_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Color::Variant>, R>) {
    return I;
  } else {
    return record_index<R, I + 1>();
  }
}

template <class R>
constexpr Floats floats_of(const R& record) {
  // The size check stops a record that gains or loses a field. It can't see two fields changing
  // places: names are paired with floats by position alone, so a reordered record needs its row in
  // RECORD_NAMES reordered too.
  static_assert(sizeof(R) == sizeof(Floats) && std::is_trivially_copyable_v<R>);
  return std::bit_cast<Floats>(record);
}

// The inverse of floats_of. The bits are taken as they are, so an out-of-range hue or a NaN
// reaches the record unchanged.
template <class R>
constexpr R record_of(const Floats& floats) {
  return std::bit_cast<R>(floats);
}

// The floats come back in the order of names.fields, whatever record they are for. That lets
// callers turn them into a record by position.
Result<Floats> read_record(const RecordNames& names, Reader& reader) {
  platform::serial::FloatFieldsVisitor visitor(
      platform::serial::FloatFieldNames{names.fields, names.expecting, names.length});
  return platform::serial::read_with<Floats>(
      visitor, [&](platform::serial::Visitor& v) { return reader.read_struct(names.name, names.fields, v); });
}

// The first failure of the writer ends the write: no later field, no end of the struct.
Status write_record(const RecordNames& names, const Floats& floats, Writer& writer) {
  // The field count is announced before any field, so it has to agree with the loop below and with
  // the four names in a row.
  auto out = writer.write_struct(names.name, 4);
  if (!out) return platform::serial::fail(std::move(out).error());
  for (usize i = 0; i < 4; ++i) {
    if (Status s = (*out)->field(names.fields[i], floats[i]); !s) return s;
  }
  return (*out)->end();
}

// The type alone picks the row. Srgba and LinearRgba have the same four field names, so only the
// struct name tells their written forms apart.
template <class R>
Status write_as(const R& record, Writer& writer) {
  return write_record(RECORD_NAMES[record_index<R>()], floats_of(record), writer);
}

template <class R>
Result<R> read_as(Reader& reader) {
  Result<Floats> floats = read_record(RECORD_NAMES[record_index<R>()], reader);
  // Result<Floats> and Result<R> are different types, so the error is moved out and wrapped again.
  if (!floats) return platform::serial::fail(std::move(floats).error());
  return record_of<R>(*floats);
}

// ---- Color ----

constexpr std::string_view COLOR_INDEX_EXPECTING = "variant index 0 <= i < 10";

// The payload of the variant at `index`: that variant's record.
class ColorPayloadSeed final : public platform::serial::Seed {
 public:
  // The index is used to subscript RECORD_NAMES without a check, so it must be below
  // Color::VARIANT_COUNT.
  explicit ColorPayloadSeed(usize index) : index_(index) {}
  Color color;
  Status read(Reader& reader) override {
    Result<Floats> floats = read_record(RECORD_NAMES[index_], reader);
    if (!floats) return platform::serial::fail(std::move(floats).error());
    // Assigned only once all four floats have been read; after a failure `color` still has its
    // default value.
    color = color_at(index_, *floats);
    return {};
  }

 private:
  // Turns an index known at run time into a record type known at compile time.
  static Color color_at(usize index, const Floats& floats) {
    Color out;
    // The fold over || tries I = 0, 1, 2 and so on, and stops at the first match because the comma
    // expression yields true. Index 2 skips two alternatives and builds a Color from an Hsla. An
    // index that matches nothing would leave `out` as the default Color.
    [&]<usize... I>(std::index_sequence<I...>) {
      (void)((I == index
                  ? (out = Color(record_of<std::variant_alternative_t<I, Color::Variant>>(floats)), true)
                  : false) ||
             ...);
    }
    (std::make_index_sequence<Color::VARIANT_COUNT>{});
    return out;
  }

  usize index_;
};

class ColorEnumVisitor final : public platform::serial::ValueVisitor<Color> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum Color"; }
  // Reads in two steps whose order matters: the variant's identifier first, then its payload,
  // because the index found in the first step decides which field names the second accepts.
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed variant(Color::VARIANT_NAMES, COLOR_INDEX_EXPECTING);
    Result<platform::serial::VariantAccess*> access = data.variant_seed(variant);
    if (!access) return platform::serial::fail(std::move(access).error());
    // variant.index is read only after variant_seed has succeeded.
    ColorPayloadSeed payload(variant.index);
    if (Status read = (*access)->newtype_variant_seed(payload); !read) return read;
    return done(payload.color);
  }
};

}  // namespace

}  // namespace kelvra_color

namespace platform::serial {

// Defines write and read for one record type by forwarding to the shared templates. The row of
// names is found from the type, so the order of the uses below has no effect.
#define KELVRA_COLOR_DEFINE_FORM(TYPE)                                                      \
  Status Form<kelvra_color::TYPE>::write(const kelvra_color::TYPE& value, Writer& writer) { \
    return kelvra_color::write_as(value, writer);                                           \
  }                                                                                         \
  Result<kelvra_color::TYPE> Form<kelvra_color::TYPE>::read(Reader& reader) {               \
    return kelvra_color::read_as<kelvra_color::TYPE>(reader);                               \
  }

KELVRA_COLOR_DEFINE_FORM(Srgba)
KELVRA_COLOR_DEFINE_FORM(LinearRgba)
KELVRA_COLOR_DEFINE_FORM(Hsla)
KELVRA_COLOR_DEFINE_FORM(Hsva)
KELVRA_COLOR_DEFINE_FORM(Hwba)
KELVRA_COLOR_DEFINE_FORM(Laba)
KELVRA_COLOR_DEFINE_FORM(Lcha)
KELVRA_COLOR_DEFINE_FORM(Oklaba)
KELVRA_COLOR_DEFINE_FORM(Oklcha)
KELVRA_COLOR_DEFINE_FORM(Xyza)

#undef KELVRA_COLOR_DEFINE_FORM

Status Form<kelvra_color::Color>::write(const kelvra_color::Color& value, Writer& writer) {
  // The writer gets the index as well as the name, so moving an alternative within Color::Variant
  // changes what is handed to it.
  const auto index = static_cast<u32>(value.variant_index());
  return value.visit([&](const auto& record) {
    return writer.write_newtype_variant("Color", index, value.variant_name(), Serialize::of(record));
  });
}

Result<kelvra_color::Color> Form<kelvra_color::Color>::read(Reader& reader) {
  kelvra_color::ColorEnumVisitor visitor;
  return read_with<kelvra_color::Color>(
      visitor, [&](Visitor& v) { return reader.read_enum("Color", kelvra_color::Color::VARIANT_NAMES, v); });
}

}  // namespace platform::serial
