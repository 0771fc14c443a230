/*
 * Checks how the standard material, its channel and parallax enums and the decal marker behave
 * through reflection, from type paths and field views to conversion, applying, comparing, hashing
 * and registration. Tests build dynamic structs and enums with the small helpers below, pass them
 * to from_reflect, try_apply or apply, and compare the outcome with a default or known value.
 * Building a material is lenient, a field that fails keeps its default, whereas try_apply stops at
 * the first error and keeps what it has already written. cull_mode runs through many tests because
 * reflection hides it, yet clones and debug text carry it.
 */
#include "kelvra_pbr/reflect/standard_material.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/reflect_asset.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/testing/panic_text.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standard_material_reflect_test {

using namespace kelvra_reflect;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_pbr::decal::forward::ForwardDecal;
using kelvra_pbr::material::OpaqueRendererMethod;
using kelvra_pbr::parallax::ParallaxMappingMethod;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::UvChannel;
using kelvra_reflect::checks::debug_of;
using kelvra_reflect::checks::error_as;
using platform::gpu::Face;
using platform::testing::panic_text;
using Relief = ParallaxMappingMethod::Relief;
using Occlusion = ParallaxMappingMethod::Occlusion;

// Apply errors carry the full type path, so these two serve both the path table and the enum_name
// checks.
constexpr std::string_view UV_CHANNEL_PATH = "kelvra_pbr::pbr_material::UvChannel";
constexpr std::string_view PARALLAX_PATH = "kelvra_pbr::parallax::ParallaxMappingMethod";

// The record's 42 fields in declaration order.
constexpr std::array<std::string_view, 42> RECORD_FIELDS = {
    "base_color",
    "base_color_channel",
    "base_color_texture",
    "emissive",
    "emissive_exposure_weight",
    "emissive_channel",
    "emissive_texture",
    "perceptual_roughness",
    "metallic",
    "metallic_roughness_channel",
    "metallic_roughness_texture",
    "reflectance",
    "specular_tint",
    "diffuse_transmission",
    "specular_transmission",
    "thickness",
    "ior",
    "attenuation_distance",
    "attenuation_color",
    "normal_map_channel",
    "normal_map_texture",
    "flip_normal_map_y",
    "occlusion_channel",
    "occlusion_texture",
    "clearcoat",
    "clearcoat_perceptual_roughness",
    "anisotropy_strength",
    "anisotropy_rotation",
    "double_sided",
    "cull_mode",
    "unlit",
    "fog_enabled",
    "alpha_mode",
    "depth_bias",
    "depth_map",
    "parallax_depth_scale",
    "parallax_mapping_method",
    "max_parallax_layer_count",
    "lightmap_exposure",
    "opaque_render_method",
    "deferred_lighting_pass_id",
    "uv_transform",
};

const StandardMaterial* concrete_material(PartialReflectRef value) {
  std::optional<ReflectRef> reflect = value.try_as_reflect();
  return reflect ? reflect->downcast_ref<StandardMaterial>() : nullptr;
}

// Appends `value` to a dynamic tuple or tuple struct, a dynamic value as it is.
template <class Target, class F>
void insert_into(Target& target, F value) {
  // Detects a dynamic value by its into_box member. The branch not taken is dropped at compile
  // time, so it need not compile for F.
  if constexpr (requires { std::move(value).into_box(); }) {
    target.insert_boxed(std::move(value).into_box());
  } else {
    target.insert(std::move(value));
  }
}

// A dynamic enum of the variant `name`, unit or with one positional field.
DynamicEnum variant(std::string_view name) { return DynamicEnum(name, DynamicVariant()); }
// The field may itself be a dynamic enum, which is how a nested value such as Some(Weak) is made.
template <class F>
DynamicEnum tuple_variant_of(std::string_view name, F field) {
  DynamicTuple tuple;
  insert_into(tuple, std::move(field));
  return DynamicEnum(name, DynamicVariant(std::move(tuple)));
}
// The type of `steps` is kept as passed and decides the outcome: std::uint32_t{6} converts to
// max_steps, while 2.0F gives a well-formed Relief whose field does not convert.
template <class F>
DynamicEnum relief_of(F steps) {
  DynamicStruct fields;
  fields.insert("max_steps", std::move(steps));
  return DynamicEnum("Relief", DynamicVariant(std::move(fields)));
}

// The literal's type matters: `1.0F` is an f32 and suits `metallic`, while `1.0` is an f64 and
// does not.
template <class F>
DynamicStruct struct_with(std::string_view name, F value) {
  DynamicStruct out;
  out.insert(name, std::move(value));
  return out;
}

// Serves as the input of the wrong kind. The list is static because the returned view refers to it
// after the call ends.
PartialReflectRef a_list() {
  static const DynamicList list;
  return as_partial_reflect(list);
}

