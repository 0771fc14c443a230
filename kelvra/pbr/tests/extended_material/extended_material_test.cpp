/*
 * Pairs a small test base with test extensions as one material and checks what the pair answers
 * for layout, bindings, shaders, alpha mode, key, specialization, type paths and preparation. The
 * sides that make resources write what they were asked into logs owned by the test and passed in
 * as bind group parameters. A test can then tell which side ran, with which flag, and whether its
 * buffers are still alive. Devices come from null-backend presets, so one check can run both where
 * the base alone would be bindless and where it would not. Extension specialization is counted in
 * a static instead, which a test has to reset before counting.
 */
#include "kelvra_pbr/extended_material.hpp"

#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/plugin.hpp"
#include "kelvra_pbr/material/prepare.hpp"
#include "kelvra_pbr/material_bind_groups/systems.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/render_resource/as_bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>

#include <platform/base/hash.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include "../material_bind_groups/material_bind_groups_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace extended_material_test {

namespace em = kelvra_pbr::extended_material;
namespace mat = kelvra_pbr::material;
namespace mbg = kelvra_pbr::material_bind_groups;
namespace rr = kelvra_render::render_resource;
namespace gpu = platform::gpu;
namespace support = kelvra_pbr::material_bind_groups::test_support;
using kelvra_render::AlphaMode;
using kelvra_render::renderer::RenderDevice;
using kelvra_shader::ShaderRef;

// The error a side returns in place of its bindings. None means that it goes on and builds them.
enum class Refusal { None, NotGenerated, UseAsBindGroup, SamplerMismatch };

// Returns an error on every path. None shares the exit with SamplerMismatch, so a caller has to
// test for None first or it gets the sampler error. The refusal test builds its expected errors
// here too, so both sides of its comparison have one source.
platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> refused(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotGenerated:
      return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::NotGenerated{}});
    case Refusal::UseAsBindGroup:
      return platform::base::Unexpected(rr::AsBindGroupError{rr::AsBindGroupError::UseAsBindGroup{}});
    case Refusal::SamplerMismatch:
    case Refusal::None:
      break;
  }
  return platform::base::Unexpected(
      rr::AsBindGroupError{rr::AsBindGroupError::SamplerTypeMismatch{3, "NonFiltering", "Filtering"}});
}

// What one side was asked and what it made. Base and extension read distinct types, so each can
// only have been handed its own.
struct SideLog {
  int unprepared_calls = 0;
  int as_bind_group_calls = 0;
  // One entry per `unprepared_bind_group` call. Comparing with a list holding a single true
  // therefore checks the number of calls and the flag at once.
  std::vector<bool> forced;
  // Weak, so the log does not keep a buffer alive: `expired()` turns true as soon as the last real
  // owner has dropped it.
  std::vector<std::weak_ptr<void>> buffers;
  std::optional<rr::TextureView> texture;
  std::optional<rr::Sampler> sampler;
};
struct BaseLog : SideLog {};
struct ExtensionLog : SideLog {};

// Logs a weak reference to the new buffer's state and hands the buffer itself to the caller. The
// log follows creation order, and the tests rely on that when they index it.
rr::Buffer uniform_buffer(const RenderDevice& device, std::uint64_t size, SideLog& log) {
  rr::Buffer buffer = or_panic(device.create_buffer({std::nullopt, size, gpu::BufferUsages::UNIFORM | gpu::BufferUsages::COPY_DST}));
  log.buffers.push_back(buffer.value().shared_state());
  return buffer;
}

struct WordKey {
  std::uint64_t word = 0;
  friend bool operator==(WordKey, WordKey) = default;
  // Hashes the word alone, which lets the key test compare it directly with the hash of a pair
  // whose extension key is empty.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};
struct EmptyKey {
  friend bool operator==(EmptyKey, EmptyKey) = default;
  // All empty keys are equal, so they have to share one hash.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return 0; }
};

// The word for which `TestBase::specialize` fails. The default 0 and the 7 and 8 used by other
// tests go through.
constexpr std::uint64_t FAILING_WORD = 13;

// A base shaped like the standard material: bindless where the device allows it, else a uniform at
// binding 0 and six texture and sampler pairs at 1 to 12. Its `specialize` writes "base/<word>"
// into the label and refuses the word 13 after writing "base started".
struct TestBase {
  using Param = kelvra_ecs::Local<BaseLog>;

  // The base's whole key. Two bases that differ only in alpha mode, depth bias or another field
  // below have equal keys.
  std::uint64_t word = 0;
  AlphaMode alpha_mode{AlphaMode::Opaque{}};
  float depth_bias = 0.0F;
  mat::OpaqueRendererMethod opaque_render_method = mat::OpaqueRendererMethod::Auto;
  bool transmission = false;
  // Looked at after the call has been logged, so a refused call still counts.
  Refusal refusal = Refusal::None;

  [[nodiscard]] WordKey bind_group_data() const { return {word}; }
  [[nodiscard]] bool reads_view_transmission_texture() const { return transmission; }
  // The base names four of the six shader slots. Prepass vertex and deferred vertex have no
  // function here, which gives the slot test a slot only the extension names and one that neither
  // side names.
  static ShaderRef vertex_shader() { return ShaderRef::from_static("base_vertex.wgsl"); }
  static ShaderRef fragment_shader() { return ShaderRef::from_static("base.wgsl"); }
  static ShaderRef prepass_fragment_shader() { return ShaderRef::from_static("base_prepass.wgsl"); }
  static ShaderRef deferred_fragment_shader() { return ShaderRef::from_static("base_deferred.wgsl"); }

