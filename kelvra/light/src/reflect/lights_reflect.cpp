// The reflection of the light sources: their debug texts, their conversions from reflected values
// and their registrations.

#include "kelvra_light/reflect/lights.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/log/log.hpp>

#include <string_view>

namespace kelvra_light::lights_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;

// Writes a field through its own reflection (colours, handles, the cube-map layout).
template <class T>
auto reflected_text(const T& value) {
  // The closure holds a reference, not a copy, so it must be run while the field's owner is alive.
  // The debug methods below meet this by handing it straight to `field_with`.
  return [&value](kelvra_reflect::Formatter& inner) {
    return kelvra_reflect::as_partial_reflect(value).debug(inner);
  };
}

// The nine fields point and spot lights share, in their declared order.
template <class Light>
kelvra_reflect::DebugStruct& shared_light_fields(kelvra_reflect::DebugStruct& out, const Light& light) {
  // Returns the builder it was given, so a caller can add its own fields or finish right away.
  // `SpotLight` appends its two angles after these nine.
  return out.field_with("color", reflected_text(light.color))
      .field("intensity", light.intensity)
      .field("range", light.range)
      .field("radius", light.radius)
      .field("shadows_enabled", light.shadows_enabled)
      .field("affects_lightmapped_mesh_diffuse", light.affects_lightmapped_mesh_diffuse)
      .field("shadow_depth_bias", light.shadow_depth_bias)
      .field("shadow_normal_bias", light.shadow_normal_bias)
      .field("shadow_map_near_z", light.shadow_map_near_z);
}

// T from a struct's same-named fields: the generated rule (defaults for the types that have one,
// every field for the others), with a value naming an undeclared variant counting as a field that
// does not convert, said once (kelvra_reflect/kinds/declared_variants.hpp). The enums' own
// conversions stop the program on such a name, which only the text reader guards against; a value
// built in code reaches them unchecked.
template <class T>
std::optional<T> checked_from_reflect(PartialReflectRef value) {
  using Ops = kelvra_reflect::StructOps<T>;
  // The source may be a different type, such as a dynamic struct: it only has to reflect as a
  // struct, because fields are found by name.
  const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
  if (!source) return std::nullopt;
  // The dereference relies on T itself being reflected as a struct, which holds for the light
  // types converted below.
  const kelvra_reflect::StructInfo& info = *kelvra_reflect::Typed<T>::type_info().as_struct();
  // `from_fields` asks for each field by its index in T. The index selects both the name and the
  // declared type, so `Ops::NAMES` and the type info must list the fields in the same order. The
  // source's own order plays no part.
  return Ops::from_fields([&](kelvra_reflect::usize i) -> std::optional<PartialReflectRef> {
    // A field the source lacks is passed on as empty. `checked_field` also gets T's path and the
    // field's name and type, so its message can say which field was refused.
    return kelvra_reflect::checked_field(kelvra_reflect::TypePath<T>::type_path(), Ops::NAMES[i],
                                         info.field_at(i)->type_info(), source->field(Ops::NAMES[i]));
  });
}

}  // namespace

// This and the conversions below are the named entry points to `checked_from_reflect`, which stays
// private to this file. Each one only fixes the target type, so a change to the conversion rule
// belongs in the template.
std::optional<DirectionalLight> directional_light_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<DirectionalLight>(value);
}
std::optional<DirectionalLightShadowMap> directional_light_shadow_map_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<DirectionalLightShadowMap>(value);
}
// The texture types have no default, so one field that is missing or does not convert makes the
// whole result empty. The same holds for the point and spot textures below.
std::optional<DirectionalLightTexture> directional_light_texture_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<DirectionalLightTexture>(value);
}
std::optional<PointLight> point_light_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<PointLight>(value);
}
std::optional<PointLightShadowMap> point_light_shadow_map_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<PointLightShadowMap>(value);
}
std::optional<PointLightTexture> point_light_texture_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<PointLightTexture>(value);
}
std::optional<SpotLight> spot_light_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<SpotLight>(value);
}
std::optional<SpotLightTexture> spot_light_texture_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<SpotLightTexture>(value);
}
std::optional<AmbientLight> ambient_light_from_reflect(PartialReflectRef value) {
  return checked_from_reflect<AmbientLight>(value);
}