// Equal through reflection to the default record, and culling back faces.
void expect_default_material(const StandardMaterial& material) {
  const StandardMaterial defaults;
  // The comparison returns an optional bool, so matching it with optional(true) rejects both
  // "unequal" and "no answer".
  EXPECT_EQ(as_partial_reflect(material).reflect_partial_eq(as_partial_reflect(defaults)), std::optional(true));
  // Checked on the member itself, since the reflected comparison above cannot see cull_mode.
  EXPECT_EQ(material.cull_mode, std::optional(Face::Back));
}


// ---- Paths, fields and the left-out cull_mode ----

TEST(StandardMaterialReflect, PathsOfTheFourTypes) {
  struct Row {
    std::string_view path, short_path, module;
    // Function pointers remove the type from the row, so that one loop body can check four
    // unrelated types.
    std::string_view (*type_path)();
    std::string_view (*short_type_path)();
    OptionalText (*module_path)();
    OptionalText (*crate_name)();
  };
  // The last parameter only carries the type: callers pass a typed null pointer, T is deduced from
  // it, and the pointer is never read.
  const auto row = []<class T>(std::string_view path, std::string_view short_path, std::string_view module,
                               T*) {
    return Row{path,
               short_path,
               module,
               &TypePath<T>::type_path,
               &TypePath<T>::short_type_path,
               &TypePath<T>::module_path,
               &TypePath<T>::crate_name};
  };
  for (const Row& r : {
           row("kelvra_pbr::pbr_material::StandardMaterial", "StandardMaterial", "kelvra_pbr::pbr_material",
               static_cast<StandardMaterial*>(nullptr)),
           row(UV_CHANNEL_PATH, "UvChannel", "kelvra_pbr::pbr_material", static_cast<UvChannel*>(nullptr)),
           row(PARALLAX_PATH, "ParallaxMappingMethod", "kelvra_pbr::parallax",
               static_cast<ParallaxMappingMethod*>(nullptr)),
           row("kelvra_pbr::decal::forward::ForwardDecal", "ForwardDecal", "kelvra_pbr::decal::forward",
               static_cast<ForwardDecal*>(nullptr)),
       }) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.type_path(), r.path);
    EXPECT_EQ(r.short_type_path(), r.short_path);
    EXPECT_EQ(r.module_path(), std::optional(r.module));
    EXPECT_EQ(r.crate_name(), std::optional(std::string_view("kelvra_pbr")));
  }
  // A library wrapper has a path too, with its argument's full path nested inside.
  EXPECT_EQ(TypePath<std::optional<Handle<Image>>>::type_path(),
            "std::Option<kelvra_asset::handle::Handle<kelvra_image::image::Image>>");
}

TEST(StandardMaterialReflect, CullModeIsInvisibleToEveryReflectedViewButTheDebugText) {
  StandardMaterial material;
  // Front differs from the default Back, so the debug text below must come from this record.
  material.cull_mode = Face::Front;
  const std::optional<StructRef> view = as_struct(as_partial_reflect(material));
  ASSERT_TRUE(view.has_value());

  EXPECT_EQ(view->field_len(), 41U);
  EXPECT_EQ(view->name_at(0), std::optional(std::string_view("base_color")));
  // cull_mode is declared at index 29. With it left out, double_sided stays at 28, unlit moves
  // from 30 to 29, and the last field, uv_transform, moves from 41 to 40.
  EXPECT_EQ(view->name_at(28), std::optional(std::string_view("double_sided")));
  EXPECT_EQ(view->name_at(29), std::optional(std::string_view("unlit")));
  EXPECT_EQ(view->name_at(40), std::optional(std::string_view("uv_transform")));
  // An index one past the end gives none; it does not stop the program.
  EXPECT_FALSE(view->name_at(41).has_value());
  EXPECT_FALSE(view->field_at(41).has_value());
  EXPECT_FALSE(view->field("cull_mode").has_value());
  // Lookup by name is case-sensitive.
  EXPECT_FALSE(view->field("Metallic").has_value());
  EXPECT_TRUE(view->field("metallic").has_value());
  StandardMaterial& writable = material;
  // The writable view has to hide the field as well, or culling could be changed through
  // reflection but not read.
  EXPECT_FALSE(as_struct_mut(as_partial_reflect_mut(writable))->field_mut("cull_mode").has_value());

  std::vector<std::string_view> walked;
  // The iterator's index has already moved on when next returns, so the field just visited is at
  // index() - 1: after the first step that is name_at(0).
  FieldIter fields = view->iter_fields();
  while (fields.next()) walked.push_back(*view->name_at(fields.index() - 1));
  std::vector<std::string_view> expected(RECORD_FIELDS.begin(), RECORD_FIELDS.end());
  // Entry 29 is cull_mode, leaving the 41 names reflection walks. Declaring a new field ahead of
  // it shifts this number and the indices above.
  expected.erase(expected.begin() + 29);
  EXPECT_EQ(walked, expected);

  // The static type information must agree with the view of an instance, so the same count and
  // omission are checked on it.
  const StructInfo& info = *Typed<StandardMaterial>::type_info().as_struct();
  EXPECT_EQ(info.field_len(), 41U);
  EXPECT_EQ(info.field("cull_mode"), nullptr);
  EXPECT_EQ(info.field_at(40)->name(), "uv_transform");
  EXPECT_TRUE(info.generics().is_empty());

  const DynamicStruct dynamic = view->to_dynamic_struct();
  EXPECT_EQ(dynamic.field_len(), 41U);
  EXPECT_FALSE(dynamic.field("cull_mode").has_value());
  // Addresses are compared, so this relies on type_info returning the same object on each call. It
  // also shows that the dynamic copy remembers which type it came from.
  EXPECT_EQ(dynamic.represented_type(), &Typed<StandardMaterial>::type_info());

  // The debug text is the record's own: all 42 fields in declaration order.
  const std::string text = debug_of(as_partial_reflect(material));
  EXPECT_EQ(text, kelvra_reflect::debug_string(material));
  EXPECT_EQ(text.rfind("StandardMaterial { base_color: ", 0), 0U) << text;
  // Each search starts where the last match ended, so the order is tested as well as the presence.
  // The space before and the colon after keep `metallic` from matching inside
  // `metallic_roughness_channel`.
  std::size_t at = 0;
  for (std::string_view name : RECORD_FIELDS) {
    const std::size_t found = text.find(" " + std::string(name) + ": ", at);
    ASSERT_NE(found, std::string::npos) << name << " in " << text;
    at = found + name.size();
  }
  EXPECT_NE(text.find("double_sided: false, cull_mode: Some(Front), unlit: false"), std::string::npos) << text;
  EXPECT_NE(debug_of(as_partial_reflect(StandardMaterial{})).find("cull_mode: Some(Back)"), std::string::npos);
  material.cull_mode.reset();
  EXPECT_NE(debug_of(as_partial_reflect(material)).find("cull_mode: None"), std::string::npos);
}