  static platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      const mat::MaterialPipeline&, rr::RenderPipelineDescriptor& descriptor, const kelvra_mesh::MeshVertexBufferLayoutRef&,
      mat::TypedMaterialPipelineKey<WordKey> key) {
    if (key.material_key.word == FAILING_WORD) {
      // Written before the error is returned, so a test can see that the descriptor keeps what the
      // base did up to the failure.
      descriptor.label = "base started";
      return platform::base::Unexpected(rr::SpecializedMeshPipelineError{kelvra_mesh::MissingVertexAttributeError{
          std::nullopt, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.id, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.name}});
    }
    descriptor.label = "base/" + std::to_string(key.material_key.word);
    return {};
  }

  // The base has a label, a slab limit and a bindless descriptor of its own. The layout test
  // checks that none of the three shows through the pair.
  static const char* label() { return "TestBase"; }
  static rr::BindlessSlabLimit bindless_slab_resource_limit() { return rr::BindlessSlabLimit::Default(); }
  static rr::BindlessDescriptor bindless_descriptor() { return support::standard_like_descriptor(); }
  // Both binding-array features, at least one storage buffer per stage and at least 768 samplers
  // per stage have to be there together. The layout test expects the base alone to be bindless on
  // the full device and not on the lavapipe one.
  static bool bindless_supported(const RenderDevice& device) {
    const gpu::Features arrays(gpu::FeaturesNative::TEXTURE_BINDING_ARRAY | gpu::FeaturesNative::BUFFER_BINDING_ARRAY);
    return device.features().contains(arrays) && device.limits().max_storage_buffers_per_shader_stage > 0 &&
           device.limits().max_samplers_per_shader_stage >= 768;
  }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice& device, bool force_no_bindless) {
    // The flag wins over the device: with true, even a device that supports bindless gets the
    // plain entries. The pair's layout is built from this plain form.
    if (!force_no_bindless && bindless_supported(device)) {
      auto entries = rr::create_bindless_bind_group_layout_entries(31, 64, 0);
      entries.push_back({support::DATA_BINDING, gpu::ShaderStages::FRAGMENT,
                         gpu::BindingType::storage_buffer(true, false, std::nullopt), std::nullopt});
      return entries;
    }
    std::vector<gpu::BindGroupLayoutEntry> entries;
    entries.push_back({0, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
                       gpu::BindingType::uniform_buffer(), std::nullopt});
    // Pair p takes 1 + 2p for its texture and 2 + 2p for its sampler: pair 0 gives 1 and 2, pair 2
    // gives 5 and 6, pair 5 gives 11 and 12. With the uniform at 0, an entry's position equals its
    // binding number, so `entries[5]` is binding 5, a texture.
    for (std::uint32_t pair = 0; pair < 6; ++pair) {
      entries.push_back({1 + 2 * pair, gpu::ShaderStages::VERTEX_FRAGMENT,
                         gpu::BindingType::texture(gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2),
                         std::nullopt});
      entries.push_back({2 + 2 * pair, gpu::ShaderStages::VERTEX_FRAGMENT,
                         gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering), std::nullopt});
    }
    return entries;
  }
  // Builds the plain bindings whatever the flag says; the flag is only logged. A caller that
  // passed false would still get bindings 0 to 12.
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice& device, Param& param, bool force_no_bindless) const {
    BaseLog& log = *param;
    ++log.unprepared_calls;
    log.forced.push_back(force_no_bindless);
    // Refuses before making a resource, so a refusing base leaves its buffer list empty.
    if (refusal != Refusal::None) return refused(refusal);
    // Kept in the log, so the six pairs, and later calls with the same log, share one view and one
    // sampler.
    if (!log.texture) log.texture = support::texture_view(device);
    if (!log.sampler) log.sampler = or_panic(device.create_sampler({}));
    rr::UnpreparedBindGroup group;
    // Bindings go in by rising number, in the same order as `layout_entries`, so here too position
    // equals number.
    group.bindings.push_back({0, uniform_buffer(device, 16, log)});
    for (std::uint32_t pair = 0; pair < 6; ++pair) {
      group.bindings.push_back({1 + 2 * pair, *log.texture});
      group.bindings.push_back({2 + 2 * pair, *log.sampler});
    }
    return group;
  }
  [[nodiscard]] platform::base::Expected<rr::PreparedBindGroup, rr::AsBindGroupError> as_bind_group(
      const rr::BindGroupLayout& layout, const RenderDevice& device, Param& param) const {
    // Counted so that the tests can show that the pair does not come this way: they expect 0. The
    // call below passes no bindings at all, so a group made here would not carry the base's
    // resources.
    ++param->as_bind_group_calls;
    return rr::prepare_bind_group({}, layout, device, "TestBase");
  }
};

// Well above the base's 0 to 12, so a pair with DecalExtension has no number in common between its
// sides.
constexpr std::uint32_t DECAL_BINDING = 200;

// Serves both as the extensions' layout entry and as the value the tests expect. The 4 agrees with
// the 4-byte buffers the extensions make for this binding, so change the two together.
gpu::BindGroupLayoutEntry decal_entry() {
  return {DECAL_BINDING, gpu::ShaderStages::VERTEX_FRAGMENT | gpu::ShaderStages::COMPUTE,
          gpu::BindingType::uniform_buffer(false, 4), std::nullopt};
}

// Shaped like the forward-decal extension: one 4-byte uniform at binding 200, always blended, a
// `specialize` of its own that appends to the base's label what it was handed.
struct DecalExtension {
  using Param = kelvra_ecs::Local<ExtensionLog>;
  // Static because `specialize` is static and is handed no log. The count carries over from test
  // to test in one process, so set it to 0 before relying on it.
  static inline int specialize_calls = 0;

  // Not part of the key: decals with factors 8 and 1 over the same base have equal keys.
  float depth_fade_factor = 8.0F;
  Refusal refusal = Refusal::None;

