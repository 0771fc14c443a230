/*
 * Feeds scene notation for a standard material, and for the mesh component holding a material
 * handle, to the reflection reader and checks the values or error messages that come back. A text
 * goes through read_text, which finds the type's registration in one shared registry and yields a
 * boxed value or an error; read_value then narrows a success to a concrete copy. Two tests pin
 * exact texts. The last one applies seeded random edits to the same two base texts and carries
 * whatever still reads on through conversion, applying and printing.
 */
#include "kelvra_pbr/reflect/mesh_material.hpp"
#include "kelvra_pbr/reflect/standard_material.hpp"

#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <platform/base/panic.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace standard_material_reader_test {

using kelvra_pbr::mesh_material::MeshMaterial3d;
using kelvra_pbr::parallax::ParallaxMappingMethod;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_pbr::pbr_material::UvChannel;
using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::TypeRegistry;
using MaterialComponent = MeshMaterial3d<StandardMaterial>;

// The start-up registrations with the material component added, as a scene loader sees them.
const TypeRegistry& scene_registry() {
  // Built on the first call and never deleted, so registrations looked up in it stay valid until
  // the process ends.
  static const TypeRegistry* registry = [] {
    auto* made = new TypeRegistry();
    made->register_derived_types();
    kelvra_pbr::mesh_material::register_mesh_material_reflection<StandardMaterial>(*made);
    return made;
  }();
  return *registry;
}

template <class T>
platform::serial::Result<PartialReflectBox> read_text(std::string_view text) {
  const TypeRegistry& registry = scene_registry();
  // T must be a type that scene_registry registers, because the looked-up pointer is dereferenced
  // at once.
  return kelvra_reflect::read_reflect_text(text, *registry.get(kelvra_reflect::type_id_of<T>()), registry);
}

// The concrete value a text reads as, or none when it reads as an error or as something else.
template <class T>
std::optional<T> read_value(std::string_view text) {
  auto read = read_text<T>(text);
  if (!read) return std::nullopt;
  // A successful read need not hold a T: the box may have no concrete value, or one of another
  // type. Both end as none, so a caller that wants the reason has to go through read_text.
  std::optional<kelvra_reflect::ReflectRef> reflect = read->as_ref().try_as_reflect();
  const T* value = reflect ? reflect->downcast_ref<T>() : nullptr;
  if (value == nullptr) return std::nullopt;
  // Copied out because the box is destroyed on return and the pointer leads into it.
  return *value;
}

// Mixes the notations: a nested variant, unit variants, None, inf, a positional Mask, a
// named-field Relief and a flat transform whose fifth number is the translation's x. Fields left
// out, such as reflectance, exercise the filling from defaults.
constexpr std::string_view MATERIAL_TEXT =
    "(base_color: LinearRgba((red: 1.0, green: 0.5, blue: 0.25, alpha: 1.0)), base_color_channel: Uv1, "
    "base_color_texture: None, emissive: (red: 0.0, green: 0.0, blue: 0.0, alpha: 1.0), metallic: 0.5, "
    "perceptual_roughness: 0.25, attenuation_distance: inf, fog_enabled: false, alpha_mode: Mask(0.5), "
    "parallax_mapping_method: Relief(max_steps: 3), opaque_render_method: Deferred, "
    "deferred_lighting_pass_id: 2, uv_transform: (2.0, 0.0, 0.0, 2.0, 0.5, 0.0))";
// The outer parentheses belong to the component and Uuid is the handle's variant; without the
// outer pair the text is an error, as a row below checks.
constexpr std::string_view COMPONENT_TEXT = "(Uuid(\"5a000000-0000-0000-0000-000000000001\"))";

// One random edit of `text`: a byte dropped, doubled, replaced by a character that matters to the
// notation, a cut, or a piece of the text moved elsewhere.
std::string mutate(std::string text, std::mt19937& random) {
  static constexpr std::string_view SPECIALS = "()[]{},:\"'.-+0123456789eEinfNaUuvSomeRlNone \\";
  // Draws from 0 to n - 1, so n must be at least 1; for 0 the subtraction would wrap round to a
  // huge bound.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::size_t edits = 1 + pick(4);
  // Emptiness is checked again each round, since an erase or a cut at 0 can leave nothing to pick
  // from.
  for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = pick(text.size());
    switch (pick(5)) {
      case 0:
        text.erase(at, 1);
        break;
      case 1:
        text.insert(at, 1, text[at]);
        break;
      case 2:
        text[at] = SPECIALS[pick(SPECIALS.size())];
        break;
      case 3:
        text.resize(at);
        break;
      default: {
        const std::size_t from = pick(text.size());
        // The piece has 1 to 24 bytes and stays inside the text: with 30 bytes and from = 20 the
        // limit is min(24, 10) = 10. It is copied, so the text grows by len and the original piece
        // remains.
        const std::size_t len = 1 + pick(std::min<std::size_t>(24, text.size() - from));
        text.insert(at, text.substr(from, len));
        break;
      }
    }
  }
  return text;
}

TEST(StandardMaterialReader, ReadsSceneTextIntoMaterials) {
  const std::optional<StandardMaterial> material = read_value<StandardMaterial>(MATERIAL_TEXT);
  // The text is read a second time only on failure, because the streamed message is evaluated only
  // then.
  ASSERT_TRUE(material.has_value()) << read_text<StandardMaterial>(MATERIAL_TEXT).error().message();
  EXPECT_EQ(material->base_color_channel, UvChannel::Uv1);
  EXPECT_EQ(material->metallic, 0.5F);
  EXPECT_EQ(material->parallax_mapping_method, ParallaxMappingMethod(ParallaxMappingMethod::Relief{3}));
  EXPECT_EQ(material->deferred_lighting_pass_id, 2);
  EXPECT_FALSE(material->fog_enabled);
  EXPECT_EQ(material->uv_transform.translation.x, 0.5F);
  // The text does not mention cull_mode and could not, so this value comes from the default
  // record.
  EXPECT_EQ(material->cull_mode, std::optional(platform::gpu::Face::Back));

  const std::optional<MaterialComponent> component = read_value<MaterialComponent>(COMPONENT_TEXT);
  ASSERT_TRUE(component.has_value()) << read_text<MaterialComponent>(COMPONENT_TEXT).error().message();
  EXPECT_NE(component->handle, kelvra_asset::Handle<StandardMaterial>());
}

TEST(StandardMaterialReader, BadSceneTextGivesDefaultsOrClearErrors) {
  // Values the text reader lets through: the material takes what converts and keeps the rest.
  const std::optional<StandardMaterial> nan = read_value<StandardMaterial>("(metallic: NaN)");
  ASSERT_TRUE(nan.has_value());
  // NaN is unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(nan->metallic));
  const std::optional<StandardMaterial> relief = read_value<StandardMaterial>("(parallax_mapping_method: Relief())");
  ASSERT_TRUE(relief.has_value());
  // Without max_steps no Relief can be built, so this one field keeps its default while the read
  // as a whole succeeds.
  EXPECT_EQ(relief->parallax_mapping_method, ParallaxMappingMethod());
  const std::optional<StandardMaterial> empty = read_value<StandardMaterial>("()");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->perceptual_roughness, 0.5F);
  const std::optional<StandardMaterial> textured =
      read_value<StandardMaterial>("(depth_map: Some(Uuid(\"5a000000-0000-0000-0000-000000000001\")))");
  ASSERT_TRUE(textured.has_value());
  ASSERT_TRUE(textured->depth_map.has_value());
  EXPECT_NE(*textured->depth_map, kelvra_asset::Handle<kelvra_image::Image>());

  struct Row {
    std::string_view text;
    // A fragment to be found within the message, not the whole message.
    std::string_view error;
  };
  // The reader is stricter than the conversion behind it. Names must match in case, cull_mode is
  // refused just like the invented `sheen`, and numbers must fit the field: 300 is over the 255 a
  // u8 can hold.
  for (const Row& row : {
           Row{"(base_color_channel: uv1)", "unknown variant `uv1`, expected one of `Uv0`, `Uv1`"},
           Row{"(parallax_mapping_method: relief(max_steps: 1))", "unknown variant `relief`"},
           Row{"(opaque_render_method: Later)", "unknown variant `Later`"},
           Row{"(base_color: Rgb((red: 1.0)))", "Unexpected variant named `Rgb` in enum `Color`"},
           Row{"(alpha_mode: Mask)", "expected `(`"},
           Row{"(metallic: \"text\")", "invalid type: string \"text\", expected f32"},
           Row{"(cull_mode: None)", "unknown field `cull_mode`"},
           Row{"(sheen: 1.0)", "unknown field `sheen`"},
           Row{"[1.0]", "invalid type: sequence"},
           Row{"(parallax_mapping_method: Relief(max_steps: 1.5))", "expected u32"},
           Row{"(deferred_lighting_pass_id: 300)", "expected u8"},
           Row{"(", "unexpected end of text"},
           Row{"", "Expected opening `(`"},
       }) {
    SCOPED_TRACE(row.text);
    auto read = read_text<StandardMaterial>(row.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().message().find(row.error), std::string::npos) << read.error().message();
  }
  // The component has no default to fall back on, so `()` is an error here although it reads as a
  // whole default material above. `Strong` fails differently from `uuid`: its message names
  // ReflectDeserialize, not an unknown variant.
  for (const Row& row : {
           Row{"()", "expected a value"},
           Row{"(uuid(\"5a000000-0000-0000-0000-000000000001\"))", "unknown variant `uuid`"},
           Row{"(Strong(1))", "ReflectDeserialize"},
           Row{"(Uuid(\"nope\"))", "UUID parsing failed"},
           Row{"(Uuid(\"5a000000-0000-0000-0000-000000000001\"), 1)", "expected `)`"},
           Row{"Uuid(\"5a000000-0000-0000-0000-000000000001\")", "Expected struct `MeshMaterial3d`"},
       }) {
    SCOPED_TRACE(row.text);
    auto read = read_text<MaterialComponent>(row.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().message().find(row.error), std::string::npos) << read.error().message();
  }
  // Nesting this deep and never closed has to come back as an error, not as a crash.
  EXPECT_FALSE(read_text<StandardMaterial>(std::string(5000, '(')).has_value());
}

// Thousands of damaged texts of both types: each reads as a value or an error, and a value survives
// conversion, copying and printing; nothing stops the program.
template <class T>
void read_mutations_of(std::string_view base, std::uint32_t seed) {
  // A fixed seed repeats the same texts on every run with one standard library; another library
  // may map the generator's numbers to ranges differently.
  std::mt19937 random(seed);
  std::size_t values = 0;
  std::size_t errors = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = mutate(std::string(base), random);
    // Caught inside the loop, so a panic is reported with the text that caused it and the
    // remaining texts still run.
    try {
      auto read = read_text<T>(text);
      if (!read) {
        EXPECT_FALSE(read.error().message().empty()) << text;
        ++errors;
        continue;
      }
      ++values;
      const kelvra_reflect::PartialReflectRef value = read->as_ref();
      // Whatever the reader accepts must work both ways: building a new T, and patching a default
      // one with try_apply.
      const std::optional<T> converted = kelvra_reflect::FromReflect<T>::from_reflect(value);
      EXPECT_TRUE(converted.has_value()) << text;
      if (converted) {
        T target{};
        EXPECT_TRUE(kelvra_reflect::as_partial_reflect_mut(target).try_apply(value).has_value()) << text;
        (void)kelvra_reflect::debug_string(kelvra_reflect::as_partial_reflect(*converted));
      }
    } catch (const platform::base::Panic& panic) {
      ADD_FAILURE() << "stopped on `" << text << "`: " << panic.message();
    }
  }
  // Guards against an empty proof: if each text failed, or none did, one of the two paths above
  // would never have run.
  EXPECT_GT(values, 0U);
  EXPECT_GT(errors, 0U);
}

TEST(StandardMaterialReader, DamagedTextsNeverStopTheProgram) {
  read_mutations_of<StandardMaterial>(MATERIAL_TEXT, 0x5eed0001U);
  read_mutations_of<MaterialComponent>(COMPONENT_TEXT, 0x5eed0002U);
}

}  // namespace standard_material_reader_test