// ---- from_reflect ----

TEST(StandardMaterialReflect, FromReflectStartsFromTheDefaultAndKeepsItForWhatDoesNotConvert) {
  // An empty struct is the default material.
  const std::optional<StandardMaterial> empty = FromReflect<StandardMaterial>::from_reflect(DynamicStruct());
  ASSERT_TRUE(empty.has_value());
  expect_default_material(*empty);

  const std::optional<StandardMaterial> metal =
      FromReflect<StandardMaterial>::from_reflect(struct_with("metallic", 1.0F));
  ASSERT_TRUE(metal.has_value());
  EXPECT_EQ(metal->metallic, 1.0F);
  // A field the source does not mention keeps its default of 0.5.
  EXPECT_EQ(metal->perceptual_roughness, 0.5F);

  // Each row builds from a struct holding one bad field and must still give the default material.
  struct Row {
    const char* what;
    DynamicStruct source;
  };
  // The outer variant is a known one and the bad name lies one level down, so this shows that a
  // failure inside the optional makes the whole field fall back.
  DynamicEnum bad_handle = tuple_variant_of("Some", variant("Weak"));
  // Rows are moved in one at a time; a braced list would need DynamicStruct to be copyable.
  std::vector<Row> rows;
  rows.push_back({"metallic as text", struct_with("metallic", std::string("shiny"))});
  // Numbers are not narrowed: an f64 is refused although 1.0 would fit an f32 exactly. The u32
  // pass id below is refused likewise, although 3 fits a u8.
  rows.push_back({"metallic as f64", struct_with("metallic", 1.0)});
  rows.push_back({"base colour as a float", struct_with("base_color", 1.0F)});
  rows.push_back({"base colour of an unknown variant", struct_with("base_color", variant("Rgb"))});
  rows.push_back({"channel differing in case", struct_with("base_color_channel", variant("uv1"))});
  rows.push_back({"channel as a float", struct_with("base_color_channel", 1.0F)});
  rows.push_back({"texture of an unknown variant", struct_with("base_color_texture", variant("Maybe"))});
  rows.push_back({"texture holding an unknown handle variant", struct_with("depth_map", std::move(bad_handle))});
  rows.push_back({"texture Some without a handle", struct_with("emissive_texture", variant("Some"))});
  rows.push_back({"alpha mode of an unknown variant", struct_with("alpha_mode", variant("Clip"))});
  rows.push_back({"Mask without its cut-off", struct_with("alpha_mode", variant("Mask"))});
  rows.push_back({"parallax of an unknown variant", struct_with("parallax_mapping_method", variant("Steep"))});
  rows.push_back({"Relief with a float", struct_with("parallax_mapping_method", relief_of(2.0F))});
  rows.push_back({"render method of an unknown variant", struct_with("opaque_render_method", variant("Later"))});
  rows.push_back({"pass id as u32", struct_with("deferred_lighting_pass_id", std::uint32_t{3})});
  rows.push_back({"transform as a list", struct_with("uv_transform", std::vector<f32>{1.0F})});
  // If this were read, culling would be off; the check for Back in expect_default_material shows
  // that it is ignored.
  rows.push_back({"cull_mode is never read", struct_with("cull_mode", variant("None"))});
  rows.push_back({"unknown field", struct_with("roughness", 0.1F)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<StandardMaterial> built = FromReflect<StandardMaterial>::from_reflect(row.source);
    ASSERT_TRUE(built.has_value());
    // One bad field neither fails the conversion nor disturbs the other fields.
    expect_default_material(*built);
  }

  // Declared names convert whatever the variant kind and fields of the source.
  DynamicStruct channels;
  channels.insert("base_color_channel", tuple_variant_of("Uv1", 7.0F));
  channels.insert("occlusion_channel", variant("Uv1"));
  channels.insert("parallax_mapping_method", relief_of(std::uint32_t{6}));
  channels.insert("alpha_mode", tuple_variant_of("Mask", 0.25F));
  channels.insert("opaque_render_method", variant("Deferred"));
  // NaN is accepted as an ordinary f32, so it replaces the default.
  channels.insert("attenuation_distance", std::numeric_limits<float>::quiet_NaN());
  const std::optional<StandardMaterial> built = FromReflect<StandardMaterial>::from_reflect(channels);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->base_color_channel, UvChannel::Uv1);
  EXPECT_EQ(built->occlusion_channel, UvChannel::Uv1);
  // Not in the source, so it keeps Uv0 while the two channels that were named change.
  EXPECT_EQ(built->emissive_channel, UvChannel::Uv0);
  EXPECT_EQ(built->parallax_mapping_method, ParallaxMappingMethod(Relief{6}));
  EXPECT_EQ(built->alpha_mode, kelvra_render::AlphaMode::mask(0.25F));
  EXPECT_EQ(built->opaque_render_method, OpaqueRendererMethod::Deferred);
  EXPECT_TRUE(std::isnan(built->attenuation_distance));

  // Another kind gives nothing.
  EXPECT_FALSE(FromReflect<StandardMaterial>::from_reflect(variant("Uv0")).has_value());
  EXPECT_FALSE(FromReflect<StandardMaterial>::from_reflect(a_list()).has_value());
  // Leniency applies to fields, not to the kind: an empty struct gives the default material, yet
  // an equally empty tuple struct gives nothing.
  EXPECT_FALSE(FromReflect<StandardMaterial>::from_reflect(DynamicTupleStruct()).has_value());
}