  [[nodiscard]] EmptyKey bind_group_data() const { return {}; }
  // Having this function is what makes the pair blend, whatever the base's mode. WaterExtension
  // has none, and there the base's mode stands.
  static AlphaMode alpha_mode() { return AlphaMode(AlphaMode::Blend{}); }
  static platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(
      const em::MaterialExtensionPipeline& pipeline, rr::RenderPipelineDescriptor& descriptor,
      const kelvra_mesh::MeshVertexBufferLayoutRef&, em::MaterialExtensionKey<EmptyKey> key) {
    ++specialize_calls;
    // Builds on the label the base has left, so the text shows the order of the two steps. Base
    // word 7, mesh key 0x40 and a pipeline that uses uniform buffers for skins give
    // "base/7+decal/64/skins". With no label set before, it would start with "none".
    descriptor.label = descriptor.label.value_or("none") + "+decal/" + std::to_string(key.mesh_key.bits) +
                       (pipeline.mesh_pipeline.skins_use_uniform_buffers ? "/skins" : "");
    return {};
  }
  // The same single entry on each device and for either flag, as this extension has no bindless
  // form.
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) { return {decal_entry()}; }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice& device, Param& param, bool force_no_bindless) const {
    ExtensionLog& log = *param;
    ++log.unprepared_calls;
    log.forced.push_back(force_no_bindless);
    // As in the base, the call is logged first and the refusal comes before the buffer is made.
    if (refusal != Refusal::None) return refused(refusal);
    return rr::UnpreparedBindGroup{{{DECAL_BINDING, uniform_buffer(device, 4, log)}}};
  }
};

// Shaped like the water extension: no bindings, only a fragment shader of its own (and, to show
// that slots are chosen one by one, a prepass vertex shader), no alpha mode, the default specialize.
struct WaterExtension {
  [[nodiscard]] EmptyKey bind_group_data() const { return {}; }
  static ShaderRef fragment_shader() { return ShaderRef::from_static("water.wgsl"); }
  static ShaderRef prepass_vertex_shader() { return ShaderRef::from_static("water_prepass_vertex.wgsl"); }
  // With no entries here, the layout of a pair with this extension is the base's alone.
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) { return {}; }
  // This side declares no `Param`. The static_assert on `BindGroupParam<Water>` below pins what
  // the pair uses in its place: a Local of `rr::NoBindGroupParam`.
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice&, rr::NoBindGroupParam&, bool) const {
    return rr::UnpreparedBindGroup{};
  }
};

// An extension that reuses the base's binding 5 (a texture there, a buffer here) and repeats its own
// binding 200.
struct ClashingExtension {
  using Param = kelvra_ecs::Local<ExtensionLog>;
  [[nodiscard]] EmptyKey bind_group_data() const { return {}; }
  static std::vector<gpu::BindGroupLayoutEntry> layout_entries(const RenderDevice&, bool) {
    gpu::BindGroupLayoutEntry repeat = decal_entry();
    // The repeat differs from the first 200 entry only in visibility, which is how the test can
    // tell which of the two was kept.
    repeat.visibility = gpu::ShaderStages::FRAGMENT;
    return {{5, gpu::ShaderStages::FRAGMENT, gpu::BindingType::uniform_buffer(), std::nullopt}, decal_entry(), repeat};
  }
  [[nodiscard]] platform::base::Expected<rr::UnpreparedBindGroup, rr::AsBindGroupError> unprepared_bind_group(
      const rr::BindGroupLayout&, const RenderDevice& device, Param& param, bool) const {
    // Braced initializers run left to right, so the buffer for 5 is logged first and the one for
    // 200 second. The test depends on this when it expects `buffers[0]` to be gone and
    // `buffers[1]` alive.
    return rr::UnpreparedBindGroup{{{5, uniform_buffer(device, 16, *param)}, {DECAL_BINDING, uniform_buffer(device, 4, *param)}}};
  }
};

// An extension with key data of its own.
struct KeyedExtension : WaterExtension {
  std::uint64_t word = 0;
  // Hides the empty key inherited from WaterExtension. Nothing is virtual here, so it takes effect
  // because the pair is built with KeyedExtension itself as its extension type.
  [[nodiscard]] WordKey bind_group_data() const { return {word}; }
};

using Decal = em::ExtendedMaterial<TestBase, DecalExtension>;
using Water = em::ExtendedMaterial<TestBase, WaterExtension>;
using Clashing = em::ExtendedMaterial<TestBase, ClashingExtension>;
using Keyed = em::ExtendedMaterial<TestBase, KeyedExtension>;

static_assert(mat::Material<Decal> && rr::AsBindGroup<Decal>);
// The pair's parameters are both sides' parameters in a fixed order, base first. `Logs::param` has
// to build its tuple in that order.
static_assert(std::is_same_v<rr::BindGroupParam<Water>, kelvra_render::render_asset::StaticParams<
                                                            kelvra_ecs::Local<BaseLog>, kelvra_ecs::Local<rr::NoBindGroupParam>>>);
// Empty extension keys take no room: the key stays inline in an erased key.
static_assert(sizeof(Decal::Key) == sizeof(WordKey) && mat::ErasedMaterialKey::STORED_INLINE<Decal::Key>);

// Each side's log, handed to the pair as its parameters.
struct Logs {
  // The Locals made by `param` refer to these members, and the tests read the results back from
  // here. A Logs object therefore has to outlive the parameters made from it.
  BaseLog base;
  ExtensionLog extension;
  rr::NoBindGroupParam none;

