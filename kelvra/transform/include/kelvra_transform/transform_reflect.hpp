#pragma once

// Reflection of the transform components. Apart from the components' headers
// so that code that only moves entities does not compile the reflection
// machinery.
//
// - `Transform` reflects as a struct of `translation`, `rotation` and `scale`,
//   `TransformTreeChanged` as a struct without fields and `GlobalTransform` as
//   a tuple struct of its one affine value, under
//   "kelvra_transform::components::transform::..." and
//   "kelvra_transform::components::global_transform::GlobalTransform".
// - Each is built from any value of its kind, starting from its default (a
//   vector field converts component by component, a missing component being
//   zero); equal by reflection only to a value of its own type; printed in its
//   own debug form ("Transform { ... }", "GlobalTransform(...)",
//   "TransformTreeChanged").
// - Each has a start-up registration node; TransformPlugin registers nothing.

#include "kelvra_transform/global_transform.hpp"
#include "kelvra_transform/transform.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include "kelvra_ecs/reflect/component.hpp"

namespace kelvra_transform::components::transform {

inline constexpr kelvra_reflect::Traits COMPONENT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone |
    kelvra_reflect::Traits::Debug;

KELVRA_REFLECT_STRUCT(Transform, KELVRA_NAMED_PATH("kelvra_transform::components::transform", "Transform"),
                      COMPONENT_TRAITS, field("translation", &Transform::translation),
                      field("rotation", &Transform::rotation), field("scale", &Transform::scale))

KELVRA_REFLECT_STRUCT(TransformTreeChanged,
                      KELVRA_NAMED_PATH("kelvra_transform::components::transform", "TransformTreeChanged"),
                      COMPONENT_TRAITS)

}  // namespace kelvra_transform::components::transform

namespace kelvra_transform::components::global_transform {

struct GlobalTransformReflection {
  static constexpr auto declaration() {
    using namespace kelvra_reflect::declaration_names;
    return kelvra_reflect::make_declaration<GlobalTransform>(
        kelvra_reflect::Shape::TupleStruct,
        KELVRA_NAMED_PATH("kelvra_transform::components::global_transform", "GlobalTransform"),
        transform::COMPONENT_TRAITS, field(&GlobalTransform::affine_));
  }
};

constexpr auto kelvra_reflect_declaration(kelvra_reflect::DeclTag<GlobalTransform>) {
  return GlobalTransformReflection::declaration();
}

}  // namespace kelvra_transform::components::global_transform

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_transform::Transform>
    : DeclaredRegistration<kelvra_transform::Transform> {
  static TypeRegistration get_type_registration() {
    return kelvra_ecs::reflect::default_component_registration<kelvra_transform::Transform>();
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_transform::GlobalTransform>
    : DeclaredRegistration<kelvra_transform::GlobalTransform> {
  static TypeRegistration get_type_registration() {
    return kelvra_ecs::reflect::default_component_registration<kelvra_transform::GlobalTransform>();
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_transform::TransformTreeChanged>
    : DeclaredRegistration<kelvra_transform::TransformTreeChanged> {
  static TypeRegistration get_type_registration() {
    return kelvra_ecs::reflect::default_component_registration<kelvra_transform::TransformTreeChanged>();
  }
};