// ---- clone, apply, try_apply ----

TEST(StandardMaterialReflect, CloneKeepsCullModeWhileAppliedCopiesDoNot) {
  kelvra_asset::Assets<Image> images;
  StandardMaterial material;
  material.cull_mode = Face::Front;
  material.metallic = 0.75F;
  // A handle from a real asset store has an id that can be followed through the clone, the applied
  // copy and the rebuilt material.
  material.base_color_texture = images.add(Image());
  const std::optional<kelvra_asset::AssetId<Image>> texture_id =
      std::optional(material.base_color_texture->id());

  // Cloning yields a concrete StandardMaterial, so unlike the dynamic copy further down it can
  // carry the hidden field.
  auto cloned = as_partial_reflect(material).reflect_clone();
  ASSERT_TRUE(cloned.has_value());
  const StandardMaterial* copy = cloned->as_ref().downcast_ref<StandardMaterial>();
  ASSERT_NE(copy, nullptr);
  // Needs its own check, because the reflected equality below would hold whatever the clone's
  // culling was.
  EXPECT_EQ(copy->cull_mode, std::optional(Face::Front));
  EXPECT_EQ(copy->base_color_texture->id(), *texture_id);
  EXPECT_EQ(as_partial_reflect(*copy).reflect_partial_eq(as_partial_reflect(material)), std::optional(true));

  // The dynamic copy carries no culling: applying it leaves the target's.
  PartialReflectBox dynamic = as_partial_reflect(material).to_dynamic();
  StandardMaterial target;
  as_partial_reflect_mut(target).apply(dynamic.as_ref());
  // The source had Front; the target still has the Back it started with.
  EXPECT_EQ(target.cull_mode, std::optional(Face::Back));
  EXPECT_EQ(target.metallic, 0.75F);
  EXPECT_EQ(target.base_color_texture->id(), *texture_id);

  // A material built from the dynamic copy culls back faces too.
  const std::optional<StandardMaterial> rebuilt = FromReflect<StandardMaterial>::from_reflect(dynamic.as_ref());
  ASSERT_TRUE(rebuilt.has_value());
  // Building starts from a default record, so the source's Front is lost and Back takes its place.
  EXPECT_EQ(rebuilt->cull_mode, std::optional(Face::Back));
  EXPECT_EQ(rebuilt->metallic, 0.75F);

  // A target without culling tells "left alone" from "reset to the default": Back on the earlier
  // target would fit both, but none can only be the target's own value.
  StandardMaterial unculled;
  unculled.cull_mode.reset();
  as_partial_reflect_mut(unculled).apply(dynamic.as_ref());
  EXPECT_FALSE(unculled.cull_mode.has_value());
}