  template <class P>
  rr::BindGroupParam<P> param() {
    // The choice falls at compile time on the pair's parameter type. Decal and Clashing log on
    // both sides and get both logs; the other branch fits a pair such as Water, whose extension
    // has no parameter of its own.
    if constexpr (std::is_same_v<rr::BindGroupParam<P>, kelvra_render::render_asset::StaticParams<
                                                            kelvra_ecs::Local<BaseLog>, kelvra_ecs::Local<ExtensionLog>>>) {
      return rr::BindGroupParam<P>(std::tuple{kelvra_ecs::Local<BaseLog>(base), kelvra_ecs::Local<ExtensionLog>(extension)});
    } else {
      return rr::BindGroupParam<P>(std::tuple{kelvra_ecs::Local<BaseLog>(base), kelvra_ecs::Local<rr::NoBindGroupParam>(none)});
    }
  }
};

// Keeps order and duplicates, so comparing the result checks the sequence of bindings as well as
// the set.
std::vector<std::uint32_t> numbers(const std::vector<gpu::BindGroupLayoutEntry>& entries) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : entries) out.push_back(entry.binding);
  return out;
}
std::vector<std::uint32_t> numbers(const std::vector<rr::UnpreparedBinding>& bindings) {
  std::vector<std::uint32_t> out;
  for (const auto& binding : bindings) out.push_back(binding.index);
  return out;
}
// The numbers expected of a merged pair: `base_and({200})` gives 0 to 12 and then 200, 14 in all.
std::vector<std::uint32_t> base_and(std::vector<std::uint32_t> extension) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t n = 0; n <= 12; ++n) out.push_back(n);
  out.insert(out.end(), extension.begin(), extension.end());
  return out;
}

support::TestRenderDevice lavapipe() {
  return kelvra_pbr::render::device_support::null_render_device(gpu::null::Preset::Lavapipe,
                                                              gpu::null::preset_features(gpu::null::Preset::Lavapipe),
                                                              gpu::null::preset_limits(gpu::null::Preset::Lavapipe));
}

template <auto System>
void run_once(kelvra_ecs::World& world) {
  auto system = kelvra_ecs::into_system<System>();
  (void)system.initialize(world);
  // A failed ASSERT leaves only this function, and the deferred changes are then not applied. The
  // calling test goes on, so it checks the outcome itself.
  ASSERT_TRUE(system.run(world));
  // Brings the changes the system has queued into the world, so the caller can look them up
  // straight away.
  system.apply_deferred(world);
}

// Why the device refuses the bind group, if it does.
std::optional<std::string> bind_group_error(const support::TestRenderDevice& gpu_device, rr::UnpreparedBindGroup group,
                                            const rr::BindGroupLayout& layout) {
  // The group is moved in and used up. Checks on its bindings, or on buffers it keeps alive, have
  // to come before the call.
  auto made = rr::prepare_bind_group(std::move(group), layout, gpu_device.device, std::nullopt);
  if (made) return std::nullopt;
  return made.error().display();
}

}  // namespace extended_material_test

// The type path specializations have to sit outside the test namespace and come before the first
// use of a path that includes them, which is why the namespace is closed above and opened again
// below.
inline constexpr kelvra_reflect::NamedPath EXTENDED_MATERIAL_TEST_BASE_PATH =
    KELVRA_NAMED_PATH("extended_material_test", "TestBase");
inline constexpr kelvra_reflect::NamedPath EXTENDED_MATERIAL_TEST_DECAL_PATH =
    KELVRA_NAMED_PATH("extended_material_test", "DecalExtension");
template <>
struct kelvra_reflect::TypePath<extended_material_test::TestBase>
    : kelvra_reflect::NamedTypePath<EXTENDED_MATERIAL_TEST_BASE_PATH> {};
template <>
struct kelvra_reflect::TypePath<extended_material_test::DecalExtension>
    : kelvra_reflect::NamedTypePath<EXTENDED_MATERIAL_TEST_DECAL_PATH> {};

