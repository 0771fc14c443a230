#pragma once

// Reflection of the cluster types, module "kelvra_light::cluster" (short path and ident: the type
// name). `Clusters`, `VisibleClusterableObjects` and `ClusterVisibilityClass` are not reflected.
//
// - `ClusterFarZMode`: the enum of the unit variant "MaxClusterableObjectRange" and the tuple
//   variant "Constant" (one f32). Generic enum equality, hash (none for `Constant`) and debug text.
// - `ClusterZConfig`: the struct of "first_slice_depth" (f32) and "far_z_mode". Built from any
//   struct starting from the default: a missing or unconvertible field keeps its default. Generic
//   struct equality and debug text (headed by the type path); no hash.
// - `ClusterConfig`: the enum of the unit variants "None", "Single" and the struct variants "XYZ"
//   ("dimensions", "z_config", "dynamic_resizing") and "FixedZ" ("total", "z_slices",
//   "z_config", "dynamic_resizing"). Generic enum equality and hash (only the unit variants hash);
//   its own debug text, in which `z_config` reads as "ClusterZConfig { .. }".
// - `ClusteredDecal`: the struct of "image" (`Handle<Image>`) and "tag" (u32), built only when
//   both fields convert. Generic struct equality, no hash, its own debug text.
//
// Both enums apply the same variant field by field in place. Switching variants converts each field
// of the new variant with its type's from_reflect (so a partial `z_config` struct takes the
// defaults): a missing field is `MissingEnumField` (".0" for the field of "Constant"), one that does
// not convert `MismatchedTypes` to the field's type, an unknown name `UnknownVariant`; on failure
// the value is unchanged. from_reflect of either enum needs every field of the named variant and
// gives nothing for a name the enum lacks.
//
// Registrations: `ClusterConfig`: pointer views, conversion, component, default, then `UVec3`,
// `ClusterZConfig`, bool, u32; `ClusterZConfig`: pointer views, conversion, default, then f32,
// `ClusterFarZMode`; `ClusterFarZMode`: pointer views, conversion, then f32; `ClusteredDecal`:
// pointer views, conversion, component, then `Handle<Image>`, u32. Each has a start-up node.

#include "kelvra_light/cluster/components.hpp"
#include "kelvra_light/cluster/config.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>

namespace kelvra_light::cluster {

KELVRA_REFLECT_ENUM(ClusterFarZMode, KELVRA_NAMED_PATH("kelvra_light::cluster", "ClusterFarZMode"),
                    Traits::Clone,
                    unit_variant<cluster_far_z_mode::MaxClusterableObjectRange>("MaxClusterableObjectRange"),
                    tuple_variant("Constant", &cluster_far_z_mode::Constant::field0))

std::optional<ClusterFarZMode> cluster_far_z_mode_from_reflect(kelvra_reflect::PartialReflectRef value);

}  // namespace kelvra_light::cluster

template <>
kelvra_reflect::ApplyResult kelvra_reflect::EnumOps<kelvra_light::cluster::ClusterFarZMode>::try_apply(
    void* p, PartialReflectRef source);

template <>
struct kelvra_reflect::FromReflect<kelvra_light::cluster::ClusterFarZMode> {
  static std::optional<kelvra_light::cluster::ClusterFarZMode> from_reflect(PartialReflectRef value) {
    return kelvra_light::cluster::cluster_far_z_mode_from_reflect(value);
  }
};

namespace kelvra_light::cluster {

KELVRA_REFLECT_STRUCT(ClusterZConfig, KELVRA_NAMED_PATH("kelvra_light::cluster", "ClusterZConfig"),
                      Traits::Default | Traits::Clone,
                      field("first_slice_depth", &ClusterZConfig::first_slice_depth),
                      field("far_z_mode", &ClusterZConfig::far_z_mode))

KELVRA_REFLECT_ENUM(ClusterConfig, KELVRA_NAMED_PATH("kelvra_light::cluster", "ClusterConfig"),
                    Traits::Default | Traits::Clone | Traits::Debug,
                    unit_variant<cluster_config::None>("None"),
                    unit_variant<cluster_config::Single>("Single"),
                    struct_variant("XYZ", field("dimensions", &cluster_config::XYZ::dimensions),
                                   field("z_config", &cluster_config::XYZ::z_config),
                                   field("dynamic_resizing", &cluster_config::XYZ::dynamic_resizing)),
                    struct_variant("FixedZ", field("total", &cluster_config::FixedZ::total),
                                   field("z_slices", &cluster_config::FixedZ::z_slices),
                                   field("z_config", &cluster_config::FixedZ::z_config),
                                   field("dynamic_resizing", &cluster_config::FixedZ::dynamic_resizing)))

std::optional<ClusterConfig> cluster_config_from_reflect(kelvra_reflect::PartialReflectRef value);

KELVRA_REFLECT_STRUCT(ClusteredDecal, KELVRA_NAMED_PATH("kelvra_light::cluster", "ClusteredDecal"),
                      Traits::Clone | Traits::Debug, field("image", &ClusteredDecal::image),
                      field("tag", &ClusteredDecal::tag))

}  // namespace kelvra_light::cluster

template <>
kelvra_reflect::ApplyResult kelvra_reflect::EnumOps<kelvra_light::cluster::ClusterConfig>::try_apply(
    void* p, PartialReflectRef source);

template <>
struct kelvra_reflect::FromReflect<kelvra_light::cluster::ClusterConfig> {
  static std::optional<kelvra_light::cluster::ClusterConfig> from_reflect(PartialReflectRef value) {
    return kelvra_light::cluster::cluster_config_from_reflect(value);
  }
};

template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::cluster::ClusterConfig>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::cluster::ClusterConfig> {
  static TypeRegistration get_type_registration();
};
template <>
struct kelvra_reflect::GetTypeRegistration<kelvra_light::cluster::ClusteredDecal>
    : kelvra_reflect::DeclaredRegistration<kelvra_light::cluster::ClusteredDecal> {
  static TypeRegistration get_type_registration();
};
