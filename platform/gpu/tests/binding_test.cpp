/*
 * Checks that bind group layouts, bind groups and pipeline layouts are validated when they are
 * created, using null devices. Small builders produce the entries, buffers, views and samplers,
 * and the tables of cases then vary them. A case runs one create call inside error_of, then
 * expects an invalid handle and a message holding both a fixed prefix and a fragment that names
 * the fault. Accepted inputs are checked through an empty message and a valid handle. The tests
 * share no objects: each builds its own devices, and resources must come from the device under
 * test unless the case is about foreign ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../src/core.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "test_support.hpp"

namespace platform::gpu::binding_test {

using test_support::error_of;
using test_support::null_device;

// An empty count declares a single binding, while a present count declares a binding array. A
// count of 0 is therefore still an array, which the empty binding array case relies on to be
// refused.
BindGroupLayoutEntry entry(std::uint32_t binding, ShaderStages visibility, BindingType ty,
                           std::optional<std::uint32_t> count = {}) {
  BindGroupLayoutEntry e;
  e.binding = binding;
  e.visibility = visibility;
  e.ty = ty;
  e.count = count;
  return e;
}

// The label is part of the message prefix that the layout cases search for, so changing it here
// breaks them. A refused descriptor still returns a handle, whose is_valid() is false.
BindGroupLayout make_layout(const Device& device, std::vector<BindGroupLayoutEntry> entries) {
  BindGroupLayoutDescriptor descriptor;
  descriptor.label = "layout";
  descriptor.entries = std::move(entries);
  return device.create_bind_group_layout(descriptor);
}

// The label matters where a message quotes the buffer, as with 'storage-only' in the bind group
// cases. A refused size or usage yields an invalid handle that can still be placed in a binding.
Buffer make_buffer(const Device& device, std::uint64_t size, BufferUsages usage, const char* label = "buffer") {
  BufferDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = size;
  descriptor.usage = usage;
  return device.create_buffer(descriptor);
}

// A texture of the format with one view; multisampled textures are also render attachments.
TextureView make_view(const Device& device, TextureFormat format, TextureViewDimension dimension,
                      TextureUsages usage, std::uint32_t samples = 1, std::uint32_t mips = 1) {
  TextureDescriptor texture;
  texture.label = "texture";
  // A cube view needs six layers, one for each face. For the other dimensions the third extent is
  // 1.
  texture.size = {4, 4, dimension == TextureViewDimension::Cube ? 6U : 1U};
  texture.mip_level_count = mips;
  texture.sample_count = samples;
  // Textures have no cube dimension of their own: a cube is a view over a layered 2D texture, so
  // Cube falls through to D2 here.
  texture.dimension = dimension == TextureViewDimension::D3   ? TextureDimension::D3
                      : dimension == TextureViewDimension::D1 ? TextureDimension::D1
                                                              : TextureDimension::D2;
  // A 1D texture has a height of 1, so the default of 4 must be overridden before creation.
  if (dimension == TextureViewDimension::D1) texture.size.height = 1;
  texture.format = format;
  // The extra attachment usage goes to the texture alone. The view below keeps exactly the
  // requested usage, so cases about a view's usage see what they passed in.
  texture.usage = samples > 1 ? usage | TextureUsages::RENDER_ATTACHMENT : usage;
  TextureViewDescriptor view;
  view.label = "view";
  view.dimension = dimension;
  view.usage = usage;
  // The texture handle is a temporary that ends with this statement, so callers rely on the view
  // alone staying usable.
  return device.create_texture(texture).create_view(view);
}

// Passing nullopt for compare gives a plain sampler, which a comparison binding refuses. Setting
// the magnification filter to Linear is enough for a non-filtering binding to refuse the sampler.
Sampler make_sampler(const Device& device, std::optional<CompareFunction> compare, FilterMode filter) {
  SamplerDescriptor sampler;
  sampler.label = "sampler";
  sampler.compare = compare;
  sampler.mag_filter = filter;
  return device.create_sampler(sampler);
}

constexpr auto V = ShaderStages::VERTEX;
constexpr auto F = ShaderStages::FRAGMENT;
constexpr auto C = ShaderStages::COMPUTE;

// The default is the filterable Float type, which cannot be combined with multisampling. A
// multisampled case that is meant to fail for another reason has to pick another type, as the cube
// case does with Depth.
BindingType sampled(TextureSampleType type = TextureSampleType::Float, bool multisampled = false) {
  return BindingType::texture(type, TextureViewDimension::D2, multisampled);
}

TEST(GpuBinding, LayoutMisuseIsRefusedAtCreation) {
  using N = FeaturesNative;
  // Asks for texture and buffer arrays but not for STORAGE_RESOURCE_BINDING_ARRAY, so an array of
  // storage buffers is refused here while an array of sampled textures passes.
  const auto full = null_device(null::Preset::Full, {N::TEXTURE_BINDING_ARRAY | N::BUFFER_BINDING_ARRAY},
                                null::preset_limits(null::Preset::Full));
  // Created without features, so it refuses the same array of 4 textures that full accepts further
  // down.
  const auto lavapipe = null_device(null::Preset::Lavapipe, {}, null::preset_limits(null::Preset::Lavapipe));
  const auto plain = null_device(null::Preset::Full);
  std::vector<BindGroupLayoutEntry> seventeen;
  // Fills bindings 0 to 16, one texture more than the per-stage limit of 16. The last entry is
  // removed after the loop to test the limit itself.
  for (std::uint32_t i = 0; i < 17; ++i) seventeen.push_back(entry(i, F, sampled()));
  // Used twice: refused on the lavapipe device in the table, and accepted at the end by a device
  // that has the adapter-specific format feature.
  const auto storage_rw = BindingType::storage_texture(StorageTextureAccess::ReadWrite, TextureFormat::Rgba8Unorm,
                                                       TextureViewDimension::D2);
  // The device pointers refer to locals of the test, which outlive the table. The expected text is
  // a fragment of the message, not the whole of it.
  struct Case {
    const char* name;
    const Device* device;
    std::vector<BindGroupLayoutEntry> entries;
    const char* expected;
  };
  // Limits are crossed by concrete amounts: nine dynamic uniform buffers against 8, and a single
  // entry with a count of 600000 against 500000, which shows that an array adds its count to the
  // total rather than 1. The stage value 8 matches none of the known stages and is expected to be
  // reported like an entry with no visibility.
  const std::vector<Case> cases = {
      {"duplicate binding", &plain, {entry(1, F, sampled()), entry(1, V, sampled())}, "binding 1 appears twice"},
      {"binding beyond limit", &plain, {entry(1000, F, sampled())}, "max_bindings_per_bind_group"},
      {"no visibility", &plain, {entry(0, ShaderStages::NONE, sampled())}, "visible to no stage"},
      {"unknown stage bit", &plain, {entry(0, static_cast<ShaderStages>(8), sampled())}, "no stage"},
      {"writable storage in vertex", &plain, {entry(0, V, BindingType::storage_buffer(false))},
       "writable storage buffer visible to the vertex stage"},
      {"zero min size", &plain, {entry(0, F, BindingType::uniform_buffer(false, 0))}, "min_binding_size of 0"},
      {"17 sampled textures", &plain, seventeen,
       "the fragment stage sees 17 sampled textures, more than the limit max_sampled_textures_per_shader_stage (16)"},
      {"dynamic uniforms", &plain,
       {entry(0, C, BindingType::uniform_buffer(true)), entry(1, C, BindingType::uniform_buffer(true)),
        entry(2, C, BindingType::uniform_buffer(true)), entry(3, C, BindingType::uniform_buffer(true)),
        entry(4, C, BindingType::uniform_buffer(true)), entry(5, C, BindingType::uniform_buffer(true)),
        entry(6, C, BindingType::uniform_buffer(true)), entry(7, C, BindingType::uniform_buffer(true)),
        entry(8, C, BindingType::uniform_buffer(true))},
       "max_dynamic_uniform_buffers_per_pipeline_layout (8)"},
      {"binding array on lavapipe", &lavapipe, {entry(0, F, sampled(), 4)}, "needs the feature TEXTURE_BINDING_ARRAY"},
      {"storage array without feature", &full, {entry(0, F, BindingType::storage_buffer(true), 4)},
       "STORAGE_RESOURCE_BINDING_ARRAY"},
      {"empty binding array", &full, {entry(0, F, sampled(), 0)}, "binding array of 0 elements"},
      {"dynamic binding array", &full, {entry(0, F, BindingType::uniform_buffer(true), 2)}, "dynamic offset"},
      {"array beyond element limit", &full, {entry(0, F, sampled(), 600000)},
       "600000 binding array elements, more than the limit max_binding_array_elements_per_shader_stage (500000)"},
      {"multisampled float", &plain, {entry(0, F, sampled(TextureSampleType::Float, true))}, "filterable Float"},
      {"multisampled cube", &plain,
       {entry(0, F, BindingType::texture(TextureSampleType::Depth, TextureViewDimension::Cube, true))},
       "dimension other than D2"},
      {"storage format", &plain,
       {entry(0, F, BindingType::storage_texture(StorageTextureAccess::WriteOnly, TextureFormat::Rgba8UnormSrgb,
                                                 TextureViewDimension::D2))},
       "which storage bindings cannot use"},
      {"read-write on lavapipe", &lavapipe, {entry(0, F, storage_rw)}, "lacks STORAGE_READ_WRITE"},
      {"atomic storage", &plain,
       {entry(0, F, BindingType::storage_texture(StorageTextureAccess::Atomic, TextureFormat::Rgba8Unorm,
                                                 TextureViewDimension::D2))},
       "lacks STORAGE_ATOMIC"},
      {"cube storage", &plain,
       {entry(0, F, BindingType::storage_texture(StorageTextureAccess::ReadOnly, TextureFormat::Rgba8Unorm,
                                                 TextureViewDimension::Cube))},
       "cube dimension"},
  };
  for (const auto& c : cases) {
    // Declared outside the lambda so that the handle can be inspected after error_of has returned
    // the message.
    BindGroupLayout layout;
    const auto message = error_of(*c.device, [&] { layout = make_layout(*c.device, c.entries); });
    // Both results are checked because they are separate: creation reports an error and also hands
    // back an invalid object.
    EXPECT_FALSE(layout.is_valid()) << c.name;
    // The prefix names the call, the type and the label, so an error raised by some other call
    // cannot satisfy the case.
    EXPECT_NE(message.find("create_bind_group_layout: BindGroupLayout 'layout' is invalid: "), std::string::npos)
        << c.name << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
  // What the cases push past a limit is fine within it.
  seventeen.pop_back();
  // After the removal 16 textures remain, exactly the limit, so the limit is inclusive. The empty
  // message and the valid handle are both required.
  EXPECT_EQ(error_of(plain, [&] { EXPECT_TRUE(make_layout(plain, seventeen).is_valid()); }), "");
  EXPECT_EQ(error_of(full, [&] { EXPECT_TRUE(make_layout(full, {entry(0, F, sampled(), 4)}).is_valid()); }), "");
  // Read-write storage of Rgba8Unorm is the adapter's own ability, so the device must ask for it.
  const auto specific = null_device(null::Preset::Full, FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES);
  EXPECT_EQ(error_of(specific, [&] { EXPECT_TRUE(make_layout(specific, {entry(0, F, storage_rw)}).is_valid()); }), "");
}

TEST(GpuBinding, BindGroupMisuseIsRefusedAtCreation) {
  const auto device = null_device(null::Preset::Full);
  // Has the same preset as device, so the foreign buffer differs from the uniform one in its owner
  // and label but not in size or usage.
  const auto other = null_device(null::Preset::Full);
  const auto uniform = make_buffer(device, 1024, BufferUsages::UNIFORM, "u");
  const auto storage = make_buffer(device, 1024, BufferUsages::STORAGE, "storage-only");
  const auto foreign = make_buffer(other, 1024, BufferUsages::UNIFORM, "foreign");
  const auto destroyed = make_buffer(device, 1024, BufferUsages::UNIFORM, "gone");
  // The handle stays held after destroy(), so the case tests a buffer that was created correctly
  // and then destroyed, as distinct from one whose creation failed.
  destroyed.destroy();
  // The minimum of 64 bytes is what makes the 32-byte range in the table too small. Whole-buffer
  // bindings of 1024 bytes satisfy it.
  const auto uniform_layout = make_layout(device, {entry(0, F, BindingType::uniform_buffer(false, 64))});
  const auto storage_layout = make_layout(device, {entry(0, C, BindingType::storage_buffer(true))});
  const auto texture_layout = make_layout(device, {entry(0, F, sampled(TextureSampleType::Float))});
  const auto depth_layout = make_layout(device, {entry(0, F, sampled(TextureSampleType::Depth))});
  const auto compare_layout = make_layout(device, {entry(0, F, BindingType::sampler_binding(SamplerBindingType::Comparison))});
  const auto nonfilter_layout =
      make_layout(device, {entry(0, F, BindingType::sampler_binding(SamplerBindingType::NonFiltering))});
  const auto storage_texture_layout = make_layout(
      device, {entry(0, F, BindingType::storage_texture(StorageTextureAccess::WriteOnly, TextureFormat::Rgba8Unorm,
                                                        TextureViewDimension::D2))});
  // Leaving size empty binds from the offset to the end of the buffer. An explicit size of 0 is a
  // different input and is refused as an empty range.
  const auto binding = [](const Buffer& b, std::uint64_t offset = 0, std::optional<std::uint64_t> size = {}) {
    BufferBinding x;
    x.buffer = b;
    x.offset = offset;
    x.size = size;
    return BindingResource(x);
  };
  // Makes a new texture and view on each call. With the defaults it is an ordinary sampled view,
  // so a case names just the arguments it departs on.
  const auto view = [&](TextureFormat format, TextureUsages usage = TextureUsages::TEXTURE_BINDING,
                        std::uint32_t samples = 1, std::uint32_t mips = 1) {
    return BindingResource(make_view(device, format, TextureViewDimension::D2, usage, samples, mips));
  };
  // The layout is held by pointer because several cases share one, and each layout must outlive
  // the table.
  struct Case {
    const char* name;
    const BindGroupLayout* layout;
    std::vector<BindGroupEntry> entries;
    const char* expected;
  };
  // The numbers are chosen to reach one rule at a time. Offset 128 leaves 896 bytes, enough for
  // the minimum of 64, so alignment is what fails. Offset 256 is aligned, but 256 + 1024 = 1280
  // runs past the 1024-byte buffer. The 70000-byte buffer is bound whole to exceed the uniform
  // binding limit. The invalid buffer is made while the table is built, outside error_of, so the
  // message examined comes from the bind group.
  const std::vector<Case> cases = {
      {"missing entry", &uniform_layout, {}, "binding 0 has no entry"},
      {"extra entry", &uniform_layout, {{0, binding(uniform)}, {3, binding(uniform)}}, "binding 3 is not in the layout"},
      {"duplicate entry", &uniform_layout, {{0, binding(uniform)}, {0, binding(uniform)}}, "binding 0 has two entries"},
      {"wrong resource kind", &uniform_layout, {{0, view(TextureFormat::Rgba8Unorm)}}, "holds a texture view"},
      {"storage-only buffer in uniform layout", &uniform_layout, {{0, binding(storage)}},
       "binding 0 is a uniform buffer but Buffer 'storage-only' lacks the usage UNIFORM"},
      {"unaligned offset", &uniform_layout, {{0, binding(uniform, 128)}},
       "the offset 128, not a multiple of min_uniform_buffer_offset_alignment (256)"},
      {"range beyond buffer", &uniform_layout, {{0, binding(uniform, 256, 1024)}}, "beyond the end"},
      {"empty range", &uniform_layout, {{0, binding(uniform, 0, 0)}}, "empty range"},
      {"below min size", &uniform_layout, {{0, binding(uniform, 0, 32)}}, "fewer than its min_binding_size (64)"},
      {"uniform above limit", &uniform_layout, {{0, binding(make_buffer(device, 70000, BufferUsages::UNIFORM))}},
       "max_uniform_buffer_binding_size"},
      {"storage size not multiple of 4", &storage_layout, {{0, binding(storage, 0, 6)}}, "not a multiple of 4"},
      {"foreign buffer", &uniform_layout, {{0, binding(foreign)}}, "of another device"},
      {"destroyed buffer", &uniform_layout, {{0, binding(destroyed)}}, "destroyed"},
      {"invalid buffer", &uniform_layout, {{0, binding(make_buffer(device, 3, BufferUsages::MAP_READ | BufferUsages::MAP_WRITE))}},
       "invalid"},
      {"view without usage", &texture_layout, {{0, view(TextureFormat::Rgba8Unorm, TextureUsages::COPY_DST)}},
       "lacks the usage TEXTURE_BINDING"},
      {"multisampled view", &texture_layout, {{0, view(TextureFormat::Rgba8Unorm, TextureUsages::TEXTURE_BINDING, 4)}},
       "is not multisampled but"},
      {"uint view in float binding", &texture_layout, {{0, view(TextureFormat::R32Uint)}}, "samples Float but"},
      {"float view in depth binding", &depth_layout, {{0, view(TextureFormat::Rgba8Unorm)}}, "samples Depth but"},
      {"plain sampler in comparison binding", &compare_layout,
       {{0, BindingResource(make_sampler(device, std::nullopt, FilterMode::Nearest))}}, "a comparison sampler binding"},
      {"linear sampler in non-filtering binding", &nonfilter_layout,
       {{0, BindingResource(make_sampler(device, std::nullopt, FilterMode::Linear))}}, "filters linearly"},
      {"storage view format", &storage_texture_layout, {{0, view(TextureFormat::R32Float, TextureUsages::STORAGE_BINDING)}},
       "has the format R32Float"},
      {"storage view mips", &storage_texture_layout,
       {{0, view(TextureFormat::Rgba8Unorm, TextureUsages::STORAGE_BINDING, 1, 2)}}, "2 mip levels"},
  };
  // One device runs the whole table, so the foreign buffer is foreign by its own origin and not
  // because the calling device changes.
  for (const auto& c : cases) {
    BindGroupDescriptor descriptor;
    descriptor.label = "group";
    descriptor.layout = *c.layout;
    descriptor.entries = c.entries;
    BindGroup group;
    const auto message = error_of(device, [&] { group = device.create_bind_group(descriptor); });
    EXPECT_FALSE(group.is_valid()) << c.name;
    EXPECT_NE(message.find("create_bind_group: BindGroup 'group' is invalid: "), std::string::npos) << c.name;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
  // Against another device's layout, and one that is invalid.
  BindGroupDescriptor foreign_layout;
  // The buffer belongs to the calling device and the layout does not, so the layout is what the
  // message must complain about.
  foreign_layout.layout = make_layout(other, {entry(0, F, BindingType::uniform_buffer())});
  foreign_layout.entries = {{0, binding(uniform)}};
  EXPECT_NE(error_of(device, [&] { (void)device.create_bind_group(foreign_layout); }).find("another device"),
            std::string::npos);
}

TEST(GpuBinding, ValidBindGroupsKeepTheirDynamicBindings) {
  const auto device = null_device(null::Preset::Full);
  const auto uniform = make_buffer(device, 1024, BufferUsages::UNIFORM);
  const auto storage = make_buffer(device, 2048, BufferUsages::STORAGE);
  // The entries are listed out of order on purpose, as are those of the descriptor below. The
  // dynamic bindings are still expected in order of binding number: 0 first, then 2.
  const auto layout = make_layout(device, {entry(2, C, BindingType::storage_buffer(false, true)),
                                           entry(0, C, BindingType::uniform_buffer(true)),
                                           entry(1, F, sampled(TextureSampleType::UnfilterableFloat)),
                                           entry(3, F, sampled(TextureSampleType::Float))});
  ASSERT_TRUE(layout.is_valid());
  // Bindings 0 and 2 are declared dynamic. The two texture bindings do not count.
  EXPECT_EQ(layout.state()->dynamic_offset_count, 2U);
  BindGroupDescriptor descriptor;
  descriptor.layout = layout;
  BufferBinding u;
  u.buffer = uniform;
  u.size = 256;
  BufferBinding s;
  s.buffer = storage;
  // The size is left unset, so the range is expected to resolve to 2048 - 512 = 1536 bytes.
  s.offset = 512;
  descriptor.entries = {
      {2, s},
      {0, u},
      // Depth views serve unfilterable bindings; float views filterable ones.
      {1, make_view(device, TextureFormat::Depth32Float, TextureViewDimension::D2, TextureUsages::TEXTURE_BINDING)},
      {3, make_view(device, TextureFormat::Rgba8UnormSrgb, TextureViewDimension::D2, TextureUsages::TEXTURE_BINDING)},
  };
  BindGroup group;
  EXPECT_EQ(error_of(device, [&] { group = device.create_bind_group(descriptor); }), "");
  // Stops the test on failure, because the state of the group is dereferenced next.
  ASSERT_TRUE(group.is_valid());
  const auto& dynamic = group.state()->dynamic_bindings;
  // Must hold before the elements are indexed, so this too stops the test.
  ASSERT_EQ(dynamic.size(), 2U);
  // Element 0 is the uniform buffer at binding 0, although it was given second in both lists.
  EXPECT_EQ(dynamic[0].offset, 0U);
  EXPECT_EQ(dynamic[0].size, 256U);
  EXPECT_FALSE(dynamic[0].storage);
  EXPECT_EQ(dynamic[1].offset, 512U);
  EXPECT_EQ(dynamic[1].size, 1536U);
  // The size of the whole buffer is kept beside the size of the bound range: 2048 against 1536.
  EXPECT_EQ(dynamic[1].buffer_size, 2048U);
  EXPECT_TRUE(dynamic[1].storage);
}

// The layout declares an array of 3. Two elements are too few unless the device allows partly
// bound arrays, while four elements or a lone buffer are refused on both devices.
TEST(GpuBinding, BindingArraysNeedEveryElementUnlessPartlyBound) {
  using N = FeaturesNative;
  const auto strict = null_device(null::Preset::Full, {N::BUFFER_BINDING_ARRAY}, null::preset_limits(null::Preset::Full));
  const auto partial = null_device(null::Preset::Full, {N::BUFFER_BINDING_ARRAY | N::PARTIALLY_BOUND_BINDING_ARRAY},
                                   null::preset_limits(null::Preset::Full));
  // Buffers and layouts are made anew for each device, since objects of one device cannot be used
  // with the other.
  for (const auto* device : {&strict, &partial}) {
    const auto buffer = make_buffer(*device, 256, BufferUsages::UNIFORM);
    BufferBinding one;
    one.buffer = buffer;
    BindGroupDescriptor descriptor;
    descriptor.layout = make_layout(*device, {entry(0, F, BindingType::uniform_buffer(), 3)});
    descriptor.entries = {{0, std::vector<BufferBinding>{one, one}}};
    const auto message = error_of(*device, [&] { (void)device->create_bind_group(descriptor); });
    // Covers both outcomes in one check: the message must name the feature on the strict device
    // and must not name it on the partial one. Comparing addresses works because the loop walks
    // pointers to these two locals.
    EXPECT_EQ(message.find("PARTIALLY_BOUND_BINDING_ARRAY") != std::string::npos, device == &strict) << message;
    // Partial binding excuses missing elements but not extra ones, so 4 against a count of 3 fails
    // on both devices.
    descriptor.entries = {{0, std::vector<BufferBinding>(4, one)}};
    EXPECT_NE(error_of(*device, [&] { (void)device->create_bind_group(descriptor); }).find("holds 4"),
              std::string::npos);
    // A single buffer is not taken as an array of one. The kind of resource must match the layout
    // even where missing elements are allowed.
    descriptor.entries = {{0, one}};
    EXPECT_NE(error_of(*device, [&] { (void)device->create_bind_group(descriptor); }).find("holds a buffer"),
              std::string::npos);
  }
}

TEST(GpuBinding, PipelineLayoutMisuseIsRefusedAtCreation) {
  // Has the push constant feature, so the range cases reach the checks on the ranges themselves.
  // The plain device lacks it and serves the case about the missing feature.
  const auto device = null_device(null::Preset::Full, FeaturesNative::PUSH_CONSTANTS, null::preset_limits(null::Preset::Full));
  const auto plain = null_device(null::Preset::Full);
  // Belongs to plain, so passing it to the other device gives the foreign group case.
  const auto group = make_layout(plain, {entry(0, F, BindingType::uniform_buffer())});
  std::vector<BindGroupLayoutEntry> ten;
  // Ten textures fit the limit of 16 within one layout. Using that layout twice gives 20, so the
  // failure can come only from adding up the groups.
  for (std::uint32_t i = 0; i < 10; ++i) ten.push_back(entry(i, F, sampled()));
  const auto ten_textures = make_layout(plain, ten);
  // The end is exclusive: 16 to 16 holds no bytes, and a range ending at 16 may be followed by one
  // starting at 16.
  const auto range = [](ShaderStages stages, std::uint32_t start, std::uint32_t end) {
    PushConstantRange r;
    r.stages = stages;
    r.start = start;
    r.end = end;
    return r;
  };
  struct Case {
    const char* name;
    const Device* device;
    std::vector<BindGroupLayout> groups;
    std::vector<PushConstantRange> ranges;
    const char* expected;
  };
  // The same layout may fill several slots and counts once for each, which is how five groups
  // arise from one object. In the last case the byte ranges 0 to 16 and 16 to 32 do not overlap.
  // What is refused is the fragment stage appearing in both.
  const std::vector<Case> cases = {
      {"5 bind groups", &plain, {group, group, group, group, group}, {}, "5 bind group layouts, more than the limit max_bind_groups (4)"},
      {"invalid group", &plain, {group, make_layout(plain, {entry(0, ShaderStages::NONE, sampled())})}, {},
       "bind group layout 1 is invalid"},
      {"foreign group", &device, {group}, {}, "belongs to another device"},
      {"totals across groups", &plain, {ten_textures, ten_textures}, {}, "sees 20 sampled textures"},
      {"push constants without feature", &plain, {}, {range(V, 0, 16)}, "need the feature PUSH_CONSTANTS"},
      {"inverted range", &device, {}, {range(V, 16, 16)}, "empty or inverted"},
      {"unaligned range", &device, {}, {range(V, 2, 16)}, "not multiples of 4"},
      {"range beyond limit", &device, {}, {range(V, 0, 512)}, "max_push_constant_size (256)"},
      {"range without stage", &device, {}, {range(ShaderStages::NONE, 0, 16)}, "visible to no stage"},
      {"stage in two ranges", &device, {}, {range(V | F, 0, 16), range(F, 16, 32)}, "names a stage an earlier range"},
  };
  for (const auto& c : cases) {
    PipelineLayoutDescriptor descriptor;
    descriptor.label = "pl";
    descriptor.bind_group_layouts = c.groups;
    descriptor.push_constant_ranges = c.ranges;
    PipelineLayout layout;
    // The descriptor is built before this call, so error_of sees just the creation of the pipeline
    // layout.
    const auto message = error_of(*c.device, [&] { layout = c.device->create_pipeline_layout(descriptor); });
    EXPECT_FALSE(layout.is_valid()) << c.name;
    EXPECT_NE(message.find("create_pipeline_layout: PipelineLayout 'pl' is invalid: "), std::string::npos) << c.name;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
  PipelineLayoutDescriptor fine;
  // No stage appears twice, and the second range ends exactly at the limit of 256, so the limit is
  // inclusive.
  fine.push_constant_ranges = {range(V, 0, 16), range(F | C, 16, 256)};
  EXPECT_EQ(error_of(device, [&] { EXPECT_TRUE(device.create_pipeline_layout(fine).is_valid()); }), "");
  // Equal entries make compatible layouts.
  EXPECT_TRUE(detail::compatible(*group.state(), *make_layout(plain, {entry(0, F, BindingType::uniform_buffer())}).state()));
  // One uniform buffer against ten textures: both layouts are valid and come from the same device,
  // so the difference lies in their entries.
  EXPECT_FALSE(detail::compatible(*group.state(), *ten_textures.state()));
}

}  // namespace platform::gpu::binding_test
