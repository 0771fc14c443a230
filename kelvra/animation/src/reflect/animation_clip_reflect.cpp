// The reflection of the clip: the generated struct operations over its two reflected fields, with
// the debug text under the full type path, its type information and registration.

#include "kelvra_animation/reflect/animation_clip.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>

namespace kelvra_animation::clip_reflect {

namespace {

using kelvra_reflect::ReflectTable;

struct ClipOwn {
  static constexpr const ReflectTable& TABLE = ANIMATION_CLIP_TABLE;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<AnimationClip>::type_path(); }
};
using ClipOps = kelvra_reflect::OwnStructOps<AnimationClip, ClipOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> clip_info_cell;

}  // namespace

constinit const ReflectTable ANIMATION_CLIP_TABLE = kelvra_reflect::make_reflect_table<ClipOps>();

}  // namespace kelvra_animation::clip_reflect

namespace kelvra_animation {

void register_animation_clip_reflection(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<AnimationClip>();
  registry.register_type<AnimationMaskGroups>();
}

}  // namespace kelvra_animation

namespace kelvra_reflect {

using kelvra_animation::AnimationClip;
namespace clip_reflect = kelvra_animation::clip_reflect;

const TypeInfo& Typed<AnimationClip>::type_info() {
  return declared_type_info<AnimationClip>(clip_reflect::clip_info_cell);
}
// Any struct: the default clip, with `events` and `duration` taken where they convert.
std::optional<AnimationClip> FromReflect<AnimationClip>::from_reflect(PartialReflectRef value) {
  return clip_reflect::ClipOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationClip>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AnimationClip>();
  registration.insert(ReflectFromPtr::from_type<AnimationClip>());
  registration.insert(ReflectFromReflect::from_type<AnimationClip>());
  registration.insert(ReflectDefault::from_type<AnimationClip>());
  return registration;
}
void GetTypeRegistration<AnimationClip>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_animation::AnimationEvents>();
  registry.register_type<f32>();
}

}  // namespace kelvra_reflect