namespace extended_material_test {

TEST(ExtendedMaterial, LayoutIsTheBasesNonBindlessEntriesThenTheExtensionsWithoutLabel) {
  struct Case {
    const char* name;
    support::TestRenderDevice gpu;
    bool base_alone_bindless;
  };
  std::vector<Case> cases;
  cases.push_back({"lavapipe", lavapipe(), false});
  cases.push_back({"full", support::full_device(), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderDevice& device = c.gpu.device;
    // Makes sure that the full device really would give the base bindless entries. Without this,
    // the plain entries found below could be due to the device and not to the pair.
    ASSERT_EQ(mbg::material_uses_bindless_resources<TestBase>(device), c.base_alone_bindless);

    // Built with true, while the pair is asked with false in the next check. On the full device
    // the two flags give different base entries, so the comparison shows that the pair forces the
    // plain form by itself.
    std::vector<gpu::BindGroupLayoutEntry> expected = TestBase::layout_entries(device, true);
    expected.push_back(decal_entry());
    EXPECT_EQ(Decal::layout_entries(device, false), expected);
    EXPECT_EQ(numbers(expected), base_and({DECAL_BINDING}));

    EXPECT_EQ(rr::bind_group_label<Decal>(), std::nullopt);
    EXPECT_EQ(rr::bindless_descriptor<Decal>(), std::nullopt);
    EXPECT_EQ(rr::bindless_slab_resource_limit<Decal>(), std::nullopt);
    EXPECT_TRUE(rr::bind_group_layout<Decal>(device).value.label().empty());

    // The allocator the material plugin creates at start-up: one bind group per material, no label.
    kelvra_ecs::World world;
    world.insert_resource(device);
    world.insert_resource(mbg::MaterialBindGroupAllocators{});
    run_once<&mbg::add_material_bind_group_allocator<Decal>>(world);
    const auto* allocator = world.resource<mbg::MaterialBindGroupAllocators>().get(kelvra_ecs::type_id<Decal>());
    ASSERT_NE(allocator, nullptr);
    // An ASSERT, because the next line dereferences the non-bindless allocator.
    ASSERT_FALSE(allocator->is_bindless());
    EXPECT_EQ(allocator->non_bindless()->label(), std::nullopt);
  }
}

// Of two entries with one number the first stays: the base's over the extension's, and within one
// side its first. Only a number both sides use is an error, logged once per pair type; the
// extension's resource there is left out too, so the bind group matches the layout.
TEST(ExtendedMaterial, TheFirstEntryOfANumberStaysAndACollisionIsLoggedOnce) {
  const auto gpu_device = support::full_device();
  const RenderDevice& device = gpu_device.device;
  // Has to exist before the first call on Clashing: the message comes once per pair type, so an
  // earlier call would use it up. No other test here touches Clashing.
  const platform::log::CaptureLogs capture;
  const auto entries = Clashing::layout_entries(device, false);
  EXPECT_EQ(numbers(entries), base_and({DECAL_BINDING}));
  // Position 5 is binding 5, and it has to be the base's texture, not the extension's uniform.
  EXPECT_EQ(entries[5], TestBase::layout_entries(device, true)[5]);
  // The kept entry has the wider visibility of `decal_entry`; the repeat would show FRAGMENT
  // alone.
  EXPECT_EQ(entries.back(), decal_entry());
  (void)Clashing::layout_entries(device, false);
  (void)Decal::layout_entries(device, false);

  // Three calls have been made by now. The second one on Clashing and the one on Decal, which has
  // no collision, must add nothing to the single message.
  std::vector<std::string> errors;
  for (const auto& record : capture.records())
    if (record.level <= platform::log::Level::Warn) errors.push_back(record.message);
  ASSERT_EQ(errors.size(), 1U);
  // The space after the 5 keeps a number such as 50 from matching.
  EXPECT_NE(errors[0].find("binding 5 "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(kelvra_ecs::full_type_name<TestBase>()), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(kelvra_ecs::full_type_name<ClashingExtension>()), std::string::npos) << errors[0];

  Logs logs;
  auto param = logs.param<Clashing>();
  const rr::BindGroupLayout layout = rr::bind_group_layout<Clashing>(device);
  auto group = Clashing{}.unprepared_bind_group(layout, device, param, false);
  ASSERT_TRUE(group);
  EXPECT_EQ(numbers(group->bindings), base_and({DECAL_BINDING}));
  EXPECT_TRUE(std::holds_alternative<rr::TextureView>(group->bindings[5].resource.value()));
  // The extension makes both of its buffers before the pair drops one, so the log holds two
  // although only one reaches the group.
  ASSERT_EQ(logs.extension.buffers.size(), 2U);
  EXPECT_TRUE(logs.extension.buffers[0].expired());  // the left-out buffer at 5
  // Checked while `group` still owns the buffer, as the next line moves the group away.
  EXPECT_FALSE(logs.extension.buffers[1].expired());
  EXPECT_EQ(bind_group_error(gpu_device, std::move(*group), layout), std::nullopt);
}

TEST(ExtendedMaterial, BindingsAreTheBasesThenTheExtensionsEachSideWithItsOwnParameters) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "lavapipe");
    const auto gpu_device = full ? support::full_device() : lavapipe();
    const RenderDevice& device = gpu_device.device;
    Logs logs;
    auto param = logs.param<Decal>();
    const rr::BindGroupLayout layout = rr::bind_group_layout<Decal>(device);
    // The flag passed is false, yet both logs below show true: the pair asks its sides for the
    // plain form on both devices.
    auto group = Decal{}.unprepared_bind_group(layout, device, param, false);
    ASSERT_TRUE(group);
    EXPECT_EQ(numbers(group->bindings), base_and({DECAL_BINDING}));
    // Each side was asked once, for its non-bindless form, with its own parameters.
    EXPECT_EQ(logs.base.forced, std::vector<bool>{true});
    EXPECT_EQ(logs.extension.forced, std::vector<bool>{true});
    ASSERT_EQ(logs.base.buffers.size(), 1U);
    ASSERT_EQ(logs.extension.buffers.size(), 1U);
    // The base's uniform at 0 is first and the extension's at 200 is last, so the two ends show
    // which side each binding came from.
    const auto* first = std::get_if<rr::Buffer>(&group->bindings.front().resource.value());
    const auto* last = std::get_if<rr::Buffer>(&group->bindings.back().resource.value());
    ASSERT_TRUE(first != nullptr && last != nullptr);
    // Compares the shared state itself, so the group has to hold the very buffer the base made. An
    // expired entry would lock to null and fail the check.
    EXPECT_EQ(first->value().shared_state(), logs.base.buffers[0].lock());
    EXPECT_EQ(last->value().shared_state(), logs.extension.buffers[0].lock());
    EXPECT_EQ(bind_group_error(gpu_device, std::move(*group), layout), std::nullopt);

    // The prepared bind group comes from the pair's own bindings, never from a side's `as_bind_group`.
    auto prepared = rr::as_bind_group(Decal{}, layout, device, param);
    // Both sides have been asked a second time by now, so the checks for a single logged call have
    // to stay above.
    ASSERT_TRUE(prepared);
    EXPECT_EQ(numbers(prepared->bindings), base_and({DECAL_BINDING}));
    EXPECT_TRUE(prepared->bind_group.value().label().empty());
    EXPECT_EQ(logs.base.as_bind_group_calls, 0);
  }
}

TEST(ExtendedMaterial, TheFirstSideToRefuseDecidesAndNothingIsKept) {
  struct Case {
    const char* name;
    Refusal base;
    Refusal extension;
    bool extension_asked;
  };
  // In the second row both sides would refuse, with different errors. It shows that the base's
  // error wins and that the extension is not even asked.
  const Case cases[] = {
      {"base: retry next update", Refusal::NotGenerated, Refusal::None, false},
      {"base: wrong sampler", Refusal::SamplerMismatch, Refusal::NotGenerated, false},
      {"base: build it directly", Refusal::UseAsBindGroup, Refusal::None, false},
      {"extension: retry next update", Refusal::None, Refusal::NotGenerated, true},
      {"extension: wrong sampler", Refusal::None, Refusal::SamplerMismatch, true},
      {"extension: build it directly", Refusal::None, Refusal::UseAsBindGroup, true},
  };
  const auto gpu_device = support::full_device();
  const RenderDevice& device = gpu_device.device;
  const rr::BindGroupLayout layout = rr::bind_group_layout<Decal>(device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New logs for each case, so counts start at 0 and no buffers carry over.
    Logs logs;
    auto param = logs.param<Decal>();
    Decal material;
    material.base.refusal = c.base;
    material.extension.refusal = c.extension;
    const Refusal expected = c.base != Refusal::None ? c.base : c.extension;

    auto group = material.unprepared_bind_group(layout, device, param, false);
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error().display(), refused(expected).error().display());
    // The index tells which alternative the error holds, so an error of another kind with the same
    // text would not pass.
    EXPECT_EQ(group.error().value.index(), refused(expected).error().value.index());
    // Read before the prepared form is requested below, since that asks the sides again and would
    // raise the count.
    EXPECT_EQ(logs.extension.unprepared_calls, c.extension_asked ? 1 : 0);
    // Whatever the base made went with the refusal.
    for (const auto& buffer : logs.base.buffers) EXPECT_TRUE(buffer.expired());
    // The base makes its one buffer just when it does not refuse, which is when the extension gets
    // asked. The size check also keeps the loop above from passing on an empty list unnoticed.
    EXPECT_EQ(logs.base.buffers.size(), c.extension_asked ? 1U : 0U);

    // The prepared form asks the pair's bindings again and gets the same refusal.
    auto prepared = rr::as_bind_group(material, layout, device, param);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().value.index(), refused(expected).error().value.index());
    EXPECT_EQ(logs.base.as_bind_group_calls, 0);
  }
}

TEST(ExtendedMaterial, EachShaderSlotIsTheExtensionsWhenItNamesOneElseTheBases) {
  const auto text = [](const ShaderRef& ref) { return ref.debug_string(); };
  const std::string base_vertex = text(TestBase::vertex_shader());
  const std::string base_fragment = text(TestBase::fragment_shader());
  const std::string base_prepass = text(TestBase::prepass_fragment_shader());
  const std::string base_deferred = text(TestBase::deferred_fragment_shader());
  const std::string none = text(ShaderRef());
  struct Case {
    const char* slot;
    ShaderRef water;
    ShaderRef decal;
    std::string water_expected;
  };
  // Water names two slots: its fragment shader replaces the base's, and its prepass vertex shader
  // fills a slot the base leaves empty. Deferred vertex, named by neither side, comes out as the
  // default ShaderRef.
  const Case cases[] = {
      {"vertex", mat::vertex_shader<Water>(), mat::vertex_shader<Decal>(), base_vertex},
      {"fragment", mat::fragment_shader<Water>(), mat::fragment_shader<Decal>(), "Path(water.wgsl)"},
      {"prepass vertex", mat::prepass_vertex_shader<Water>(), mat::prepass_vertex_shader<Decal>(),
       "Path(water_prepass_vertex.wgsl)"},
      {"prepass fragment", mat::prepass_fragment_shader<Water>(), mat::prepass_fragment_shader<Decal>(), base_prepass},
      {"deferred vertex", mat::deferred_vertex_shader<Water>(), mat::deferred_vertex_shader<Decal>(), none},
      {"deferred fragment", mat::deferred_fragment_shader<Water>(), mat::deferred_fragment_shader<Decal>(),
       base_deferred},
  };
  // Read with the same index as `cases`, so both arrays have to keep the same slot order.
  // DecalExtension names no shader, so each value is the base's or none.
  const std::string decal_expected[] = {base_vertex, base_fragment, none, base_prepass, none, base_deferred};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].slot);
    EXPECT_EQ(text(cases[i].water), cases[i].water_expected);
    EXPECT_EQ(text(cases[i].decal), decal_expected[i]);
  }
}

TEST(ExtendedMaterial, AlphaModeMayComeFromTheExtensionEverythingElseFromTheBase) {
  const AlphaMode masked = AlphaMode::mask(0.25F);
  const AlphaMode blend{AlphaMode::Blend{}};
  TestBase base;
  base.alpha_mode = masked;
  base.depth_bias = 2.5F;
  base.opaque_render_method = mat::OpaqueRendererMethod::Deferred;
  base.transmission = true;

  // Both pairs get the same base, so a difference between their properties can only come from the
  // extension.
  const auto water = mat::material_properties(Water{base, {}}, {});
  const auto decal = mat::material_properties(Decal{base, {}}, {});
  EXPECT_EQ(water->alpha_mode, masked);
  EXPECT_EQ(decal->alpha_mode, blend);
  // The phase follows the extension's Blend, although the base is masked; the base's Deferred
  // render method is still reported unchanged.
  EXPECT_EQ(decal->render_phase, mat::MaterialPhaseKind::Transparent);
  for (const auto* properties : {water.get(), decal.get()}) {
    EXPECT_EQ(properties->depth_bias, 2.5F);
    EXPECT_EQ(properties->render_method, mat::OpaqueRendererMethod::Deferred);
    EXPECT_TRUE(properties->reads_view_transmission_texture);
  }
  // These values differ from the first round, so an answer that ignored the base could not pass
  // both.
  base.transmission = false;
  base.opaque_render_method = mat::OpaqueRendererMethod::Forward;
  EXPECT_FALSE(mat::reads_view_transmission_texture(Decal{base, {}}));
  EXPECT_EQ(mat::opaque_render_method(Decal{base, {}}), mat::OpaqueRendererMethod::Forward);
  base.alpha_mode = AlphaMode(AlphaMode::Opaque{});
  EXPECT_EQ(mat::alpha_mode(Water{base, {}}), AlphaMode(AlphaMode::Opaque{}));
  EXPECT_EQ(mat::alpha_mode(Decal{base, {}}), blend);
}

