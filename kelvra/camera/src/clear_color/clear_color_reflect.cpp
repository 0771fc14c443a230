// The reflection and the text form of the clear colour types.

#include "kelvra_camera/clear_color/reflect.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvra_camera::clear_color::clear_color_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::TypeInfo;
using Form = kelvra_reflect::EnumForm;

// Takes the positional tuple-struct operations from the base and supplies its own hash answer and
// debug text. The using-declaration brings in self, which turns the untyped pointer back into a
// ClearColor.
struct ClearColorOps : kelvra_reflect::OwnTupleStructBase<ClearColor, ClearColorOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<ClearColor, ClearColorOps>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = CLEAR_COLOR_TABLE;

  // No hash is offered, whatever the colour; the pointer is not even read.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  // "ClearColor(Srgba(Srgba { red: ... }))".
  static FmtResult debug(const void* p, Formatter& f) {
    // Headed by the bare name instead of the type path. The colour is printed through its own
    // reflected debug, with the inner formatter passed on so that nested output follows the same
    // formatting.
    return f.debug_tuple("ClearColor")
        .field_with(
            [&](Formatter& inner) { return kelvra_reflect::as_partial_reflect(self(p).field0).debug(inner); })
        .finish();
  }
};

// A compile-time description from which VariantEnumOps makes the type info, the conversion and the
// table operations; it holds no state and is never instantiated here.
struct ClearColorConfigDesc {
  using Type = ClearColorConfig;
  static constexpr const ReflectTable& TABLE = CLEAR_COLOR_CONFIG_TABLE;
  // Listed in the same order as VARIANT_NAMES below, so that reflection and text form agree on
  // names and positions. Custom alone carries data, reached through the member pointer.
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::unit_variant<clear_color_config::Default>("Default"),
                 kelvra_reflect::tuple_variant("Custom", &clear_color_config::Custom::field0),
                 kelvra_reflect::unit_variant<clear_color_config::None>("None"));
  // Form is the alias for EnumForm declared above, not the platform::serial::Form template that is
  // specialised further down.
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Reflected;
  static constexpr Form DEBUG = Form::Reflected;
  static constexpr bool DEFAULT = true;
};
using ClearColorConfigOps = kelvra_reflect::VariantEnumOps<ClearColorConfigDesc>;

// ClearColorConfig has no cell here, because its type info comes from ClearColorConfigOps.
constinit kelvra_reflect::OnceCell<TypeInfo> clear_color_info_cell;

// ---- Text form ----

using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// The position in this list is the variant index. The writer looks names up by value.index(), and
// the visitor tests for 0 and 1, so a new order here would have to be matched in both and in the
// variant itself.
constexpr std::array<std::string_view, 3> VARIANT_NAMES = {"Default", "Custom", "None"};
// The 3 is spelled out and does not follow the size of VARIANT_NAMES; a new variant means changing
// it by hand.
constexpr std::string_view INDEX_EXPECTING = "variant index 0 <= i < 3";

// Reads the enum in two steps: first the identifier that says which variant follows, then that
// variant's content through the access object the first step returned.
class ConfigVisitor final : public platform::serial::ValueVisitor<ClearColorConfig> {
 public:
  [[nodiscard]] std::string expecting() const override { return "enum ClearColorConfig"; }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed seed(VARIANT_NAMES, INDEX_EXPECTING);
    // The seed receives the variant's index during this call, so seed.index means something only
    // once the call has succeeded.
    Result<platform::serial::VariantAccess*> access = data.variant_seed(seed);
    if (!access) return platform::serial::fail(std::move(access).error());
    // Index 1 is Custom, the variant with a payload. If the colour cannot be read, its error is
    // passed on and no value is set.
    if (seed.index == 1) {
      Result<kelvra_color::Color> color = (*access)->newtype_variant<kelvra_color::Color>();
      if (!color) return platform::serial::fail(std::move(color).error());
      return done(ClearColorConfig::Custom{*color});
    }
    // Default and None carry nothing, but their content still has to be taken as a unit, so that a
    // failure there is reported before a value is set.
    if (Status unit = (*access)->unit_variant(); !unit) return unit;
    if (seed.index == 0) return done(ClearColorConfig::Default{});
    // Whatever is neither 1 nor 0 ends up here as None, so a further variant would need its own
    // test above.
    return done(ClearColorConfig::None{});
  }
};

}  // namespace

// Defined after the operations it is built from, which refer back to it through their TABLE
// member.
constinit const ReflectTable CLEAR_COLOR_TABLE = kelvra_reflect::make_reflect_table<ClearColorOps>();
constinit const ReflectTable CLEAR_COLOR_CONFIG_TABLE =
    kelvra_reflect::make_reflect_table<ClearColorConfigOps>();

}  // namespace kelvra_camera::clear_color::clear_color_reflect

