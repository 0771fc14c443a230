// The reflection of FloatOrd: the tuple struct of one f32 with its own
// equality (a NaN equals a NaN), a hash that agrees with it, and its debug text.

#include "kelvra_math/reflect/float_ord.hpp"

#include "reflect/float_wrapper_ops.hpp"

#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_math::float_ord_reflect {

namespace {

struct FloatOrdOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = FLOAT_ORD_TABLE;
  static constexpr std::string_view NAME = "FloatOrd";
  // The type id, then the 32-bit pattern that stands for the value: every NaN
  // as the quiet NaN, both zeros as +0.0.
  static std::optional<kelvra_reflect::u64> hash(const FloatOrd& value) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<FloatOrd>());
    hasher.write_u64(value.hash_bits());
    return hasher.finish();
  }
};
using FloatOrdOps = float_wrapper_reflect::FloatWrapperOps<FloatOrd, FloatOrdOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> float_ord_type_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable FLOAT_ORD_TABLE =
    kelvra_reflect::make_reflect_table<FloatOrdOps>();

}  // namespace kelvra_math::float_ord_reflect

namespace kelvra_reflect {

using kelvra_math::FloatOrd;

const TypeInfo& Typed<FloatOrd>::type_info() {
  return kelvra_math::float_ord_reflect::float_ord_type_info_cell.get_or_init(
      [] { return declare_detail::build_type_info<FloatOrd>(); });
}

std::optional<FloatOrd> FromReflect<FloatOrd>::from_reflect(PartialReflectRef value) {
  return kelvra_math::float_ord_reflect::FloatOrdOps::from_reflect(value,
                                                                   [](float v) { return FloatOrd(v); });
}

TypeRegistration GetTypeRegistration<FloatOrd>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<FloatOrd>();
  registration.insert(ReflectFromPtr::from_type<FloatOrd>());
  registration.insert(ReflectFromReflect::from_type<FloatOrd>());
  return registration;
}

void GetTypeRegistration<FloatOrd>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect
