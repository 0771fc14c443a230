// The reflection of the visibility range: the generated struct operations with its own hash,
// equality and debug text.

#include "kelvra_camera/visibility/range_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra_camera::visibility::range::range_reflect {

namespace {

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;

// The bit pattern a bound is hashed as: one pattern for every NaN and for both zeros, so values
// that compare alike by their bounds hash alike.
std::uint32_t range_bound_bits(float bound) {
  // NaN has many bit patterns, and -0.0f has the bits 0x80000000 although it equals 0.0f, so both
  // cases are settled before the cast. Without the zero test, 0.0f and -0.0f would hash apart.
  if (std::isnan(bound)) return 0x7FC0'0000u;
  if (bound == 0.0f) return 0;
  return std::bit_cast<std::uint32_t>(bound);
}

// Writes the start, two dots and the end. Each step runs only while the one before it succeeded,
// so the first failed write is what the caller gets back.
FmtResult debug_margin(const platform::base::Range<float>& margin, Formatter& f) {
  FmtResult r = kelvra_reflect::as_partial_reflect(margin.start).debug(f);
  if (r) r = f.write_str("..");
  if (r) r = kelvra_reflect::as_partial_reflect(margin.end).debug(f);
  return r;
}

// The type-specific part that VisibilityRangeOps hands to the shared struct operations.
struct VisibilityRangeOwn {
  static constexpr const ReflectTable& TABLE = VISIBILITY_RANGE_TABLE;
  static std::string_view debug_name() { return "VisibilityRange"; }
  // The type id, then the start and end of each margin; `use_aabb` is not fed.
  static kelvra_reflect::u64 hash(const VisibilityRange& value) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<VisibilityRange>());
    // The order of the bounds is part of the hash, so exchanging two different margins feeds
    // another sequence. Two ranges that differ only in `use_aabb` hash alike, so equal hashes do
    // not prove equal ranges.
    for (const float bound :
         {value.start_margin.start, value.start_margin.end, value.end_margin.start, value.end_margin.end}) {
      hasher.write_u64(range_bound_bits(bound));
    }
    return hasher.finish();
  }
};

struct VisibilityRangeOps : kelvra_reflect::OwnStructOps<VisibilityRange, VisibilityRangeOwn> {
  using Base = kelvra_reflect::OwnStructOps<VisibilityRange, VisibilityRangeOwn>;
  using Base::self;

  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    // The copy lives on the heap and is boxed with the table, which supplies the operations for
    // the untyped pointer. This path has no error result.
    return kelvra_reflect::ReflectBox(&TABLE, new VisibilityRange(self(p)));
  }
  // Each margin appears as one start..end value through debug_margin, not as a nested struct.
  static FmtResult debug(const void* p, Formatter& f) {
    const VisibilityRange& value = self(p);
    return f.debug_struct("VisibilityRange")
        .field_with("start_margin", [&](Formatter& g) { return debug_margin(value.start_margin, g); })
        .field_with("end_margin", [&](Formatter& g) { return debug_margin(value.end_margin, g); })
        .field_with("use_aabb",
                    [&](Formatter& g) { return kelvra_reflect::as_partial_reflect(value.use_aabb).debug(g); })
        .finish();
  }
};

// Starts empty without any start-up code; type_info passes it on as the place for this type's
// information.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> visibility_range_info_cell;

}  // namespace

// constinit demands a compile-time initializer, so the table is ready before any dynamic
// initialization runs. VisibilityRangeOwn::TABLE names this object before its definition, which
// works because only a reference is bound there.
constinit const ReflectTable VISIBILITY_RANGE_TABLE =
    kelvra_reflect::make_reflect_table<VisibilityRangeOps>();

}  // namespace kelvra_camera::visibility::range::range_reflect

namespace kelvra_reflect {

using kelvra_camera::visibility::range::VisibilityRange;
namespace range_reflect = kelvra_camera::visibility::range::range_reflect;

const TypeInfo& Typed<VisibilityRange>::type_info() {
  return declared_type_info<VisibilityRange>(range_reflect::visibility_range_info_cell);
}

// From a struct with all three fields, each converting exactly.
std::optional<VisibilityRange> FromReflect<VisibilityRange>::from_reflect(PartialReflectRef value) {
  return range_reflect::VisibilityRangeOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<VisibilityRange>::get_type_registration() {
  // Pointer access, conversion from reflected values and component access are attached here. No
  // default is attached, unlike for RenderLayers.
  TypeRegistration registration = TypeRegistration::of<VisibilityRange>();
  registration.insert(ReflectFromPtr::from_type<VisibilityRange>());
  registration.insert(ReflectFromReflect::from_type<VisibilityRange>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<VisibilityRange>());
  return registration;
}

void GetTypeRegistration<VisibilityRange>::register_type_dependencies(TypeRegistry& registry) {
  // One entry serves both margins, which share a type; bool stands for `use_aabb`.
  registry.register_type<platform::base::Range<f32>>();
  registry.register_type<bool>();
}

}  // namespace kelvra_reflect