TEST(StandardMaterialReflect, TryApplyKeepsWhatWasAppliedBeforeTheFirstError) {
  StandardMaterial material;
  // A source of the wrong kind is refused as a whole, with an error naming both kinds.
  auto list = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(material).try_apply(a_list()));
  EXPECT_EQ(list.from_kind, ReflectKind::List);
  EXPECT_EQ(list.to_kind, ReflectKind::Struct);

  // A field name the material does not have is skipped by try_apply and is not an error, so
  // `sheen` does no harm here.
  DynamicStruct lenient;
  lenient.insert("metallic", 1.0F);
  lenient.insert("sheen", 0.5F);
  EXPECT_TRUE(as_partial_reflect_mut(material).try_apply(lenient).has_value());
  EXPECT_EQ(material.metallic, 1.0F);

  // Fields are applied in the order they were inserted. The roughness is written, the text for
  // metallic fails, and reflectance is never reached, so it stays at 0.5 while metallic keeps the
  // 1.0 set just before. A caller that needs all or nothing must apply to a copy.
  DynamicStruct partly;
  partly.insert("perceptual_roughness", 0.25F);
  partly.insert("metallic", std::string("dull"));
  partly.insert("reflectance", 0.9F);
  auto text = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(material).try_apply(partly));
  EXPECT_EQ(text.from_type, "std::String");
  EXPECT_EQ(text.to_type, "f32");
  EXPECT_EQ(material.perceptual_roughness, 0.25F);
  EXPECT_EQ(material.metallic, 1.0F);
  EXPECT_EQ(material.reflectance, 0.5F);

  // The same `uv1` that from_reflect turns into the default channel is an error here, and the
  // channel is left as it was.
  auto channel = error_as<ApplyError::UnknownVariant>(
      as_partial_reflect_mut(material).try_apply(struct_with("normal_map_channel", variant("uv1"))));
  EXPECT_EQ(channel.enum_name, UV_CHANNEL_PATH);
  EXPECT_EQ(channel.variant_name, "uv1");
  EXPECT_EQ(material.normal_map_channel, UvChannel::Uv0);

  // apply stops the program with the error's text; the fields before the failure stay applied.
  const std::string stopped = panic_text([&] { as_partial_reflect_mut(material).apply(partly); });
  // The panic text holds the fixed message and the name of the error that try_apply would have
  // returned.
  EXPECT_NE(stopped.find(std::string(UNEXPECTED_FAILURE_MESSAGE)), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("MismatchedTypes"), std::string::npos) << stopped;
}

TEST(StandardMaterialReflect, StructuralEqualityAndNoHash) {
  const StandardMaterial material;
  // The material offers no hash, whereas both of its enums below do; code that keys on reflected
  // values must handle none.
  EXPECT_FALSE(as_partial_reflect(material).reflect_hash().has_value());

  // A struct with one field fewer is unequal whatever its fields hold.
  const std::optional<StructRef> view = as_struct(as_partial_reflect(material));
  DynamicStruct forty;
  // Stops one short of the end, copying indices 0 to 39 and leaving out uv_transform. Adding to i
  // instead of subtracting from the unsigned length avoids a wrap at length 0.
  for (usize i = 0; i + 1 < view->field_len(); ++i) forty.insert_boxed(*view->name_at(i), view->field_at(i)->to_dynamic());
  EXPECT_EQ(forty.field_len(), 40U);
  // The 40 fields present are copies of equal values, so the count alone makes the two unequal.
  EXPECT_EQ(as_partial_reflect(material).reflect_partial_eq(forty), std::optional(false));
  // Another kind compares as false, not as "no answer".
  EXPECT_EQ(as_partial_reflect(material).reflect_partial_eq(variant("Uv0")), std::optional(false));

  StandardMaterial other;
  other.cull_mode.reset();
  // The two records differ in culling alone, which reflection cannot see, so they count as equal.
  // Do not use this comparison to detect a change of cull_mode.
  EXPECT_EQ(as_partial_reflect(material).reflect_partial_eq(as_partial_reflect(other)), std::optional(true));
  // A visible field that differs is enough to make them unequal.
  other.ior = 1.33F;
  EXPECT_EQ(as_partial_reflect(material).reflect_partial_eq(as_partial_reflect(other)), std::optional(false));
}

// ---- The enums ----

