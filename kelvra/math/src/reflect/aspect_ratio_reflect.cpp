// The reflection of AspectRatio: the tuple struct of one f32, the ratio as
// stored (never checked here), with float equality, no hash and its debug text.

#include "kelvra_math/reflect/aspect_ratio.hpp"

#include "reflect/float_wrapper_ops.hpp"

#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

namespace kelvra_math::aspect_ratio_reflect {

namespace {

struct AspectRatioOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ASPECT_RATIO_TABLE;
  static constexpr std::string_view NAME = "AspectRatio";
  static std::optional<kelvra_reflect::u64> hash(const AspectRatio&) { return std::nullopt; }
};
using AspectRatioOps = float_wrapper_reflect::FloatWrapperOps<AspectRatio, AspectRatioOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> aspect_ratio_type_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable ASPECT_RATIO_TABLE =
    kelvra_reflect::make_reflect_table<AspectRatioOps>();

}  // namespace kelvra_math::aspect_ratio_reflect

namespace kelvra_reflect {

using kelvra_math::AspectRatio;

const TypeInfo& Typed<AspectRatio>::type_info() {
  return kelvra_math::aspect_ratio_reflect::aspect_ratio_type_info_cell.get_or_init(
      [] { return declare_detail::build_type_info<AspectRatio>(); });
}

// Any f32 is taken, a zero, infinite or NaN ratio included.
std::optional<AspectRatio> FromReflect<AspectRatio>::from_reflect(PartialReflectRef value) {
  return kelvra_math::aspect_ratio_reflect::AspectRatioOps::from_reflect(
      value, [](float ratio) { return kelvra_math::aspect_ratio_reflect::Access::unchecked(ratio); });
}

TypeRegistration GetTypeRegistration<AspectRatio>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AspectRatio>();
  registration.insert(ReflectFromPtr::from_type<AspectRatio>());
  registration.insert(ReflectFromReflect::from_type<AspectRatio>());
  return registration;
}

void GetTypeRegistration<AspectRatio>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect
