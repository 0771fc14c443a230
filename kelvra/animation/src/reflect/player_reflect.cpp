// The reflection of the playback types: the enum operations of RepeatAnimation, the generated struct
// operations of ActiveAnimation and AnimationPlayer (debug text under the full type path), their type
// information and registrations.

#include "kelvra_animation/reflect/player.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <variant>

namespace kelvra_animation::player::player_reflect {

namespace {

using kelvra_reflect::ReflectTable;

template <class S>
struct PlaybackOwn {
  static constexpr const ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<S>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<S>::type_path(); }
};

template <class S>
using PlaybackOps = kelvra_reflect::OwnStructOps<S, PlaybackOwn<S>>;

struct RepeatAnimationDesc {
  using Type = RepeatAnimation;
  static constexpr const ReflectTable& TABLE = REPEAT_ANIMATION_TABLE;
  static constexpr auto VARIANTS =
      std::tuple(kelvra_reflect::unit_variant<repeat_animation::Never>("Never"),
                 kelvra_reflect::tuple_variant("Count", &repeat_animation::Count::n),
                 kelvra_reflect::unit_variant<repeat_animation::Forever>("Forever"));
  static constexpr kelvra_reflect::EnumForm HASH = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm EQUALITY = kelvra_reflect::EnumForm::Reflected;
  static constexpr kelvra_reflect::EnumForm DEBUG = kelvra_reflect::EnumForm::Reflected;
  static constexpr bool DEFAULT = true;
};

// The generic enum operations, but a "Count" source of the tuple kind applied onto a `Count` must
// hold the count: without field 0 it is refused (MissingEnumField "Count", ".0") as it is when the
// variant switches, instead of leaving the count as it was.
struct RepeatAnimationOps : kelvra_reflect::VariantEnumOps<RepeatAnimationDesc> {
  static kelvra_reflect::ApplyResult try_apply(void* p, kelvra_reflect::PartialReflectRef source) {
    const std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (from && std::holds_alternative<repeat_animation::Count>(alt(p)) && from->variant_name() == "Count" &&
        from->variant_type() == kelvra_reflect::VariantShape::Tuple && !from->field_at(0)) {
      return platform::base::Unexpected(kelvra_reflect::ApplyError::missing_enum_field("Count", ".0"));
    }
    return VariantEnumOps::try_apply(p, source);
  }
};

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> active_animation_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> animation_player_info_cell;

}  // namespace

constinit const ReflectTable REPEAT_ANIMATION_TABLE =
    kelvra_reflect::make_reflect_table<RepeatAnimationOps>();
constinit const ReflectTable ACTIVE_ANIMATION_TABLE =
    kelvra_reflect::make_reflect_table<PlaybackOps<ActiveAnimation>>();
constinit const ReflectTable ANIMATION_PLAYER_TABLE =
    kelvra_reflect::make_reflect_table<PlaybackOps<AnimationPlayer>>();

}  // namespace kelvra_animation::player::player_reflect

namespace kelvra_reflect {

using kelvra_animation::player::ActiveAnimation;
using kelvra_animation::player::ActiveAnimations;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::player::RepeatAnimation;
namespace player_reflect = kelvra_animation::player::player_reflect;

const TypeInfo& Typed<RepeatAnimation>::type_info() {
  return player_reflect::RepeatAnimationOps::type_info();
}

// By the variant name alone: "Count" needs field 0 as a u32; a name the enum lacks gives none, like
// any other value that does not convert.
std::optional<RepeatAnimation> FromReflect<RepeatAnimation>::from_reflect(PartialReflectRef value) {
  const std::optional<EnumRef> source = as_enum(value);
  if (!source || !player_reflect::RepeatAnimationOps::variant_named(source->variant_name()))
    return std::nullopt;
  return player_reflect::RepeatAnimationOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<RepeatAnimation>::get_type_registration() {
  return enum_registration<player_reflect::RepeatAnimationDesc>();
}
void GetTypeRegistration<RepeatAnimation>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<u32>();
}

const TypeInfo& Typed<ActiveAnimation>::type_info() {
  return declared_type_info<ActiveAnimation>(player_reflect::active_animation_info_cell);
}
// From any struct: the default, with each field of the same name that converts.
std::optional<ActiveAnimation> FromReflect<ActiveAnimation>::from_reflect(PartialReflectRef value) {
  return player_reflect::PlaybackOps<ActiveAnimation>::from_reflect(value);
}
TypeRegistration GetTypeRegistration<ActiveAnimation>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ActiveAnimation>();
  registration.insert(ReflectFromPtr::from_type<ActiveAnimation>());
  registration.insert(ReflectFromReflect::from_type<ActiveAnimation>());
  registration.insert(ReflectDefault::from_type<ActiveAnimation>());
  return registration;
}
void GetTypeRegistration<ActiveAnimation>::register_type_dependencies(TypeRegistry& registry) {
  registration_detail::register_distinct<f32, RepeatAnimation, std::optional<f32>, u32, bool>(registry);
}

const TypeInfo& Typed<AnimationPlayer>::type_info() {
  return declared_type_info<AnimationPlayer>(player_reflect::animation_player_info_cell);
}
// From any struct: an empty map unless "active_animations" converts as a whole.
std::optional<AnimationPlayer> FromReflect<AnimationPlayer>::from_reflect(PartialReflectRef value) {
  return player_reflect::PlaybackOps<AnimationPlayer>::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AnimationPlayer>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<AnimationPlayer>();
}
void GetTypeRegistration<AnimationPlayer>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<ActiveAnimations>();
}

}  // namespace kelvra_reflect
