// The reflection of the four prepass markers: the generated struct operations over the tables the
// header names, and the clone functions of the three markers that copy on entity clone.

#include "kelvra_core_pipeline/prepass/markers_reflect.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_core_pipeline::prepass {

// Together with the next two definitions, this selects cloning through the marker's own type. The
// template argument must be the enclosing marker, since the three bodies differ in nothing else
// and a mismatch would still have the same return type.
kelvra_ecs::ComponentCloneBehavior DepthPrepass::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<DepthPrepass>();
}
kelvra_ecs::ComponentCloneBehavior NormalPrepass::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<NormalPrepass>();
}
kelvra_ecs::ComponentCloneBehavior MotionVectorPrepass::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<MotionVectorPrepass>();
}

namespace markers_reflect {

using kelvra_reflect::ReflectTable;

// Debug text: the full type path alone; no hash.
template <class Marker, const ReflectTable& Table>
struct MarkerOwn {
  // The table comes in as a reference template parameter, so it is bound by address. That allows
  // the Ops aliases below to name tables that are defined only after them, out of those same
  // aliases.
  static constexpr const ReflectTable& TABLE = Table;
  // Asks TypePath at each call rather than keeping a literal, so the debug text follows the type
  // path if that changes.
  static std::string_view debug_name() { return kelvra_reflect::TypePath<Marker>::type_path(); }
};

// Marker and table are given as a pair, and nothing here checks that they belong together: each
// alias below has to name the table that is later built from that same alias.
template <class Marker, const ReflectTable& Table>
using MarkerOps = kelvra_reflect::OwnStructOps<Marker, MarkerOwn<Marker, Table>>;

using DepthPrepassOps = MarkerOps<DepthPrepass, DEPTH_PREPASS_TABLE>;
using NormalPrepassOps = MarkerOps<NormalPrepass, NORMAL_PREPASS_TABLE>;
using MotionVectorPrepassOps = MarkerOps<MotionVectorPrepass, MOTION_VECTOR_PREPASS_TABLE>;
using DeferredPrepassOps = MarkerOps<DeferredPrepass, DEFERRED_PREPASS_TABLE>;

// One cell for each marker. They all have the same type, so the compiler would accept one cell for
// two markers, and both would then share a single type info. Constant initialization makes them
// usable from the initializers of other static objects.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> depth_prepass_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> normal_prepass_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> motion_vector_prepass_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> deferred_prepass_info_cell;

// Each table is generated from the operations that refer back to it. constinit makes the build
// fail if one cannot be computed at compile time.
constinit const ReflectTable DEPTH_PREPASS_TABLE = kelvra_reflect::make_reflect_table<DepthPrepassOps>();
constinit const ReflectTable NORMAL_PREPASS_TABLE = kelvra_reflect::make_reflect_table<NormalPrepassOps>();
constinit const ReflectTable MOTION_VECTOR_PREPASS_TABLE =
    kelvra_reflect::make_reflect_table<MotionVectorPrepassOps>();
constinit const ReflectTable DEFERRED_PREPASS_TABLE =
    kelvra_reflect::make_reflect_table<DeferredPrepassOps>();

}  // namespace markers_reflect

}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_reflect {

namespace markers_reflect = kelvra_core_pipeline::prepass::markers_reflect;

// Defines the reflection members of one marker. It must be expanded inside kelvra_reflect, because
// the specializations are named without qualification. OPS has to be an alias: the preprocessor
// would split a spelled-out MarkerOps with two template arguments at its comma. The dependency
// function is empty, so a marker pulls no further types into the registry. The last definition
// ends in a brace, which is why the uses carry no semicolon.
#define KELVRA_CORE_PIPELINE_MARKER_REFLECTION(TYPE, OPS, CELL)                       \
  const TypeInfo& Typed<TYPE>::type_info() { return declared_type_info<TYPE>(CELL); } \
  std::optional<TYPE> FromReflect<TYPE>::from_reflect(PartialReflectRef value) {      \
    return OPS::from_reflect(value);                                                  \
  }                                                                                   \
  TypeRegistration GetTypeRegistration<TYPE>::get_type_registration() {               \
    return kelvra_ecs::reflect::default_component_registration<TYPE>();               \
  }                                                                                   \
  void GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry&) {}

// The three arguments of each use must speak of the same marker; a wrong cell would still compile,
// as the cells share one type.
KELVRA_CORE_PIPELINE_MARKER_REFLECTION(kelvra_core_pipeline::prepass::DepthPrepass,
                                       markers_reflect::DepthPrepassOps,
                                       markers_reflect::depth_prepass_info_cell)
KELVRA_CORE_PIPELINE_MARKER_REFLECTION(kelvra_core_pipeline::prepass::NormalPrepass,
                                       markers_reflect::NormalPrepassOps,
                                       markers_reflect::normal_prepass_info_cell)
KELVRA_CORE_PIPELINE_MARKER_REFLECTION(kelvra_core_pipeline::prepass::MotionVectorPrepass,
                                       markers_reflect::MotionVectorPrepassOps,
                                       markers_reflect::motion_vector_prepass_info_cell)
KELVRA_CORE_PIPELINE_MARKER_REFLECTION(kelvra_core_pipeline::prepass::DeferredPrepass,
                                       markers_reflect::DeferredPrepassOps,
                                       markers_reflect::deferred_prepass_info_cell)

#undef KELVRA_CORE_PIPELINE_MARKER_REFLECTION

}  // namespace kelvra_reflect