namespace platform::serial {

namespace clear_color = kelvra_camera::clear_color;

Status Form<clear_color::ClearColorConfig>::write(const clear_color::ClearColorConfig& value,
                                                  Writer& writer) {
  // One index picks the name and is written beside it: a Custom value gives index 1, the name
  // "Custom" and then the colour, while None gives index 2 and its name alone.
  const auto index = static_cast<u32>(value.index());
  const std::string_view name = clear_color::clear_color_reflect::VARIANT_NAMES[index];
  if (const auto* custom = std::get_if<clear_color::ClearColorConfig::Custom>(&value)) {
    return writer.write_newtype_variant("ClearColorConfig", index, name, Serialize::of(custom->field0));
  }
  return writer.write_unit_variant("ClearColorConfig", index, name);
}

Result<clear_color::ClearColorConfig> Form<clear_color::ClearColorConfig>::read(Reader& reader) {
  // The visitor lives on the stack for the length of the read. The reader sees it through the
  // Visitor interface, and read_with hands back the value the visitor stored with done().
  clear_color::clear_color_reflect::ConfigVisitor visitor;
  return read_with<clear_color::ClearColorConfig>(visitor, [&](Visitor& v) {
    return reader.read_enum("ClearColorConfig", clear_color::clear_color_reflect::VARIANT_NAMES, v);
  });
}

}  // namespace platform::serial

namespace kelvra_reflect {

namespace clear_color = kelvra_camera::clear_color;
namespace clear_color_reflect = kelvra_camera::clear_color::clear_color_reflect;

// ---- ClearColor ----

const TypeInfo& Typed<clear_color::ClearColor>::type_info() {
  return declared_type_info<clear_color::ClearColor>(clear_color_reflect::clear_color_info_cell);
}
// From a tuple struct: its field 0 when that converts to a colour, else the default grey.
std::optional<clear_color::ClearColor> FromReflect<clear_color::ClearColor>::from_reflect(
    PartialReflectRef value) {
  std::optional<TupleStructRef> from = as_tuple_struct(value);
  if (!from) return std::nullopt;
  // Starts from the default, so a missing or unconvertible field 0 is no failure: an empty tuple
  // struct still gives a ClearColor. A value of another kind has already returned empty above.
  clear_color::ClearColor out;
  if (std::optional<kelvra_color::Color> color = field_from_reflect<kelvra_color::Color>(
          TypePath<clear_color::ClearColor>::type_path(), "0", from->field(0))) {
    out.field0 = *color;
  }
  return out;
}
TypeRegistration GetTypeRegistration<clear_color::ClearColor>::get_type_registration() {
  // Registered as a resource and with a default, but without the serialize and deserialize entries
  // that ClearColorConfig has.
  TypeRegistration registration = TypeRegistration::of<clear_color::ClearColor>();
  registration.insert(ReflectFromPtr::from_type<clear_color::ClearColor>());
  registration.insert(ReflectFromReflect::from_type<clear_color::ClearColor>());
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<clear_color::ClearColor>());
  registration.insert(ReflectDefault::from_type<clear_color::ClearColor>());
  return registration;
}
void GetTypeRegistration<clear_color::ClearColor>::register_type_dependencies(TypeRegistry& registry) {
  // The type of field 0, which from_reflect looks for.
  registry.register_type<kelvra_color::Color>();
}

// ---- ClearColorConfig ----

const TypeInfo& Typed<clear_color::ClearColorConfig>::type_info() {
  return clear_color_reflect::ClearColorConfigOps::type_info();
}
std::optional<clear_color::ClearColorConfig> FromReflect<clear_color::ClearColorConfig>::from_reflect(
    PartialReflectRef value) {
  // Conversion follows the variants listed in ClearColorConfigDesc, so a variant added there needs
  // no change here.
  return clear_color_reflect::ClearColorConfigOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<clear_color::ClearColorConfig>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<clear_color::ClearColorConfig>();
  registration.insert(ReflectFromPtr::from_type<clear_color::ClearColorConfig>());
  registration.insert(ReflectFromReflect::from_type<clear_color::ClearColorConfig>());
  // The serialize and deserialize entries rest on the Form specialisation above, which provides
  // write and read for this type.
  registration.insert(ReflectSerialize::from_type<clear_color::ClearColorConfig>());
  registration.insert(ReflectDeserialize::from_type<clear_color::ClearColorConfig>());
  registration.insert(ReflectDefault::from_type<clear_color::ClearColorConfig>());
  return registration;
}
void GetTypeRegistration<clear_color::ClearColorConfig>::register_type_dependencies(TypeRegistry& registry) {
  // Needed for the payload of Custom; the other two variants hold no data.
  registry.register_type<kelvra_color::Color>();
}

}  // namespace kelvra_reflect
