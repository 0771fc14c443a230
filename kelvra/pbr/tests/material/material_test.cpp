/*
 * Checks the type-erased material key, the pipeline key built around it, and the properties worked
 * out from a material. A material's bind_group_data gives a typed key that is erased together with
 * its hash and a shared operation table; material_properties then adds the render phase, renderer
 * method, draw functions and shaders. FullMaterial and BareMaterial stand at the two ends, one
 * overriding most operations and the other leaving them to their defaults. The tests share no
 * state: each builds its own keys and properties from these small types.
 */
#include "kelvra_pbr/material/material.hpp"

#include <kelvra_asset/handle.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace material_interface_test {

using namespace kelvra_pbr::material;
using kelvra_pbr::render::mesh::MeshPipelineKey;
using kelvra_render::AlphaMode;

// Two key types of one 64-bit word each, as the standard material and its decal extension have.
struct WordKey {
  std::uint64_t word = 0;
  friend bool operator==(WordKey, WordKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};
// Matches WordKey in layout and hash, so two keys with the same word differ in nothing but their
// type.
struct ExtendedWordKey {
  std::uint64_t word = 0;
  friend bool operator==(ExtendedWordKey, ExtendedWordKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// A key too large to be held inline: it lives in a heap block of its own.
struct NamedKey {
  std::string name;
  friend bool operator==(const NamedKey&, const NamedKey&) = default;
  // Hashes the characters, not the string object, so copies with different buffers still hash
  // alike.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_bytes(name); }
};

// A material with every operation its own.
struct FullMaterial {
  // The defaults describe a plain opaque material, so a test sets just the field it varies.
  AlphaMode alpha{AlphaMode::Opaque{}};
  OpaqueRendererMethod method = OpaqueRendererMethod::Auto;
  bool transmission = false;
  std::uint64_t word = 0;

  [[nodiscard]] WordKey bind_group_data() const { return {word}; }
  // A handle counts as a shader of the material's own even when it is default-made, and the tests
  // look only at whether an entry exists. There are no vertex counterparts, so the vertex stages
  // fall back to the default.
  static kelvra_shader::ShaderRef fragment_shader() { return kelvra_asset::Handle<kelvra_shader::Shader>(); }
  static kelvra_shader::ShaderRef prepass_fragment_shader() {
    return kelvra_asset::Handle<kelvra_shader::Shader>();
  }
  static kelvra_shader::ShaderRef deferred_fragment_shader() {
    return kelvra_asset::Handle<kelvra_shader::Shader>();
  }
  [[nodiscard]] AlphaMode alpha_mode() const { return alpha; }
  [[nodiscard]] OpaqueRendererMethod opaque_render_method() const { return method; }
  // Differs from the default bias of zero, so a value that was not taken from the material would
  // show.
  [[nodiscard]] float depth_bias() const { return 2.5F; }
  [[nodiscard]] bool reads_view_transmission_texture() const { return transmission; }
};

// A material that states only its key: every operation takes its default.
struct BareMaterial {
  [[nodiscard]] ExtendedWordKey bind_group_data() const { return {7}; }
};

// Gives every command an id of its own, so a lookup that reads the wrong slot yields a visibly
// wrong number.
MaterialDrawFunctionIds all_registered() {
  MaterialDrawFunctionIds ids;
  // The slots are indexed by the value of MaterialPhaseKind, so the phase with value 2 gets id 12.
  // PhaseRules relies on this when it expects 10 plus the phase.
  for (std::size_t i = 0; i < 4; ++i) ids.material[i] = static_cast<DrawFunctionId>(10 + i);
  ids.opaque_prepass = 20;
  ids.alpha_mask_prepass = 21;
  ids.opaque_deferred = 22;
  ids.alpha_mask_deferred = 23;
  ids.shadow = 30;
  return ids;
}

}  // namespace material_interface_test

using namespace material_interface_test;

TEST(ErasedMaterialKey, EqualityAndHashGoByTypeThenValue) {
  const ErasedMaterialKey a(WordKey{0x55});
  const ErasedMaterialKey same(WordKey{0x55});
  const ErasedMaterialKey other(WordKey{0x56});
  const ErasedMaterialKey extended(ExtendedWordKey{0x55});

  // The two keys were built separately and have different tables, as checked further down, so
  // equality cannot rest on the table's address.
  EXPECT_EQ(a, same);
  EXPECT_EQ(a.hash(), same.hash());
  // Equal keys must also agree under std::hash, or unordered containers would miss them.
  EXPECT_EQ(std::hash<ErasedMaterialKey>{}(a), std::hash<ErasedMaterialKey>{}(same));
  EXPECT_NE(a, other);
  // Same word, other key type: same stored hash, different key.
  EXPECT_EQ(a.hash(), extended.hash());
  EXPECT_EQ(a.hash(), platform::base::hash_u64(0x55));
  EXPECT_NE(a, extended);
  // These keys differ in type alone, so fixed_hash must take the type in, whereas hash covers just
  // the value.
  EXPECT_NE(a.fixed_hash(), extended.fixed_hash());
  // Every construction makes its own table.
  EXPECT_NE(a.vtable(), same.vtable());

  EXPECT_EQ(a.to_key<WordKey>(), WordKey{0x55});
  // Asking for the wrong type panics even though both types have the same layout. A non-empty text
  // is the sign that the panic took place.
  EXPECT_FALSE(platform::testing::panic_text([&] { (void)a.to_key<ExtendedWordKey>(); }).empty());
}

TEST(ErasedMaterialKey, CopiesShareTheTableAndOutliveTheOriginal) {
  // A weak pointer watches the table without adding to the use count, so the counts below are
  // those of the keys alone.
  std::weak_ptr<const ErasedMaterialKeyVTable> table;
  std::vector<ErasedMaterialKey> copies;
  {
    auto original = std::make_unique<ErasedMaterialKey>(WordKey{9});
    table = original->vtable();
    copies.push_back(*original);
    // The argument refers to an element of the vector being grown. The standard requires push_back
    // to handle that, even when the storage is reallocated.
    copies.push_back(copies.front());
    // One reference each for the original and its two copies.
    EXPECT_EQ(table.use_count(), 3);
    original.reset();
  }
  EXPECT_EQ(table.use_count(), 2);
  EXPECT_EQ(copies.front().to_key<WordKey>(), WordKey{9});
  EXPECT_EQ(copies.front(), copies.back());
  ErasedMaterialKey moved = std::move(copies.front());
  copies.clear();
  // The vector is empty by now, so the moved-to key is the one remaining owner of the table.
  EXPECT_FALSE(table.expired());
  EXPECT_EQ(moved.to_key<WordKey>(), WordKey{9});
  // The new key brings a table of its own, and the assignment must drop the last reference to the
  // old one.
  moved = ErasedMaterialKey(WordKey{1});
  EXPECT_TRUE(table.expired());
}

TEST(ErasedMaterialKey, HeapHeldKeysCopyCompareAndFreeLikeInlineOnes) {
  // Pins the premise of the test: if NamedKey ever came to fit inline, the heap path would go
  // untested, so the build stops instead.
  static_assert(ErasedMaterialKey::STORED_INLINE<WordKey>);
  static_assert(!ErasedMaterialKey::STORED_INLINE<NamedKey>);
  // Sixty-four characters exceed the small-string buffer of the common standard libraries, so the
  // string owns heap memory too. Copying the key's bytes alone would leave two owners of one
  // buffer.
  const std::string long_name(64, 'w');
  std::weak_ptr<const ErasedMaterialKeyVTable> table;
  std::vector<ErasedMaterialKey> copies;
  {
    ErasedMaterialKey original(NamedKey{long_name});
    table = original.vtable();
    copies.push_back(original);
    copies.push_back(std::move(original));
    EXPECT_EQ(original, original);  // a moved-from key is still comparable
  }
  EXPECT_EQ(copies[0], copies[1]);
  EXPECT_EQ(copies[0].hash(), platform::base::hash_bytes(long_name));
  EXPECT_EQ(copies[1].to_key<NamedKey>().name, long_name);
  EXPECT_NE(copies[0], ErasedMaterialKey(NamedKey{"other"}));
  // Assigns over a key that already holds a heap value, so the old value has to be released and
  // the new one has to stay readable.
  copies[0] = copies[1];
  EXPECT_EQ(copies[0].to_key<NamedKey>().name, long_name);
  copies.clear();
  // Expiry shows that neither the moved-from original nor the assignment left a reference behind.
  EXPECT_TRUE(table.expired());
}

TEST(ErasedMaterialPipelineKey, ComparesAllThreeFieldsAndHashesFourWords) {
  const auto key = [](std::uint64_t mesh, ErasedMaterialKey material, kelvra_reflect::TypeId type) {
    return ErasedMaterialPipelineKey{MeshPipelineKey(mesh), std::move(material), type};
  };
  const kelvra_reflect::TypeId full = kelvra_reflect::type_id_of<FullMaterial>();
  const kelvra_reflect::TypeId bare = kelvra_reflect::type_id_of<BareMaterial>();
  const ErasedMaterialPipelineKey base = key(0x1000, ErasedMaterialKey(WordKey{3}), full);

  // Rebuilds the hash by hand: three fields give four words, because the erased key contributes
  // both its type and its value. The sequence is mesh key, key type, key value, material type, and
  // changing it in the implementation would break this expectation.
  std::uint64_t expected = platform::base::hash_u64(0x1000);
  // The key's type goes in as its kelvra_ecs id, while the material's type below uses its
  // kelvra_reflect id; the two are not interchangeable here.
  expected = platform::base::hash_combine(expected, kelvra_ecs::type_id<WordKey>().value);
  expected = platform::base::hash_combine(expected, platform::base::hash_u64(3));
  expected = platform::base::hash_combine(expected, full.fixed_hash());
  EXPECT_EQ(base.fixed_hash(), expected);

  EXPECT_EQ(base, key(0x1000, ErasedMaterialKey(WordKey{3}), full));
  EXPECT_EQ(base.fixed_hash(), key(0x1000, ErasedMaterialKey(WordKey{3}), full).fixed_hash());
  struct Row {
    ErasedMaterialPipelineKey other;
    const char* what;
  };
  // Each row changes one part of the base key. In the third, the value hash stays the same because
  // both key types hash the word 3 alike, so the difference comes from the type word.
  for (const Row& row : std::vector<Row>{
           {key(0x1001, ErasedMaterialKey(WordKey{3}), full), "mesh key"},
           {key(0x1000, ErasedMaterialKey(WordKey{4}), full), "material key value"},
           {key(0x1000, ErasedMaterialKey(ExtendedWordKey{3}), full), "material key type"},
           {key(0x1000, ErasedMaterialKey(WordKey{3}), bare), "material type"},
       }) {
    EXPECT_NE(base, row.other) << row.what;
    EXPECT_NE(base.fixed_hash(), row.other.fixed_hash()) << row.what;
  }
}

TEST(MaterialProperties, PhaseRules) {
  struct Row {
    AlphaMode alpha;
    bool transmission;
    MaterialPhaseKind phase;
    const char* what;
  };
  // Reading the transmission texture moves opaque and masked materials to the transmissive phase,
  // but the blending modes stay transparent whether they read it or not. Alpha to coverage counts
  // as opaque.
  for (const Row& row : std::vector<Row>{
           {AlphaMode::Opaque{}, false, MaterialPhaseKind::Opaque, "opaque"},
           {AlphaMode::AlphaToCoverage{}, false, MaterialPhaseKind::Opaque, "alpha to coverage"},
           {AlphaMode::mask(0.5F), false, MaterialPhaseKind::AlphaMask, "mask"},
           {AlphaMode::mask(0.5F), true, MaterialPhaseKind::Transmissive, "mask reading transmission"},
           {AlphaMode::Opaque{}, true, MaterialPhaseKind::Transmissive, "opaque reading transmission"},
           {AlphaMode::Blend{}, true, MaterialPhaseKind::Transparent, "blend reading transmission"},
           {AlphaMode::Blend{}, false, MaterialPhaseKind::Transparent, "blend"},
           {AlphaMode::Premultiplied{}, false, MaterialPhaseKind::Transparent, "premultiplied"},
           {AlphaMode::Add{}, true, MaterialPhaseKind::Transparent, "add"},
           {AlphaMode::Multiply{}, false, MaterialPhaseKind::Transparent, "multiply"},
       }) {
    FullMaterial material;
    material.alpha = row.alpha;
    material.transmission = row.transmission;
    const auto properties = material_properties(material, {.draw_functions = all_registered()});
    EXPECT_EQ(properties->render_phase, row.phase) << row.what;
    // The bit follows the material's flag, not the phase: a blended material that reads
    // transmission is sorted as transparent and still carries 0x1000.
    EXPECT_EQ(properties->mesh_pipeline_key_bits.bits, row.transmission ? 0x1000U : 0U) << row.what;
    EXPECT_EQ(properties->reads_view_transmission_texture, row.transmission) << row.what;
    EXPECT_EQ(properties->alpha_mode, row.alpha) << row.what;

    // The material command of its own phase always; prepass and deferred only when opaque or
    // alpha-masked; shadows whenever registered.
    EXPECT_EQ(properties->get_draw_function<MaterialDrawFunction>(),
              std::optional<DrawFunctionId>(10 + static_cast<DrawFunctionId>(row.phase)))
        << row.what;
    // A mask with no transmission expects 21 and 23. The same mask reading transmission is in the
    // transmissive phase, so it expects neither, yet keeps its shadow command 30.
    const bool prepassed = row.phase == MaterialPhaseKind::Opaque || row.phase == MaterialPhaseKind::AlphaMask;
    const bool opaque = row.phase == MaterialPhaseKind::Opaque;
    EXPECT_EQ(properties->get_draw_function<PrepassDrawFunction>(),
              prepassed ? std::optional<DrawFunctionId>(opaque ? 20 : 21) : std::nullopt)
        << row.what;
    EXPECT_EQ(properties->get_draw_function<DeferredDrawFunction>(),
              prepassed ? std::optional<DrawFunctionId>(opaque ? 22 : 23) : std::nullopt)
        << row.what;
    EXPECT_EQ(properties->get_draw_function<ShadowsDrawFunction>(), std::optional<DrawFunctionId>(30)) << row.what;
  }
}

TEST(MaterialProperties, DrawFunctionsOnlyWhereThePhaseHoldsTheCommand) {
  // Ids left unset stand for commands that were not registered, and these must produce no entry
  // rather than an invalid one.
  MaterialDrawFunctionIds ids;
  ids.material[static_cast<std::size_t>(MaterialPhaseKind::Opaque)] = 4;
  ids.opaque_deferred = 2;  // no prepass command, no shadow command
  const MaterialDrawFunctions entries = material_draw_functions(MaterialPhaseKind::Opaque, ids);
  // Entries are packed without gaps, so with the prepass command absent the deferred one moves up
  // to index 1.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_TRUE(entries[0].label.ref_eq(MaterialDrawFunction{}.intern()));
  EXPECT_EQ(entries[0].id, 4U);
  EXPECT_TRUE(entries[1].label.ref_eq(DeferredDrawFunction{}.intern()));
  EXPECT_EQ(entries[1].id, 2U);
  // The opaque ids must not leak into another phase: no alpha-mask slot was filled, so nothing is
  // listed.
  EXPECT_TRUE(material_draw_functions(MaterialPhaseKind::AlphaMask, ids).empty());
}

TEST(MaterialProperties, RendererMethodIsResolvedAndDefaultsApply) {
  struct Row {
    OpaqueRendererMethod method;
    OpaqueRendererMethod fallback;
    OpaqueRendererMethod resolved;
  };
  // A material's explicit choice wins over the default, and Auto takes the default. When the
  // default is Auto as well, the result is Forward, so the resolved method is a concrete one in
  // every row.
  for (const Row& row : std::vector<Row>{
           {OpaqueRendererMethod::Auto, OpaqueRendererMethod::Forward, OpaqueRendererMethod::Forward},
           {OpaqueRendererMethod::Auto, OpaqueRendererMethod::Deferred, OpaqueRendererMethod::Deferred},
           {OpaqueRendererMethod::Auto, OpaqueRendererMethod::Auto, OpaqueRendererMethod::Forward},
           {OpaqueRendererMethod::Forward, OpaqueRendererMethod::Deferred, OpaqueRendererMethod::Forward},
           {OpaqueRendererMethod::Deferred, OpaqueRendererMethod::Forward, OpaqueRendererMethod::Deferred},
       }) {
    FullMaterial material;
    material.method = row.method;
    const auto properties =
        material_properties(material, {.default_opaque_renderer_method = DefaultOpaqueRendererMethod{row.fallback}});
    EXPECT_EQ(properties->render_method, row.resolved) << row.method.variant_name() << row.fallback.variant_name();
    EXPECT_FLOAT_EQ(properties->depth_bias, 2.5F);
    EXPECT_EQ(properties->material_key, ErasedMaterialKey(WordKey{0}));
    // FullMaterial has no specialize of its own, yet the pointer is set to the instance for its
    // type.
    EXPECT_EQ(properties->specialize, &erased_specialize<FullMaterial>);
  }

  // A material with only a key: opaque, Auto resolved by the default, no bias, no shaders.
  const auto bare = material_properties(
      BareMaterial{}, {.shadows_enabled = true,
                       .default_opaque_renderer_method = DefaultOpaqueRendererMethod{OpaqueRendererMethod::Deferred}});
  EXPECT_EQ(bare->render_phase, MaterialPhaseKind::Opaque);
  EXPECT_EQ(bare->render_method, OpaqueRendererMethod::Deferred);
  EXPECT_EQ(bare->depth_bias, 0.0F);
  EXPECT_TRUE(bare->shadows_enabled);
  // Not passed in above, so it keeps its default of false, while shadows_enabled comes through as
  // given.
  EXPECT_FALSE(bare->prepass_enabled);
  EXPECT_TRUE(bare->shaders.empty());
  // Empty because no draw function ids were supplied, although the opaque phase would accept them.
  EXPECT_TRUE(bare->draw_functions.empty());
  EXPECT_EQ(bare->get_draw_function<MaterialDrawFunction>(), std::nullopt);
  EXPECT_EQ(bare->material_key.to_key<ExtendedWordKey>(), ExtendedWordKey{7});
}

TEST(MaterialProperties, ShadersOnlyForStagesWithTheirOwn) {
  const auto properties = material_properties(FullMaterial{}, {});
  // Asserted because the entries are indexed next. They come in the sequence main, prepass,
  // deferred.
  ASSERT_EQ(properties->shaders.size(), 3U);
  EXPECT_TRUE(properties->shaders[0].label.ref_eq(MaterialFragmentShader{}.intern()));
  EXPECT_TRUE(properties->shaders[1].label.ref_eq(PrepassFragmentShader{}.intern()));
  EXPECT_TRUE(properties->shaders[2].label.ref_eq(DeferredFragmentShader{}.intern()));
  EXPECT_TRUE(properties->get_shader(MaterialFragmentShader{}.intern()).has_value());
  EXPECT_TRUE(properties->get_shader(DeferredFragmentShader{}.intern()).has_value());
  // The Default marker: no entry, the built-in shader is kept.
  EXPECT_EQ(properties->get_shader(MaterialVertexShader{}.intern()), std::nullopt);
  EXPECT_EQ(properties->get_shader(PrepassVertexShader{}.intern()), std::nullopt);
  EXPECT_EQ(properties->get_shader(DeferredVertexShader{}.intern()), std::nullopt);
}

TEST(MaterialLabels, DebugTextsAndIdentity) {
  // Takes the label through its base class, so the text is the one reached through the common
  // interface.
  const auto text = [](const kelvra_ecs::Label& label) { return label.debug_text(); };
  EXPECT_EQ(text(MaterialVertexShader{}), "MaterialVertexShader");
  EXPECT_EQ(text(MaterialFragmentShader{}), "MaterialFragmentShader");
  EXPECT_EQ(text(PrepassVertexShader{}), "PrepassVertexShader");
  EXPECT_EQ(text(PrepassFragmentShader{}), "PrepassFragmentShader");
  EXPECT_EQ(text(DeferredVertexShader{}), "DeferredVertexShader");
  EXPECT_EQ(text(DeferredFragmentShader{}), "DeferredFragmentShader");
  EXPECT_EQ(text(MaterialDrawFunction{}), "MaterialDrawFunction");
  EXPECT_EQ(text(PrepassDrawFunction{}), "PrepassDrawFunction");
  EXPECT_EQ(text(DeferredDrawFunction{}), "DeferredDrawFunction");
  EXPECT_EQ(text(ShadowsDrawFunction{}), "ShadowsDrawFunction");
  EXPECT_EQ(text(MaterialExtractionSystems{}), "MaterialExtractionSystems");
  EXPECT_EQ(text(MaterialExtractEntitiesNeedingSpecializationSystems{}),
            "MaterialExtractEntitiesNeedingSpecializationSystems");

  // Two separate instances of a label type intern to the same identity. Lookups such as
  // get_shader(MaterialFragmentShader{}.intern()) depend on this, since they make a new label on
  // the spot.
  EXPECT_TRUE(MaterialDrawFunction{}.intern().ref_eq(MaterialDrawFunction{}.intern()));
  EXPECT_FALSE(MaterialDrawFunction{}.intern().ref_eq(PrepassDrawFunction{}.intern()));
  // Compares the labels directly, without interning: different types are unequal even though
  // neither is given any data.
  EXPECT_FALSE(MaterialDrawFunction{}.dyn_eq(ShadowsDrawFunction{}));
  EXPECT_FALSE(MaterialExtractionSystems{}.is_anonymous());
  // A named set stands for no particular system, so it has no system type to report.
  EXPECT_EQ(MaterialExtractionSystems{}.system_type(), std::nullopt);
}