TEST(ExtendedMaterial, TheKeyIsTheBaseKeyUnderAnotherType) {
  TestBase seven;
  seven.word = 7;
  TestBase eight;
  eight.word = 8;
  DecalExtension faded;
  faded.depth_fade_factor = 1.0F;
  const Decal::Key key = Decal{seven, {}}.bind_group_data();
  // Fade factors 8 and 1 give one key, because the extension's key is empty.
  EXPECT_EQ(key, (Decal{seven, faded}.bind_group_data()));
  EXPECT_NE(key, (Decal{eight, {}}.bind_group_data()));
  // The empty extension key adds nothing to the hash: the pair's hash for word 7 is that of the
  // bare WordKey.
  EXPECT_EQ(platform::base::FixedHash<Decal::Key>{}(key), platform::base::FixedHash<WordKey>{}(WordKey{7}));

  const mat::ErasedMaterialKey erased(key);
  const mat::ErasedMaterialKey base_erased(WordKey{7});
  EXPECT_EQ(erased, mat::ErasedMaterialKey(Decal{seven, faded}.bind_group_data()));
  // The hash cannot tell a Decal key from a TestBase key with the same word. The type id does, and
  // so the two erased keys compare unequal.
  EXPECT_EQ(erased.hash(), base_erased.hash());
  EXPECT_NE(erased, base_erased);
  EXPECT_NE(erased.type_id(), base_erased.type_id());

  // An extension key of its own tells keys apart.
  const auto keyed = [&](std::uint64_t word) {
    // The base stays at word 7, so the extension's word alone can separate the keys.
    KeyedExtension extension;
    extension.word = word;
    return Keyed{seven, extension}.bind_group_data();
  };
  EXPECT_EQ(keyed(1), keyed(1));
  EXPECT_NE(keyed(1), keyed(2));
  EXPECT_NE(platform::base::FixedHash<Keyed::Key>{}(keyed(1)), platform::base::FixedHash<Keyed::Key>{}(keyed(2)));
}

class ExtendedMaterialSpecialize : public ::testing::Test {
 protected:
  // Declared first because `pipeline_` is built from its device and adapter, and members are
  // initialized in declaration order.
  kelvra_pbr::render::device_support::TestRenderDevice gpu_ =
      kelvra_pbr::render::device_support::null_render_device_with_storage_buffers(8);
  // The expected label ends in "/skins", so the pipeline built here has to report
  // `skins_use_uniform_buffers` as true.
  mat::MaterialPipeline pipeline_{kelvra_pbr::render::mesh::MeshPipeline{
      kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(gpu_.device, gpu_.adapter), nullptr,
      gpu_.device.get_supported_read_only_binding_type(3),
      kelvra_pbr::render::mesh::MeshLayouts::create(gpu_.device, gpu_.adapter),
      kelvra_asset::Handle<kelvra_shader::Shader>{}, std::nullopt, false, false, true}};
  // An empty layout is enough, since neither side's `specialize` reads it.
  kelvra_mesh::MeshVertexBufferLayoutRef layout_{
      std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(kelvra_mesh::MeshVertexBufferLayout{})};

  // Through the erased function that the preparation stores, as pipeline specialization calls it.
  platform::base::Expected<void, rr::SpecializedMeshPipelineError> specialize(const Decal& material,
                                                                             rr::RenderPipelineDescriptor& descriptor) {
    // The erased function and the erased key come from the same properties, so the key holds the
    // type that the function was made for.
    const auto properties = mat::material_properties(material, {});
    return properties->specialize(pipeline_, descriptor, layout_,
                                  mat::ErasedMaterialPipelineKey{kelvra_pbr::render::mesh::MeshPipelineKey(0x40),
                                                                 properties->material_key,
                                                                 kelvra_reflect::type_id_of<Decal>()});
  }
};

TEST_F(ExtendedMaterialSpecialize, TheExtensionRunsAfterTheBaseOnTheSameDescriptor) {
  DecalExtension::specialize_calls = 0;
  Decal material;
  material.base.word = 7;
  rr::RenderPipelineDescriptor descriptor;
  ASSERT_TRUE(specialize(material, descriptor));
  // The extension saw the base's label, the mesh key and its copy of the mesh pipeline.
  EXPECT_EQ(descriptor.label, std::optional<std::string>("base/7+decal/64/skins"));
  EXPECT_EQ(DecalExtension::specialize_calls, 1);

  // The water extension keeps the default: the base's result stands.
  rr::RenderPipelineDescriptor water;
  // Called in the typed form with the key written out: {7} for the base and {} for the extension.
  ASSERT_TRUE(Water::specialize(pipeline_, water, layout_, {kelvra_pbr::render::mesh::MeshPipelineKey(0), {{7}, {}}}));
  EXPECT_EQ(water.label, std::optional<std::string>("base/7"));
}