namespace {

// Whether a texture can be built from `value`; warns when it cannot.
template <class C>
bool texture_buildable(PartialReflectRef value) {
  // A trial conversion: the built texture is thrown away and only its existence counts. The test
  // therefore follows exactly the same rule as the real conversion.
  if (kelvra_reflect::FromReflect<C>::from_reflect(value)) return true;
  // The warning is logged under the component's own module path, or under the crate name when the
  // type has none, so it can be filtered with the rest of its module.
  platform::log::warn(
      kelvra_reflect::TypePath<C>::module_path().value_or("kelvra_light"),
      "Cannot insert a `{}` from a reflected value that lacks one of its fields or holds one that "
      "does not convert: the type has no default to fall back on; nothing is inserted",
      kelvra_reflect::TypePath<C>::type_path());
  return false;
}

// The component operations of a light texture. Building the value has no fallback (a texture has no
// default), so an insertion from a value that cannot build it is skipped with a warning instead of
// stopping; everything else is the generic table.
template <class C>
kelvra_ecs::reflect::ReflectComponent texture_component() {
  using kelvra_ecs::EntityWorldMut;
  using kelvra_reflect::TypeRegistry;
  namespace detail = kelvra_ecs::reflect::component_detail;
  // Starts from the generic table and replaces two of its operations, the ones that may have to
  // build a texture from nothing. The others keep their generic behaviour.
  kelvra_ecs::reflect::ReflectComponent table = kelvra_ecs::reflect::ReflectComponent::from_type<C>();
  // The replacements capture nothing: the component type is fixed by the template, and everything
  // else arrives as an argument.
  table.insert_fn = [](EntityWorldMut& entity, PartialReflectRef value,
                       const TypeRegistry& registry) -> kelvra_ecs::reflect::ValueResult {
    // Returns before the generic insertion is reached, so the entity keeps whatever it had;
    // `texture_buildable` has already logged the reason.
    if (!texture_buildable<C>(value)) return {};
    return detail::insert(detail::FACTS<C>, entity, value, registry);
  };
  // A value holding only `tiled` can patch a `DirectionalLightTexture` that is already on the
  // entity, but it cannot create one because `image` is missing. The despawned check comes first,
  // so presence is never asked of a despawned entity; that case goes straight to the generic
  // function.
  table.apply_or_insert_mapped_fn = [](EntityWorldMut& entity, PartialReflectRef value,
                                       const TypeRegistry& registry, kelvra_ecs::EntityMapper& mapper,
                                       kelvra_ecs::RelationshipHookMode mode) -> kelvra_ecs::reflect::ValueResult {
    // A present texture is patched in place; only a new one must be built.
    if (!entity.is_despawned() && !entity.contains<C>() && !texture_buildable<C>(value)) return {};
    return detail::apply_or_insert_mapped(detail::FACTS<C>, entity, value, registry, mapper, mode);
  };
  return table;
}

// The registration of a light texture: the guarded table from `texture_component` stands in for
// the generic component operations, and no default is inserted because the type has none.
// Registering a texture with the default-component helper would lose both.
template <class C>
kelvra_reflect::TypeRegistration texture_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<C>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<C>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<C>());
  registration.insert(texture_component<C>());
  return registration;
}

// The registration of a shadow map setting. It carries resource operations in place of component
// ones, so reflection can reach the type as a resource but not insert it on an entity.
template <class R>
kelvra_reflect::TypeRegistration resource_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<R>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<R>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<R>());
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<R>());
  registration.insert(kelvra_reflect::ReflectDefault::from_type<R>());
  return registration;
}

}  // namespace

}  // namespace kelvra_light::lights_reflect

namespace kelvra_light::directional_light {

// Only the colour goes through its own reflection; the numbers and flags are formatted directly.
// The light's two depth biases come last, in the order they are chained here.
kelvra_reflect::FmtResult DirectionalLight::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("DirectionalLight")
      .field_with("color", lights_reflect::reflected_text(color))
      .field("illuminance", illuminance)
      .field("shadows_enabled", shadows_enabled)
      .field("affects_lightmapped_mesh_diffuse", affects_lightmapped_mesh_diffuse)
      .field("shadow_depth_bias", shadow_depth_bias)
      .field("shadow_normal_bias", shadow_normal_bias)
      .finish();
}

kelvra_reflect::FmtResult DirectionalLightShadowMap::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("DirectionalLightShadowMap").field("size", size).finish();
}

// `reflected_text` sits in an unnamed namespace inside `lights_reflect`, which is why the light
// types can still name it from their own namespaces within the same source file.
kelvra_reflect::FmtResult DirectionalLightTexture::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("DirectionalLightTexture")
      .field_with("image", lights_reflect::reflected_text(image))
      .field("tiled", tiled)
      .finish();
}

}  // namespace kelvra_light::directional_light

