// The reflection of the opaque renderer method and its default: the enum operations, the tuple-struct
// operations under the short debug name, conversions that never stop on scene data, and the
// registrations.

#include "kelvra_pbr/material/opaque_renderer_method_reflect.hpp"

#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/log/log.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace kelvra_pbr::material::opaque_renderer_method_reflect {

namespace {

using kelvra_reflect::EnumForm;
using kelvra_reflect::PartialReflectRef;

constexpr std::string_view LOG_TARGET = "kelvra_pbr::material";

// Applies through `try_apply`; a refused source keeps the value and is reported, not fatal.
template <class Ops>
void apply_or_warn(void* p, PartialReflectRef source, std::string_view type_path) {
  // `Ops` supplies `try_apply`, so both operation structs below share this one way of handling a
  // refusal.
  if (auto applied = Ops::try_apply(p, source); !applied) {
    platform::log::warn(LOG_TARGET, "{} kept its value: {}", type_path, applied.error().message());
  }
}

// Compile-time description of the enum, from which the shared unit-enum helpers build its
// operations, type info, registration and lookup by name.
struct OpaqueRendererMethodDesc {
  using Type = OpaqueRendererMethod;
  static constexpr std::span<const std::string_view> NAMES{OpaqueRendererMethod::VARIANT_NAMES};
  // Only a reference, because the table is itself built from the operations that use this
  // description; its definition follows further down.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = OPAQUE_RENDERER_METHOD_TABLE;
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = true;
};

// The `apply` here hides the inherited one, and `make_reflect_table` is given this derived struct,
// so the table gets the warning version. `try_apply` still comes from the base and reports its
// error to the caller.
struct OpaqueRendererMethodOps : kelvra_reflect::UnitEnumOps<OpaqueRendererMethodDesc> {
  static void apply(void* p, PartialReflectRef source) {
    apply_or_warn<OpaqueRendererMethodOps>(p, source, "kelvra_pbr::material::OpaqueRendererMethod");
  }
};

// The struct passes itself to its base, which lets the base reach the functions and the table
// declared here.
struct DefaultOpaqueRendererMethodOps
    : kelvra_reflect::OwnTupleStructBase<DefaultOpaqueRendererMethod, DefaultOpaqueRendererMethodOps> {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = DEFAULT_OPAQUE_RENDERER_METHOD_TABLE;

  static void apply(void* p, PartialReflectRef source) {
    apply_or_warn<DefaultOpaqueRendererMethodOps>(p, source, "kelvra_pbr::material::DefaultOpaqueRendererMethod");
  }
  // None means that the value offers no reflected hash, so it cannot serve where one is required.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  // The name is given as a literal so that the output shows the short name and not the full type
  // path.
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(tuple_struct_ref(p), "DefaultOpaqueRendererMethod", f);
  }
};

}  // namespace

// `constinit` rules out dynamic initialization, so the cell is ready even when start-up
// registration in another translation unit asks for the type info first.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> default_opaque_renderer_method_info_cell;

// Both tables are constant-initialized too, so code running during start-up can refer to them in
// any order.
constinit const kelvra_reflect::ReflectTable OPAQUE_RENDERER_METHOD_TABLE =
    kelvra_reflect::make_reflect_table<OpaqueRendererMethodOps>();
constinit const kelvra_reflect::ReflectTable DEFAULT_OPAQUE_RENDERER_METHOD_TABLE =
    kelvra_reflect::make_reflect_table<DefaultOpaqueRendererMethodOps>();

const kelvra_reflect::TypeInfo& opaque_renderer_method_type_info() {
  return kelvra_reflect::unit_enum_type_info<OpaqueRendererMethodDesc>();
}

// None for a source that is no enum or names no variant of the method.
std::optional<OpaqueRendererMethod> opaque_renderer_method_from_reflect(PartialReflectRef value) {
  const std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  // The match goes by variant name and not by index, so another enum with a variant of the same
  // name converts as well.
  return kelvra_reflect::unit_enum_named<OpaqueRendererMethodDesc>(source->variant_name());
}

kelvra_reflect::TypeRegistration opaque_renderer_method_registration() {
  return kelvra_reflect::enum_registration<OpaqueRendererMethodDesc>();
}

}  // namespace kelvra_pbr::material::opaque_renderer_method_reflect

namespace kelvra_reflect {

using kelvra_pbr::material::DefaultOpaqueRendererMethod;
using kelvra_pbr::material::OpaqueRendererMethod;
namespace method_reflect = kelvra_pbr::material::opaque_renderer_method_reflect;

const TypeInfo& Typed<OpaqueRendererMethod>::type_info() { return method_reflect::opaque_renderer_method_type_info(); }
std::optional<OpaqueRendererMethod> FromReflect<OpaqueRendererMethod>::from_reflect(PartialReflectRef value) {
  return method_reflect::opaque_renderer_method_from_reflect(value);
}
TypeRegistration GetTypeRegistration<OpaqueRendererMethod>::get_type_registration() {
  return method_reflect::opaque_renderer_method_registration();
}
// A unit enum has no fields, hence no further types to register.
void GetTypeRegistration<OpaqueRendererMethod>::register_type_dependencies(TypeRegistry&) {}

const TypeInfo& Typed<DefaultOpaqueRendererMethod>::type_info() {
  // The cell keeps the type info, so later calls return the same object.
  return declared_type_info<DefaultOpaqueRendererMethod>(method_reflect::default_opaque_renderer_method_info_cell);
}
// None for a source that is no tuple struct; `Forward` for a missing or unconvertible field 0.
std::optional<DefaultOpaqueRendererMethod> FromReflect<DefaultOpaqueRendererMethod>::from_reflect(
    PartialReflectRef value) {
  const std::optional<TupleStructRef> source = as_tuple_struct(value);
  if (!source) return std::nullopt;
  // Starts from the default, so an incomplete source still yields a value. With field 0 naming an
  // unknown variant, the enum conversion returns none, the assignment is skipped and the default
  // stays.
  DefaultOpaqueRendererMethod out;
  if (auto method = field_from_reflect<OpaqueRendererMethod>(
          TypePath<DefaultOpaqueRendererMethod>::type_path(), "0", source->field(0))) {
    out.field0 = *method;
  }
  return out;
}
TypeRegistration GetTypeRegistration<DefaultOpaqueRendererMethod>::get_type_registration() {
  // Each insert adds one ability that code knowing only the registration can look up: reflecting
  // from a raw pointer, building from reflected data, handling the type as a resource, and
  // creating a default. Without its entry, that ability is not found for this type.
  TypeRegistration registration = TypeRegistration::of<DefaultOpaqueRendererMethod>();
  registration.insert(ReflectFromPtr::from_type<DefaultOpaqueRendererMethod>());
  registration.insert(ReflectFromReflect::from_type<DefaultOpaqueRendererMethod>());
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<DefaultOpaqueRendererMethod>());
  registration.insert(ReflectDefault::from_type<DefaultOpaqueRendererMethod>());
  return registration;
}
// Registers the type of field 0 along with the wrapper, so a registry that knows the wrapper can
// also resolve what it contains.
void GetTypeRegistration<DefaultOpaqueRendererMethod>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<OpaqueRendererMethod>();
}

}  // namespace kelvra_reflect