TEST_F(ExtendedMaterialSpecialize, ABaseErrorEndsItWithTheDescriptorAsTheBaseLeftIt) {
  DecalExtension::specialize_calls = 0;
  Decal material;
  material.base.word = FAILING_WORD;
  rr::RenderPipelineDescriptor descriptor;
  const auto result = specialize(material, descriptor);
  ASSERT_FALSE(result);
  // The base's own error comes through the pair, recognised by the id of the attribute it names.
  EXPECT_EQ(result.error().error.id, kelvra_mesh::Mesh::ATTRIBUTE_TANGENT.id);
  // Nothing is rolled back, and no "+decal" part follows, since the extension is not run after an
  // error.
  EXPECT_EQ(descriptor.label, std::optional<std::string>("base started"));
  EXPECT_EQ(DecalExtension::specialize_calls, 0);
}

TEST(ExtendedMaterial, TypePathsNameBothSides) {
  using kelvra_reflect::TypePath;
  // A view, not a copy. The check on `data()` further down needs this first address to see that a
  // later call answers from the same storage.
  const std::string_view path = TypePath<Decal>::type_path();
  EXPECT_EQ(path,
            "kelvra_pbr::extended_material::ExtendedMaterial<extended_material_test::TestBase, "
            "extended_material_test::DecalExtension>");
  EXPECT_EQ(TypePath<Decal>::short_type_path(), "ExtendedMaterial<TestBase, DecalExtension>");
  EXPECT_EQ(TypePath<Decal>::type_ident(), std::optional<std::string_view>("ExtendedMaterial"));
  EXPECT_EQ(TypePath<Decal>::crate_name(), std::optional<std::string_view>("kelvra_pbr"));
  // The module is that of the pair template; the sides' own module appears only inside the angle
  // brackets of the full path.
  EXPECT_EQ(TypePath<Decal>::module_path(), std::optional<std::string_view>("kelvra_pbr::extended_material"));
  // Composed once: every later call answers the same text.
  EXPECT_EQ(TypePath<Decal>::type_path().data(), path.data());

  using DecalHandle = kelvra_asset::Handle<Decal>;
  // The handle's path nests the pair's full path, and its short path nests the short one, so both
  // sides stay visible in each.
  EXPECT_EQ(TypePath<DecalHandle>::type_path(), "kelvra_asset::handle::Handle<" + std::string(path) + ">");
  EXPECT_EQ(TypePath<DecalHandle>::short_type_path(), "Handle<ExtendedMaterial<TestBase, DecalExtension>>");
}

// The material plugin registers the pair as an asset and reflects its handle; the pair itself has
// no registration of its own.
TEST(ExtendedMaterial, TheMaterialPluginRegistersTheAssetAndItsHandleOnly) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  app.add_plugins(mat::MaterialPlugin<Decal>());
  EXPECT_TRUE(app.world().contains_resource<kelvra_asset::Assets<Decal>>());
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* handle = registry->get<kelvra_asset::Handle<Decal>>();
  // An ASSERT, because the next check reads the type info through this pointer.
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->type_info().type_path(), kelvra_reflect::TypePath<kelvra_asset::Handle<Decal>>::type_path());
  EXPECT_FALSE(registry->contains<Decal>());
}

// The generic preparation takes the pair unchanged: one slot in its non-bindless allocator, with
// the merged bindings, each side's parameters fetched for the system.
TEST(ExtendedMaterial, PreparesThroughTheGenericMaterialPreparation) {
  namespace era = kelvra_render::erased_render_asset;
  using Asset = kelvra_pbr::mesh_material::MeshMaterial3d<Decal>;
  // The base alone would be bindless on this device, so the non-bindless result below is due to
  // the pair.
  const auto gpu_device = support::full_device();
  kelvra_ecs::World world;
  world.insert_resource(gpu_device.device);
  world.insert_resource(mbg::MaterialBindGroupAllocators{});
  world.insert_resource(mat::RenderMaterialBindings{});
  world.insert_resource(era::ExtractedAssets<Asset>{});
  world.insert_resource(era::PrepareNextFrameAssets<Asset>{});
  world.insert_resource(era::ErasedRenderAssets<mat::PreparedMaterial>{});
  // Puts Decal's allocator in place before the preparation runs. The lookup near the end finds it
  // by the same type id.
  run_once<&mbg::add_material_bind_group_allocator<Decal>>(world);

  const kelvra_asset::AssetId<Decal> id(kelvra_asset::AssetIndex{0, 0});
  auto& extracted = world.resource_mut<era::ExtractedAssets<Asset>>();
  // Fills in by hand what the preparation reads: the id is listed as added, and the material
  // itself is queued under the same id.
  extracted.added.insert(id);
  extracted.extracted.push_back({id, Decal{}});
  run_once<&era::prepare_erased_assets<Asset>>(world);

  // The store is shared by materials of different types, so the lookup uses the untyped id.
  const auto* prepared = world.resource<era::ErasedRenderAssets<mat::PreparedMaterial>>().get(id.untyped());
  ASSERT_NE(prepared, nullptr);
  EXPECT_FALSE(prepared->properties->bindless);
  EXPECT_EQ(prepared->properties->alpha_mode, AlphaMode(AlphaMode::Blend{}));
  const auto& allocator =
      *world.resource<mbg::MaterialBindGroupAllocators>().get(kelvra_ecs::type_id<Decal>())->non_bindless();
  // The prepared material keeps a slot number, not the bindings; the bindings are read back from
  // the allocator through it.
  const auto& entry = allocator.entry(prepared->binding.group);
  ASSERT_TRUE(entry.has_value());
  // The slot still holds the unprepared form here, so the merged bindings can be listed directly.
  const auto* unprepared = std::get_if<mbg::MaterialNonBindlessAllocatedBindGroup::Unprepared>(&entry->value);
  ASSERT_NE(unprepared, nullptr);
  EXPECT_EQ(numbers(unprepared->bind_group.bindings), base_and({DECAL_BINDING}));
}

}  // namespace extended_material_test