TEST(StandardMaterialReflect, UvChannelGoesByExactVariantNames) {
  UvChannel channel = UvChannel::Uv0;
  const std::optional<EnumRef> view = as_enum(as_partial_reflect(channel));
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->variant_path(), "kelvra_pbr::pbr_material::UvChannel::Uv0");
  EXPECT_EQ(view->variant_type(), VariantShape::Unit);
  // A unit variant has no fields, so even index 0 gives none.
  EXPECT_FALSE(view->field_at(0).has_value());
  EXPECT_EQ(debug_of(as_partial_reflect(UvChannel::Uv1)), "Uv1");

  // Switching to a unit variant goes by its name; the source's kind and its extra 3.0 are ignored.
  EXPECT_TRUE(as_partial_reflect_mut(channel).try_apply(tuple_variant_of("Uv1", 3.0F)).has_value());
  EXPECT_EQ(channel, UvChannel::Uv1);
  auto unknown = error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(channel).try_apply(variant("UV0")));
  EXPECT_EQ(unknown.enum_name, UV_CHANNEL_PATH);
  EXPECT_EQ(unknown.variant_name, "UV0");
  // The failed apply leaves the earlier Uv1 in place.
  EXPECT_EQ(channel, UvChannel::Uv1);
  auto kinds = error_as<ApplyError::MismatchedKinds>(as_partial_reflect_mut(channel).try_apply(DynamicStruct()));
  EXPECT_EQ(kinds.to_kind, ReflectKind::Enum);

  EXPECT_EQ(FromReflect<UvChannel>::from_reflect(variant("Uv1")), std::optional(UvChannel::Uv1));
  EXPECT_FALSE(FromReflect<UvChannel>::from_reflect(as_partial_reflect(1.0F)).has_value());
  // An undeclared name stops the program, as every enum's conversion does.
  EXPECT_FALSE(FromReflect<UvChannel>::from_reflect(variant("uv1")).has_value());

  const UvChannel a = UvChannel::Uv0;
  const UvChannel b = UvChannel::Uv0;
  ASSERT_TRUE(as_partial_reflect(a).reflect_hash().has_value());
  // Equal values held in separate objects must hash alike, so the hash cannot depend on the
  // address.
  EXPECT_EQ(as_partial_reflect(a).reflect_hash(), as_partial_reflect(b).reflect_hash());
  EXPECT_NE(as_partial_reflect(a).reflect_hash(), as_partial_reflect(UvChannel::Uv1).reflect_hash());
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(as_partial_reflect(b)), std::optional(true));
  // Unlike the material's field-by-field comparison, this one does not accept a dynamic value,
  // even one naming the same variant.
  EXPECT_EQ(as_partial_reflect(a).reflect_partial_eq(variant("Uv0")), std::optional(false));
}

TEST(StandardMaterialReflect, ParallaxMethodSwitchesAndPatchesItsVariant) {
  ParallaxMappingMethod method;
  // A default method is Occlusion, so this switches variant and builds the Relief from the
  // source's named field.
  EXPECT_TRUE(as_partial_reflect_mut(method).try_apply(relief_of(std::uint32_t{12})).has_value());
  EXPECT_EQ(method, ParallaxMappingMethod(Relief{12}));

  ParallaxMappingMethod occlusion;
  // Changing from Occlusion to Relief has to build the new variant whole. There is no old
  // max_steps to keep, so a source without it is an error naming the variant and the field.
  auto missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(occlusion).try_apply(DynamicEnum("Relief", DynamicVariant(DynamicStruct()))));
  EXPECT_EQ(missing.variant_name, "Relief");
  EXPECT_EQ(missing.field_name, "max_steps");
  // A tuple-kind source has no field by the name either.
  missing = error_as<ApplyError::MissingEnumField>(
      as_partial_reflect_mut(occlusion).try_apply(tuple_variant_of("Relief", std::uint32_t{9})));
  EXPECT_EQ(missing.field_name, "max_steps");
  // The field is found this time but has the wrong type, so the error names both types.
  auto floats = error_as<ApplyError::MismatchedTypes>(as_partial_reflect_mut(occlusion).try_apply(relief_of(2.0F)));
  EXPECT_EQ(floats.from_type, "f32");
  EXPECT_EQ(floats.to_type, "u32");
  auto unknown = error_as<ApplyError::UnknownVariant>(as_partial_reflect_mut(occlusion).try_apply(variant("Steep")));
  EXPECT_EQ(unknown.enum_name, PARALLAX_PATH);
  // After four failed attempts the value is still Occlusion: a switch that fails does not leave a
  // half-built variant.
  EXPECT_EQ(occlusion, ParallaxMappingMethod(Occlusion{}));

  // The same variant patches its field by position from a tuple-kind source.
  ParallaxMappingMethod four = Relief{4};
  // The same kind of source failed above, when the target was Occlusion. Here Relief is already
  // active, so no variant is built and field 0 is overwritten: 4 becomes 9.
  EXPECT_TRUE(as_partial_reflect_mut(four).try_apply(tuple_variant_of("Relief", std::uint32_t{9})).has_value());
  EXPECT_EQ(four, ParallaxMappingMethod(Relief{9}));

  const std::optional<EnumRef> view = as_enum(as_partial_reflect(four));
  EXPECT_EQ(view->variant_path(), "kelvra_pbr::parallax::ParallaxMappingMethod::Relief");
  EXPECT_EQ(view->variant_type(), VariantShape::Struct);
  EXPECT_EQ(view->name_at(0), std::optional(std::string_view("max_steps")));
  EXPECT_FALSE(view->field("steps").has_value());
  EXPECT_EQ(debug_of(as_partial_reflect(ParallaxMappingMethod(Relief{8}))), "Relief { max_steps: 8 }");
  EXPECT_EQ(debug_of(as_partial_reflect(ParallaxMappingMethod())), "Occlusion");

  const ParallaxMappingMethod five = Relief{5};
  EXPECT_EQ(as_partial_reflect(five).reflect_partial_eq(as_partial_reflect(ParallaxMappingMethod(Relief{5}))),
            std::optional(true));
  // As with the channel enum, a dynamic value with the same variant and number is not equal to the
  // concrete one.
  EXPECT_EQ(as_partial_reflect(five).reflect_partial_eq(relief_of(std::uint32_t{5})), std::optional(false));
  EXPECT_TRUE(as_partial_reflect(five).reflect_hash().has_value());

  EXPECT_EQ(FromReflect<ParallaxMappingMethod>::from_reflect(relief_of(std::uint32_t{3})),
            std::optional(ParallaxMappingMethod(Relief{3})));
  // Occlusion has no fields, so the extra 1.0 is ignored.
  EXPECT_EQ(FromReflect<ParallaxMappingMethod>::from_reflect(tuple_variant_of("Occlusion", 1.0F)),
            std::optional(ParallaxMappingMethod()));
  // Inside a material a source like this falls back to the default method. Converted alone, it has
  // no enclosing record to fall back on and gives none.
  EXPECT_FALSE(FromReflect<ParallaxMappingMethod>::from_reflect(relief_of(3.0F)).has_value());
  EXPECT_FALSE(FromReflect<ParallaxMappingMethod>::from_reflect(variant("relief")).has_value());
  const std::string stopped = panic_text([&] { as_partial_reflect_mut(four).apply(variant("relief")); });
  EXPECT_NE(stopped.find("UnknownVariant"), std::string::npos) << stopped;
}

TEST(StandardMaterialReflect, ForwardDecalIsBuiltFromAnyStruct) {
  DynamicStruct fields;
  fields.insert("size", 2.0F);
  // The marker has no fields, so `size` is ignored and the struct kind is all that counts; a whole
  // StandardMaterial serves just as well.
  EXPECT_TRUE(FromReflect<ForwardDecal>::from_reflect(fields).has_value());
  EXPECT_TRUE(FromReflect<ForwardDecal>::from_reflect(as_partial_reflect(StandardMaterial{})).has_value());
  EXPECT_FALSE(FromReflect<ForwardDecal>::from_reflect(variant("Uv0")).has_value());
  EXPECT_FALSE(FromReflect<ForwardDecal>::from_reflect(a_list()).has_value());

  ForwardDecal decal;
  EXPECT_TRUE(as_partial_reflect_mut(decal).try_apply(fields).has_value());
  // Ignoring fields does not extend to the kind: a list is still refused.
  EXPECT_FALSE(as_partial_reflect_mut(decal).try_apply(a_list()).has_value());
  EXPECT_EQ(as_struct(as_partial_reflect(decal))->field_len(), 0U);
  // Prints the full type path, whereas the material prints its short name followed by its fields.
  EXPECT_EQ(debug_of(as_partial_reflect(decal)), "kelvra_pbr::decal::forward::ForwardDecal");
  // Compared by structure: no fields on either side is equal, and the one extra field in the next
  // check makes them unequal.
  EXPECT_EQ(as_partial_reflect(decal).reflect_partial_eq(DynamicStruct()), std::optional(true));
  EXPECT_EQ(as_partial_reflect(decal).reflect_partial_eq(fields), std::optional(false));
  EXPECT_FALSE(as_partial_reflect(decal).reflect_hash().has_value());
}

// ---- Registration ----

TEST(StandardMaterialReflect, RegisteringTheMaterialRegistersItsFieldTypesOnce) {
  // Starts with nothing registered, so whatever is found below was brought in by the material.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<StandardMaterial>();
  const usize registered = registry.len();
  // Registration follows nested types too: Handle<Image> is reached through the optional that
  // wraps it.
  for (const TypeId id : {
           type_id_of<StandardMaterial>(), type_id_of<kelvra_color::Color>(), type_id_of<UvChannel>(),
           type_id_of<std::optional<Handle<Image>>>(), type_id_of<Handle<Image>>(),
           type_id_of<kelvra_color::LinearRgba>(), type_id_of<f32>(), type_id_of<bool>(),
           type_id_of<kelvra_render::AlphaMode>(), type_id_of<ParallaxMappingMethod>(), type_id_of<u32>(),
           type_id_of<OpaqueRendererMethod>(), type_id_of<u8>(), type_id_of<vecmath::Affine2>(),
       }) {
    const TypeRegistration* registration = registry.get(id);
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->contains<ReflectFromPtr>()) << registration->type_path();
  }
  // Registering again must add nothing, so the count taken before stays the same.
  registry.register_type<StandardMaterial>();
  EXPECT_EQ(registry.len(), registered);

  for (const TypeId id : {type_id_of<StandardMaterial>(), type_id_of<UvChannel>(), type_id_of<ParallaxMappingMethod>()}) {
    const TypeRegistration& registration = *registry.get(id);
    SCOPED_TRACE(registration.type_path());
    // The three records are the ReflectFromPtr checked above and the two checked below; attaching
    // another to any of these types changes this number.
    EXPECT_EQ(registration.len(), 3U);
    EXPECT_TRUE(registration.contains<ReflectFromReflect>());
    EXPECT_TRUE(registration.contains<ReflectDefault>());
  }
  // The box has to stay in a variable, because the reference passed on the next line leads into
  // it.
  const auto made = registry.get(type_id_of<StandardMaterial>())->data<ReflectDefault>()->create_default();
  expect_default_material(*made.as_ref().downcast_ref<StandardMaterial>());
  // Here the box is a temporary, which lives until the end of the full expression and so outlasts
  // the comparison.
  EXPECT_EQ(*registry.get_type_data<ReflectDefault>(type_id_of<ParallaxMappingMethod>())
                 ->create_default()
                 .as_ref()
                 .downcast_ref<ParallaxMappingMethod>(),
            ParallaxMappingMethod());
  // Goes through the registered record instead of the static type, as code that knows only a type
  // id would, and must give the same answers.
  const auto from = registry.get_type_data<ReflectFromReflect>(type_id_of<StandardMaterial>());
  EXPECT_FALSE(from->from_reflect(a_list()).has_value());
  EXPECT_TRUE(from->from_reflect(DynamicStruct()).has_value());

  // The start-up nodes enter all four; the decal marker has no default.
  TypeRegistry start_up = TypeRegistry::empty();
  start_up.register_derived_types();
  for (const TypeId id : {type_id_of<StandardMaterial>(), type_id_of<UvChannel>(), type_id_of<ParallaxMappingMethod>(),
                          type_id_of<ForwardDecal>()}) {
    EXPECT_TRUE(start_up.contains(id));
  }
  const TypeRegistration& decal = *start_up.get(type_id_of<ForwardDecal>());
  // One record fewer than the other three types have, which matches the missing default.
  EXPECT_EQ(decal.len(), 2U);
  EXPECT_FALSE(decal.contains<ReflectDefault>());
}

TEST(StandardMaterialReflect, AssetRegistrationAddsTheAssetAndHandleRecords) {
  kelvra_app::App app;
  kelvra_pbr::pbr_material::register_standard_material_asset_reflect(app);
  {
    // The inner block ends the life of what read() returns before the rest of the test runs.
    const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
    EXPECT_TRUE(registry->get(type_id_of<StandardMaterial>())->contains<kelvra_asset::ReflectAsset>());
    EXPECT_TRUE(registry->get(type_id_of<Handle<StandardMaterial>>())->contains<kelvra_asset::ReflectHandle>());
    EXPECT_TRUE(registry->get(type_id_of<Handle<StandardMaterial>>())->contains<ReflectDefault>());
    // Handles of the material's textures come in along with the material itself.
    EXPECT_TRUE(registry->contains(type_id_of<Handle<Image>>()));
  }

  kelvra_ecs::World world;
  // The record's calls below work on the world's Assets<StandardMaterial>, so that resource is
  // inserted first.
  world.insert_resource(kelvra_asset::Assets<StandardMaterial>());
  const auto record = kelvra_asset::ReflectAsset::from_type<StandardMaterial>();
  // The source is converted with from_reflect before it is stored, so an empty struct stores a
  // default material.
  const kelvra_asset::UntypedHandle handle = record.add(world, DynamicStruct());
  EXPECT_EQ(record.len(world), 1U);
  const std::optional<ReflectRef> stored = record.get(world, handle.id());
  ASSERT_TRUE(stored.has_value());
  expect_default_material(*stored->downcast_ref<StandardMaterial>());
  // A list does not convert, and add has no error to return, so it stops the program. The count of
  // 0 at the end also shows that this call stored nothing.
  EXPECT_EQ(panic_text([&] { record.add(world, a_list()); }),
            "could not call `FromReflect::from_reflect` in `ReflectAsset::add`");
  // Removing hands the stored value back in a box that owns it, so it can still be inspected after
  // it has left the world.
  std::optional<ReflectBox> removed = record.remove(world, handle.id());
  ASSERT_TRUE(removed.has_value());
  expect_default_material(*removed->as_ref().downcast_ref<StandardMaterial>());
  EXPECT_EQ(record.len(world), 0U);
}

}  // namespace standard_material_reflect_test