namespace kelvra_light::point_light {

kelvra_reflect::FmtResult PointLight::debug(kelvra_reflect::Formatter& f) const {
  // The builder needs a name here because `shared_light_fields` takes it by reference and hands
  // the same object back; a temporary would not bind.
  kelvra_reflect::DebugStruct out = f.debug_struct("PointLight");
  return lights_reflect::shared_light_fields(out, *this).finish();
}

kelvra_reflect::FmtResult PointLightShadowMap::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("PointLightShadowMap").field("size", size).finish();
}

// Both fields are written through their own reflection, so their text follows whatever debug form
// the handle and the layout types define.
kelvra_reflect::FmtResult PointLightTexture::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("PointLightTexture")
      .field_with("image", lights_reflect::reflected_text(image))
      .field_with("cubemap_layout", lights_reflect::reflected_text(cubemap_layout))
      .finish();
}

}  // namespace kelvra_light::point_light

namespace kelvra_light::spot_light {

kelvra_reflect::FmtResult SpotLight::debug(kelvra_reflect::Formatter& f) const {
  kelvra_reflect::DebugStruct out = f.debug_struct("SpotLight");
  // The outer angle is written before the inner one, after the nine fields shared with
  // `PointLight`. A field added to the shared helper shows up in both lights' texts.
  return lights_reflect::shared_light_fields(out, *this)
      .field("outer_angle", outer_angle)
      .field("inner_angle", inner_angle)
      .finish();
}

kelvra_reflect::FmtResult SpotLightTexture::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("SpotLightTexture")
      .field_with("image", lights_reflect::reflected_text(image))
      .finish();
}

}  // namespace kelvra_light::spot_light

namespace kelvra_light::ambient_light {

// Serves `AmbientLight` in both of its roles, as a resource and as a component, since the text
// depends only on the value.
kelvra_reflect::FmtResult AmbientLight::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("AmbientLight")
      .field_with("color", lights_reflect::reflected_text(color))
      .field("brightness", brightness)
      .field("affects_lightmapped_meshes", affects_lightmapped_meshes)
      .finish();
}

}  // namespace kelvra_light::ambient_light

namespace kelvra_reflect {

using kelvra_light::AmbientLight;
using kelvra_light::DirectionalLight;
using kelvra_light::DirectionalLightShadowMap;
using kelvra_light::DirectionalLightTexture;
using kelvra_light::PointLight;
using kelvra_light::PointLightShadowMap;
using kelvra_light::PointLightTexture;
using kelvra_light::SpotLight;
using kelvra_light::SpotLightTexture;

// The directional, point and spot lights have defaults and use the general component registration.
// Their textures and shadow maps take the two local helpers instead, so the kind of a new type
// decides which helper it needs.
TypeRegistration GetTypeRegistration<DirectionalLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<DirectionalLight>();
}
// Registered as a resource, like `PointLightShadowMap` below: the map size is one setting for the
// whole world and not a property of a single light.
TypeRegistration GetTypeRegistration<DirectionalLightShadowMap>::get_type_registration() {
  return kelvra_light::lights_reflect::resource_registration<DirectionalLightShadowMap>();
}
// Goes through `texture_registration`, so inserting from an incomplete reflected value logs a
// warning and leaves the entity as it was.
TypeRegistration GetTypeRegistration<DirectionalLightTexture>::get_type_registration() {
  return kelvra_light::lights_reflect::texture_registration<DirectionalLightTexture>();
}
TypeRegistration GetTypeRegistration<PointLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<PointLight>();
}
TypeRegistration GetTypeRegistration<PointLightShadowMap>::get_type_registration() {
  return kelvra_light::lights_reflect::resource_registration<PointLightShadowMap>();
}
TypeRegistration GetTypeRegistration<PointLightTexture>::get_type_registration() {
  return kelvra_light::lights_reflect::texture_registration<PointLightTexture>();
}
TypeRegistration GetTypeRegistration<SpotLight>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<SpotLight>();
}
TypeRegistration GetTypeRegistration<SpotLightTexture>::get_type_registration() {
  return kelvra_light::lights_reflect::texture_registration<SpotLightTexture>();
}

// Both a resource (the scene's ambient light) and a camera's component.
TypeRegistration GetTypeRegistration<AmbientLight>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<AmbientLight>();
  registration.insert(ReflectFromPtr::from_type<AmbientLight>());
  registration.insert(ReflectFromReflect::from_type<AmbientLight>());
  // The resource and component operations are separate entries of one registration, which neither
  // shared helper provides; that is why this list is written out in full.
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<AmbientLight>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<AmbientLight>());
  registration.insert(ReflectDefault::from_type<AmbientLight>());
  return registration;
}

}  // namespace kelvra_reflect
