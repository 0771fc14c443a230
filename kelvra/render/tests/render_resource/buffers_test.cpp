/*
 * Checks the typed buffer wrappers, which keep values on the CPU side, lay them out by shader
 * rules and write them to the GPU when told to. Each test fills a wrapper, writes it, and compares
 * the null device's trace with the exact calls expected, so both the sizes and the choice between
 * a new buffer and a rewrite are pinned. Some tests also copy the buffer back and read values at
 * their shader offsets. Taking a trace empties it, and the read-back helper discards what its own
 * work adds, so each comparison covers only the calls since the last one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "kelvra_render/render_resource/buffer_vec.hpp"
#include "kelvra_render/render_resource/gpu_array_buffer.hpp"
#include "kelvra_render/render_resource/storage_buffer.hpp"
#include "kelvra_render/render_resource/uniform_buffer.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu.hpp"

namespace kelvra_render::render_resource::buffers_test {

// Three 4-byte scalars lie at offsets 0, 4 and 8, which gives the 12-byte buffer expected below.
struct Globals {
  float time = 0;
  float delta_time = 0;
  std::uint32_t frame_count = 0;
};

// 80 bytes in both address spaces.
struct Instance {
  vecmath::Mat4 world_from_local;
  vecmath::Vec3 tint;
  // The matrix takes bytes 0 to 63 and the tint 64 to 75, so the flags fill the last lane at
  // offset 76. The dynamic buffer test reads them back there.
  std::uint32_t flags = 0;
};

// The counts take 16 bytes and each element of the trailing array another 16, so the size depends
// on the value: n elements need 16 + 16 * n bytes.
struct Clusters {
  vecmath::UVec4 counts;
  std::vector<vecmath::Vec4> data;
};

}  // namespace kelvra_render::render_resource::buffers_test

namespace bt = kelvra_render::render_resource::buffers_test;

// A template may only be specialized from a namespace that encloses it, which is why the test
// namespace is closed around these three. The member lists give the shader's field order, and so
// must follow the structs.
template <>
struct platform::buffer_layout::ShaderType<bt::Globals>
    : Struct<&bt::Globals::time, &bt::Globals::delta_time, &bt::Globals::frame_count> {};
template <>
struct platform::buffer_layout::ShaderType<bt::Instance>
    : Struct<&bt::Instance::world_from_local, &bt::Instance::tint, &bt::Instance::flags> {};
template <>
struct platform::buffer_layout::ShaderType<bt::Clusters>
    : Struct<&bt::Clusters::counts, &bt::Clusters::data> {};

namespace kelvra_render::render_resource::buffers_test {

namespace gpu = platform::gpu;
using Lines = std::vector<std::string>;

// The plain device is the same one the render device wraps; the trace and read-back helpers take
// it directly.
struct Env {
  gpu::Device device;
  renderer::RenderDevice render_device;
  renderer::RenderQueue queue;
};

// Passing smaller limits makes the device behave like a weaker one, which the last test uses to go
// without storage buffers.
Env make_env(const gpu::Limits& limits = {}) {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  gpu::DeviceDescriptor descriptor;
  descriptor.required_limits = limits;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device(descriptor);
  if (!made) throw std::runtime_error(made.error().message);
  // Starts recording before any wrapper exists, so the first trace a test takes holds every
  // creation.
  gpu::null::start_trace(made->first);
  return Env{made->first, renderer::RenderDevice(made->first), renderer::RenderQueue(made->second)};
}

// The bytes of a buffer made with COPY_SRC, through a copy into a mapped buffer.
std::vector<std::uint8_t> contents(const Env& env, const Buffer& buffer) {
  const auto size = buffer.value().size();
  // A buffer with other usages cannot also be mapped for reading under WebGPU's rules, so the
  // bytes travel through a second buffer that has only the two permitted usages.
  const auto readback = env.device.create_buffer(
      {"readback", size, gpu::BufferUsages::MAP_READ | gpu::BufferUsages::COPY_DST, false});
  const auto encoder = env.device.create_command_encoder();
  encoder.copy_buffer_to_buffer(buffer.value(), 0, readback, 0, size);
  (void)env.queue.value().submit(encoder.finish());
  auto bytes = platform::testing::read_mapped(env.device, readback);
  if (!bytes) throw std::runtime_error("the read-back buffer did not map");
  (void)gpu::null::take_trace(env.device);
  // The trace has just been emptied to hide the copy, and that also drops lines the caller has not
  // taken yet. Take the trace first and call this afterwards.
  return std::move(*bytes);
}

// Copies the bytes out instead of casting the pointer, since the offset need not suit the
// alignment of T. The caller must keep offset + sizeof(T) within the bytes, and T must be
// trivially copyable.
template <class T>
T read(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Returns an empty text if nothing panicked, so a search for the expected words then fails as it
// should. Exceptions of other types pass through.
template <class F>
std::string panic_of(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

// The binding's buffer window as (offset, size), or none.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> window(
    const std::optional<gpu::BindingResource>& binding) {
  // No binding is kept apart from a binding without a size, which reaches to the end of its
  // buffer.
  if (!binding) return std::nullopt;
  const auto& buffer = std::get<gpu::BufferBinding>(*binding);
  return std::pair{buffer.offset, buffer.size};
}

TEST(RenderResourceUniformBuffer, TheFirstWriteMakesTheBufferAndLaterOnesWriteIt) {
  const Env env = make_env();
  UniformBuffer<Globals> uniform;
  EXPECT_EQ(uniform.buffer_usage(), gpu::BufferUsages::COPY_DST | gpu::BufferUsages::UNIFORM);
  EXPECT_FALSE(uniform.binding().has_value());
  // Added before the first write, so the first buffer is already created with it.
  uniform.add_usages(gpu::BufferUsages::COPY_SRC);  // so that the test can read it back

  // The largest 32-bit integer has no exact float form, so reading it back unchanged shows that
  // the field was stored as an integer.
  uniform.set(Globals{3599.5F, 0.25F, 4294967295U});
  uniform.write_buffer(env.render_device, env.queue);
  ASSERT_TRUE(uniform.buffer().has_value());
  // The first write fills the new buffer through a mapping at creation, which is why no
  // write_buffer line appears. The second write, below, goes through the queue to the same buffer.
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 12", "map_buffer (unlabelled) offset 0 size 12",
                   "unmap_buffer (unlabelled)"}));
  const BufferId first = uniform.buffer()->id();
  auto bytes = contents(env, *uniform.buffer());
  EXPECT_EQ(read<float>(bytes, 0), 3599.5F);
  EXPECT_EQ(read<std::uint32_t>(bytes, 8), 4294967295U);

  uniform.get_mut().frame_count = 0;
  uniform.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"write_buffer (unlabelled) offset 0 size 12"}));
  EXPECT_EQ(uniform.buffer()->id(), first);
  EXPECT_EQ(read<std::uint32_t>(contents(env, *uniform.buffer()), 8), 0U);
  EXPECT_EQ(window(uniform.binding()),
            (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, std::nullopt}));

  // A new label makes a new buffer once; the same label again changes nothing.
  uniform.set_label(std::string("globals"));
  uniform.write_buffer(env.render_device, env.queue);
  uniform.set_label(std::string("globals"));
  uniform.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer 'globals' size 12", "map_buffer 'globals' offset 0 size 12",
                   "unmap_buffer 'globals'", "write_buffer 'globals' offset 0 size 12"}));
  EXPECT_NE(uniform.buffer()->id(), first);
}

TEST(RenderResourceStorageBuffer, TheAreaGrowsWithTheValueAndTheBindingFollowsIt) {
  const Env env = make_env();
  StorageBuffer<Clusters> storage;
  storage.add_usages(gpu::BufferUsages::COPY_SRC);
  EXPECT_FALSE(storage.binding().has_value());

  // An empty runtime-sized array still counts one element.
  storage.write_buffer(env.render_device, env.queue);
  // Sixteen bytes of counts plus one element of 16 give 32, although the array is empty.
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 32", "map_buffer (unlabelled) offset 0 size 32",
                   "unmap_buffer (unlabelled)"}));
  EXPECT_EQ(window(storage.binding()), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, 32}));

  storage.get_mut().counts = {3, 0, 0, 0};
  storage.get_mut().data = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  storage.write_buffer(env.render_device, env.queue);
  // Three elements need 16 + 3 * 16 = 64 bytes, more than the 32 there are, so a new buffer
  // replaces the old one.
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 64", "map_buffer (unlabelled) offset 0 size 64",
                   "unmap_buffer (unlabelled)"}));
  const auto bytes = contents(env, *storage.buffer());
  // The third element starts at 16 + 2 * 16 = 48.
  EXPECT_EQ(read<vecmath::Vec4>(bytes, 48), (vecmath::Vec4{9, 10, 11, 12}));

  // Fewer elements: the whole area is written in place, the binding covers what was written.
  storage.get_mut().data.resize(1);
  storage.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"write_buffer (unlabelled) offset 0 size 64"}));
  // The binding has to shrink with the value, because a shader works out the length of a
  // runtime-sized array from the bound size: (32 - 16) / 16 = 1 element, where the full 64 bytes
  // would show 3.
  EXPECT_EQ(window(storage.binding()), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, 32}));
}

TEST(RenderResourceDynamicUniformBuffer, ValuesTakeOneAlignedSlotEachAndTheBufferNeverShrinks) {
  const Env env = make_env();
  DynamicUniformBuffer<Instance> dynamic;
  dynamic.add_usages(gpu::BufferUsages::COPY_SRC);
  // Asking for room for no values gives no writer and makes no buffer.
  EXPECT_FALSE(dynamic.get_writer(0, env.render_device, env.queue).has_value());
  EXPECT_FALSE(dynamic.buffer().has_value());
  EXPECT_FALSE(dynamic.binding().has_value());

  std::vector<std::uint32_t> offsets;
  {
    // The inner block ends the writer's life before the trace and the contents are read. Room for
    // three values is 3 * 256 = 768 bytes, since each 80-byte value is rounded up to the 256-byte
    // offset alignment.
    auto writer = dynamic.get_writer(3, env.render_device, env.queue);
    ASSERT_TRUE(writer.has_value());
    for (std::uint32_t i = 0; i < 3; ++i) {
      Instance instance;
      instance.flags = i + 1;
      // Write returns the byte offset of the value, ready to be used as the dynamic offset when
      // the group is bound.
      offsets.push_back(writer->write(instance));
    }
    // A fourth value would start at 3 * 256 = 768, which is the end of the buffer, so the writer
    // panics instead of growing it.
    EXPECT_NE(panic_of([&] { writer->write(Instance{}); }).find("no room for a value at offset 768"),
              std::string::npos);
  }
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 256, 512}));
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 768", "write_buffer (unlabelled) offset 0 size 768"}));
  const auto bytes = contents(env, *dynamic.buffer());
  EXPECT_EQ(read<std::uint32_t>(bytes, 512 + 76), 3U);
  // The binding spans one value of 80 bytes; the dynamic offset moves that window from slot to
  // slot.
  EXPECT_EQ(window(dynamic.binding()), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, 80}));

  // Fewer values stage only their slots of the same buffer; a new label makes it anew at exactly the
  // size asked for.
  const BufferId first = dynamic.buffer()->id();
  (void)dynamic.get_writer(1, env.render_device, env.queue);
  EXPECT_EQ(dynamic.buffer()->id(), first);
  dynamic.set_label(std::string("instances"));
  (void)dynamic.get_writer(2, env.render_device, env.queue);
  // One value rewrites 256 bytes of the old buffer. The relabelled one is made for two values, 512
  // bytes, and so is smaller than the 768 it replaces.
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"write_buffer (unlabelled) offset 0 size 256", "create_buffer 'instances' size 512",
                   "write_buffer 'instances' offset 0 size 512"}));
  // With a 64-bit size, about 2^60 slots of 2^8 bytes come to 2^68 bytes, which must be caught
  // before the product wraps round to a small buffer.
  EXPECT_NE(panic_of([&] {
              (void)dynamic.get_writer(SIZE_MAX / 16, env.render_device, env.queue);
            }).find("overflows a buffer size"),
            std::string::npos);
}

TEST(RenderResourceBufferVec, ValuesAreLaidOutOneArrayElementApart) {
  const Env env = make_env();
  BufferVec<vecmath::Vec3> vec(gpu::BufferUsages::VERTEX | gpu::BufferUsages::STORAGE);
  // A vec3 holds 12 bytes but is aligned to 16, so array elements lie 16 bytes apart.
  EXPECT_EQ(vec.item_size(), 16U);
  EXPECT_EQ(vec.push({1, 2, 3}), 0U);
  EXPECT_EQ(vec.push({4, 5, 6}), 1U);
  EXPECT_EQ(vec.len(), 2U);
  // Starts as zeros because the padding lane after each vector is compared too and must be zero.
  std::vector<std::uint8_t> expected(32, 0);
  const float lanes[] = {1, 2, 3, 0, 4, 5, 6, 0};
  std::memcpy(expected.data(), lanes, sizeof(lanes));
  EXPECT_EQ(std::vector<std::uint8_t>(vec.bytes().begin(), vec.bytes().end()), expected);

  vec.write_buffer(env.render_device, env.queue);
  // The wrapper adds COPY_DST to the usages it was given, as it fills its buffer by queue writes.
  EXPECT_EQ(vec.buffer()->value().usage(),
            gpu::BufferUsages::VERTEX | gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST);
  vec.truncate(1);
  vec.write_buffer(env.render_device, env.queue);
  vec.clear();
  // With no values left this write leaves no line in the trace; the 16-byte line below comes from
  // the truncated write before it.
  vec.write_buffer(env.render_device, env.queue);
  // A changed label makes a buffer even for no values.
  vec.set_label(std::string("oit_layers"));
  vec.reserve(0, env.render_device);
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 32", "write_buffer (unlabelled) offset 0 size 32",
                   "write_buffer (unlabelled) offset 0 size 16", "create_buffer 'oit_layers' size 0"}));
  EXPECT_EQ(window(vec.binding()), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, std::nullopt}));
}

TEST(RenderResourceGpuArrayBuffer, StorageDevicesIndexOneBuffer) {
  const Env env = make_env();
  GpuArrayBuffer<Instance> array(env.render_device);
  EXPECT_TRUE(array.is_storage());
  EXPECT_FALSE(GpuArrayBuffer<Instance>::batch_size(env.render_device.limits()).has_value());
  EXPECT_FALSE(array.binding().has_value());
  // On a storage device the index is simply the position in the array, with no dynamic offset. The
  // records lie 80 bytes apart without slot padding, so three take 240 bytes.
  for (std::uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(array.push(Instance{}), (GpuArrayBufferIndex{i, std::nullopt}));
  array.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer (unlabelled) size 240", "write_buffer (unlabelled) offset 0 size 240"}));
  EXPECT_EQ(window(array.binding()),
            (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, std::nullopt}));
  array.clear();
  // Clearing starts the indices again at 0.
  EXPECT_EQ(array.push(Instance{}), (GpuArrayBufferIndex{0, std::nullopt}));
}

TEST(RenderResourceGpuArrayBuffer, DevicesWithoutStorageBuffersFillUniformBatches) {
  // 16384-byte uniform bindings hold 204 records of 80 bytes; a batch's slot is 16384 bytes.
  const Env env = make_env(gpu::Limits::downlevel_webgl2_defaults());
  GpuArrayBuffer<Instance> array(env.render_device);
  EXPECT_FALSE(array.is_storage());
  // 16384 / 80 is 204.8, rounded down because a record may not straddle two batches.
  EXPECT_EQ(GpuArrayBuffer<Instance>::batch_size(env.render_device.limits()), 204U);

  std::vector<GpuArrayBufferIndex> indices;
  // One record more than a batch holds, so that the last one has to open a second batch.
  for (std::uint32_t i = 0; i < 205; ++i) {
    Instance instance;
    instance.flags = i;
    indices.push_back(array.push(instance));
  }
  EXPECT_EQ(indices[0], (GpuArrayBufferIndex{0, 0U}));
  EXPECT_EQ(indices[203], (GpuArrayBufferIndex{203, 0U}));
  // The first batch ends at 204 * 80 = 16320, and the next multiple of 256 is 16384. Record 204 is
  // therefore index 0 at that offset.
  EXPECT_EQ(indices[204], (GpuArrayBufferIndex{0, 16384U}));
  array.write_buffer(env.render_device, env.queue);
  // The second batch holds one record but is padded to its full slot, 2 * 16384 = 32768. Otherwise
  // a binding of 204 records at the second offset would run past the end of the buffer.
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"create_buffer (unlabelled) size 32768",
                                                      "write_buffer (unlabelled) offset 0 size 32768"}));
  EXPECT_EQ(window(array.binding()), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{0, 204 * 80}));

  // After a clear the next frame starts again at the first batch, in the same buffer.
  array.clear();
  EXPECT_EQ(array.push(Instance{}), (GpuArrayBufferIndex{0, 0U}));
  array.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"write_buffer (unlabelled) offset 0 size 16384"}));
}

}  // namespace kelvra_render::render_resource::buffers_test
