/*
 * Checks the render-side wrappers for GPU objects, mostly against a no-op device that records the
 * calls it receives. Such a test builds an Env, acts through the wrappers, then compares ids,
 * sizes and recorded trace lines. Taking the trace also empties it, so each comparison covers only
 * the calls made since the previous one. Where exact id numbers matter, the counters are pinned
 * first; elsewhere ids are only compared with each other. The error text and bindless layout tests
 * work on plain values and need no device, and the shared empty layout is driven through its whole
 * life in a child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "kelvra_render/render_resource/as_bind_group_error.hpp"
#include "kelvra_render/render_resource/bind_group.hpp"
#include "kelvra_render/render_resource/bind_group_layout.hpp"
#include "kelvra_render/render_resource/bindless.hpp"
#include "kelvra_render/render_resource/buffer_vec.hpp"
#include "kelvra_render/render_resource/empty_bind_group_layout.hpp"
#include "kelvra_render/render_resource/owned_binding_resource.hpp"
#include "kelvra_render/render_resource/resource_id.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/testing/death_test.hpp"

namespace kelvra_render::render_resource::wrappers_test {

namespace gpu = platform::gpu;
using Lines = std::vector<std::string>;

// Sets a kind's counter for the length of a test and puts the old value back afterwards.
class IdsFrom {
 public:
  IdsFrom(IdKind kind, std::uint32_t next) : kind_(kind), saved_(detail::exchange_id_counter(kind, next)) {}
  // A copy would put the saved count back a second time, possibly rewinding the counter over ids
  // taken in between.
  IdsFrom(const IdsFrom&) = delete;
  IdsFrom& operator=(const IdsFrom&) = delete;
  ~IdsFrom() { (void)detail::exchange_id_counter(kind_, saved_); }

 private:
  IdKind kind_;
  std::uint32_t saved_;
};

// `device` is the raw handle behind `render_device`. Tests use it to read the trace and to create
// raw objects that are then converted to wrappers.
struct Env {
  gpu::Device device;
  renderer::RenderDevice render_device;
  renderer::RenderQueue queue;
};

// Builds the device on the no-op backend, so no graphics hardware is needed. Recording starts
// before the Env is handed out, so a test's first creation is already in its trace. A refused
// device request throws and ends the test there.
Env make_env() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
  if (!made) throw std::runtime_error(made.error().message);
  gpu::null::start_trace(made->first);
  return Env{made->first, renderer::RenderDevice(made->first), renderer::RenderQueue(made->second)};
}

// Answers the panic's message, or an empty string when `f` returns normally. Other exceptions pass
// through, so they are not mistaken for the panic a test expects.
template <class F>
std::string panic_of(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

Texture small_texture(const Env& env) {
  gpu::TextureDescriptor d;
  d.label = "tex";
  d.size = {4, 4, 1};
  d.format = gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsages::TEXTURE_BINDING;
  return or_panic(env.render_device.create_texture(d));
}

TEST(RenderResourceWrappers, ConversionsAndViewsTakeFreshIdsOfTheirOwnKind) {
  const IdsFrom layouts(IdKind::BindGroupLayout, 1);
  const IdsFrom groups(IdKind::BindGroup, 1);
  const IdsFrom views(IdKind::TextureView, 1);
  const Env env = make_env();

  gpu::BindGroupLayoutDescriptor ld;
  ld.label = "layout";
  // The id comes from the conversion, not from the descriptor: two layouts made from the same `ld`
  // get ids 1 and 2.
  const BindGroupLayout layout(env.device.create_bind_group_layout(ld));
  const BindGroupLayout second(env.device.create_bind_group_layout(ld));
  EXPECT_EQ(layout.id.get(), 1U);
  EXPECT_EQ(second.id.get(), 2U);
  // Copying a wrapper takes no new id. The copy keeps id 1 and refers to the same GPU layout, so
  // equal ids mean the same object.
  const BindGroupLayout copy = layout;
  EXPECT_EQ(copy.id, layout.id);
  EXPECT_TRUE(copy.value == layout.value);
  EXPECT_EQ(debug_string(layout.id), "BindGroupLayoutId(1)");
  EXPECT_EQ(debug_string(layout),
            "BindGroupLayout { id: BindGroupLayoutId(1), value: BindGroupLayout { label: \"layout\" } }");

  gpu::BindGroupDescriptor gd;
  // The GPU descriptor wants the raw layout, so the wrapper's `value` is passed.
  gd.layout = layout.value;
  const BindGroup group(env.device.create_bind_group(gd));
  EXPECT_EQ(group.id().get(), 1U);

  // The trace is emptied once the texture exists, so the final comparison sees the two view
  // creations and none of the setup.
  const Texture texture = small_texture(env);
  (void)gpu::null::take_trace(env.device);
  gpu::TextureViewDescriptor vd;
  vd.label = "view";
  const TextureView view = or_panic(texture.create_view(vd));
  // Asking again with the same descriptor makes a second view with its own id; nothing is cached,
  // as the two trace lines confirm.
  const TextureView other = or_panic(texture.create_view(vd));
  EXPECT_EQ(view.id().get(), 1U);
  EXPECT_EQ(other.id().get(), 2U);
  EXPECT_TRUE(view.value().texture() == texture.value());
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_texture_view 'view'", "create_texture_view 'view'"}));
}

TEST(RenderResourceWrappers, OwnedBindingResourceBindsWhatItOwns) {
  const Env env = make_env();
  gpu::BufferDescriptor bd;
  bd.size = 16;
  bd.usage = gpu::BufferUsages::UNIFORM;
  const Buffer buffer = or_panic(env.render_device.create_buffer(bd));
  const Texture texture = small_texture(env);
  const TextureView view = or_panic(texture.create_view({}));
  const Sampler sampler = or_panic(env.render_device.create_sampler({}));

  const auto whole = OwnedBindingResource(buffer).get_binding();
  // ASSERT is needed here because std::get on the wrong alternative would throw instead of
  // reporting a plain test failure.
  ASSERT_TRUE(std::holds_alternative<gpu::BufferBinding>(whole));
  EXPECT_TRUE(std::get<gpu::BufferBinding>(whole).buffer == buffer.value());
  EXPECT_EQ(std::get<gpu::BufferBinding>(whole).offset, 0U);
  // Offset 0 with no size stands for the whole buffer; the 16 bytes are not spelled out in the
  // binding.
  EXPECT_EQ(std::get<gpu::BufferBinding>(whole).size, std::nullopt);

  const auto bound_view = OwnedBindingResource(view).get_binding();
  ASSERT_TRUE(std::holds_alternative<gpu::TextureView>(bound_view));
  EXPECT_TRUE(std::get<gpu::TextureView>(bound_view) == view.value());
  const auto bound_sampler = OwnedBindingResource(sampler).get_binding();
  ASSERT_TRUE(std::holds_alternative<gpu::Sampler>(bound_sampler));
  EXPECT_TRUE(std::get<gpu::Sampler>(bound_sampler) == sampler.value());

  // Views are 2D and samplers filtering unless told otherwise.
  EXPECT_EQ(OwnedBindingResource(view).texture_view_dimension(), gpu::TextureViewDimension::D2);
  EXPECT_EQ(OwnedBindingResource(view, gpu::TextureViewDimension::CubeArray).texture_view_dimension(),
            gpu::TextureViewDimension::CubeArray);
  EXPECT_EQ(OwnedBindingResource(sampler).sampler_binding_type(), gpu::SamplerBindingType::Filtering);
  EXPECT_EQ(OwnedBindingResource(sampler, gpu::SamplerBindingType::Comparison).sampler_binding_type(),
            gpu::SamplerBindingType::Comparison);

  // Owned data is the fourth alternative, index 3. It holds plain bytes and no GPU object, so
  // asking for a binding panics rather than returning something empty.
  const OwnedBindingResource data(OwnedData{{1, 2, 3}});
  EXPECT_EQ(data.value().index(), 3U);
  EXPECT_EQ(panic_of([&] { (void)data.get_binding(); }), "`OwnedData` has no binding resource");
}

TEST(RenderResourceWrappers, AsBindGroupErrorDisplayTexts) {
  const std::vector<std::pair<AsBindGroupError, std::string>> cases{
      {{AsBindGroupError::NotGenerated{}}, "The bind group could not be generated"},
      {{AsBindGroupError::UseAsBindGroup{}}, "Create the bind group via `as_bind_group()` instead"},
      {{AsBindGroupError::SamplerTypeMismatch{3, "NonFiltering", "Filtering"}},
       "At binding index 3, the provided image sampler `NonFiltering` does not match the required sampler "
       "type(s) `Filtering`."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

TEST(RenderResourceBindless, BindingNumbersOfTheFixedKinds) {
  // The range runs past both ends of the numbered kinds. Values 2 to 10 map to bindings 1 to 9,
  // while 0, 1, 11 and 12 have no fixed number.
  for (std::uint32_t value = 0; value <= 12; ++value) {
    const auto number = binding_number(static_cast<BindlessResourceType>(value));
    if (value >= 2 && value <= 10)
      EXPECT_EQ(number, value - 1) << value;
    else
      EXPECT_EQ(number, std::nullopt) << value;
  }
  // Texture2d has enumerator value 6, so its binding is 5, the same slot where the layout test
  // below expects the 2D texture array.
  EXPECT_EQ(binding_number(BindlessResourceType::Texture2d), 5U);
  EXPECT_EQ(binding_number(BindlessResourceType::DataBuffer), std::nullopt);
  EXPECT_EQ(debug_string(BindlessIndex{7}), "BindlessIndex(7)");
}

TEST(RenderResourceBindless, LayoutEntriesHoldTheIndexTableAndNineArrays) {
  const auto entries = create_bindless_bind_group_layout_entries(16, 64, 0);
  ASSERT_EQ(entries.size(), 10U);
  const auto all = gpu::ShaderStages::VERTEX | gpu::ShaderStages::FRAGMENT | gpu::ShaderStages::COMPUTE;
  for (const auto& entry : entries) EXPECT_EQ(entry.visibility, all);

  EXPECT_EQ(entries[0].binding, 0U);
  // The table holds 16 indices of 4 bytes each, hence 64 bytes. That this equals the slot count of
  // 64 passed above is a coincidence of the chosen arguments.
  EXPECT_EQ(entries[0].ty, gpu::BindingType::storage_buffer(true, false, 64));
  EXPECT_EQ(entries[0].count, std::nullopt);

  using D = gpu::TextureViewDimension;
  const std::vector<gpu::BindingType> arrays{
      gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Filtering),
      gpu::BindingType::sampler_binding(gpu::SamplerBindingType::NonFiltering),
      gpu::BindingType::sampler_binding(gpu::SamplerBindingType::Comparison),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::D1),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::D2),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::D2Array),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::D3),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::Cube),
      gpu::BindingType::texture(gpu::TextureSampleType::Float, D::CubeArray),
  };
  // Entry 0 is the index table, so each array sits one place later than in this list: `arrays[4]`,
  // the 2D textures, is entry 5 at binding 5. The order of the list is therefore part of what is
  // checked.
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    EXPECT_EQ(entries[i + 1].binding, i + 1);
    EXPECT_EQ(entries[i + 1].ty, arrays[i]) << i;
    EXPECT_EQ(entries[i + 1].count, 64U);
  }

  // The table's byte size does not wrap for a length near the 32-bit limit.
  EXPECT_EQ(create_bindless_bind_group_layout_entries(0x40000000U, 1, 10)[0].ty.min_binding_size,
            std::uint64_t{0x100000000});
  // The slot count becomes each array's `count`, and zero is refused with a panic instead of
  // yielding a layout.
  EXPECT_EQ(panic_of([] { (void)create_bindless_bind_group_layout_entries(16, 0, 0); }),
            "Bindless slot count must be nonzero");
}

TEST(RenderResourceBufferVec, GrowingByOneValueMakesANewBufferEachFrame) {
  const Env env = make_env();
  RawBufferVec<std::uint32_t> vec(gpu::BufferUsages::STORAGE);
  vec.set_label(std::string("instances"));
  std::vector<BufferId> ids;
  for (std::uint32_t frame = 1; frame <= 3; ++frame) {
    vec.push(frame);
    vec.write_buffer(env.render_device, env.queue);
    ASSERT_TRUE(vec.buffer().has_value());
    // Capacity grows to exactly what is needed, with no spare room: 1, 2, then 3 values of 4
    // bytes, so the buffer is 4, 8, then 12 bytes and must be remade every frame.
    EXPECT_EQ(vec.capacity(), frame);
    EXPECT_EQ(vec.buffer()->value().size(), frame * 4U);
    // The vector adds COPY_DST to the usage it was given, since filling the buffer through the
    // queue requires it.
    EXPECT_EQ(vec.buffer()->value().usage(), gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_DST);
    ids.push_back(vec.buffer()->id());
  }
  // The buffer counter is not pinned in this test, so only the increasing order is checked. Rising
  // ids show that each frame got a new buffer.
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer 'instances' size 4", "write_buffer 'instances' offset 0 size 4",
                   "create_buffer 'instances' size 8", "write_buffer 'instances' offset 0 size 8",
                   "create_buffer 'instances' size 12", "write_buffer 'instances' offset 0 size 12"}));

  // Fewer values reuse the buffer; no values write nothing and keep the buffer.
  const BufferId last = vec.buffer()->id();
  // One value now writes 4 bytes into the 12-byte buffer. Shrinking never lowers the capacity,
  // which is still 3 at the end.
  vec.truncate(1);
  vec.write_buffer(env.render_device, env.queue);
  vec.clear();
  vec.write_buffer(env.render_device, env.queue);
  EXPECT_EQ(vec.buffer()->id(), last);
  EXPECT_EQ(vec.capacity(), 3U);
  EXPECT_EQ(gpu::null::take_trace(env.device), Lines({"write_buffer 'instances' offset 0 size 4"}));
}

TEST(RenderResourceBufferVec, ALabelChangeRemakesTheBufferOnlyWhereTheKindAsks) {
  const Env env = make_env();
  RawBufferVec<std::uint64_t> raw(gpu::BufferUsages::VERTEX);
  raw.set_label(std::string("a"));
  // With no values there is nothing to size a buffer by, so neither this call nor the zero reserve
  // below makes one. The label change stays pending until a buffer is really created.
  raw.write_buffer(env.render_device, env.queue);
  raw.reserve(0, env.render_device);
  EXPECT_FALSE(raw.buffer().has_value());
  EXPECT_TRUE(raw.label_changed());
  raw.push(9);
  raw.write_buffer(env.render_device, env.queue);
  raw.set_label(std::string("a"));  // the same label: nothing to remake
  raw.write_buffer(env.render_device, env.queue);
  // One value still fits, so only the new label forces this remake. The fresh buffer starts
  // without the data, which is why a full write follows the creation in the trace.
  raw.set_label(std::string("b"));
  raw.write_buffer(env.render_device, env.queue);
  EXPECT_FALSE(raw.label_changed());
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer 'a' size 8", "write_buffer 'a' offset 0 size 8",
                   "write_buffer 'a' offset 0 size 8", "create_buffer 'b' size 8",
                   "write_buffer 'b' offset 0 size 8"}));

  // This kind acts on a label change even at zero capacity: the first zero reserve makes nothing,
  // but the one after `set_label` creates a buffer of size 0. The raw kind above left the same
  // request without a buffer.
  UninitBufferVec<std::uint32_t> uninit(gpu::BufferUsages::STORAGE);
  uninit.reserve(0, env.render_device);
  EXPECT_FALSE(uninit.buffer().has_value());
  uninit.set_label(std::string("gpu-only"));
  uninit.reserve(0, env.render_device);
  ASSERT_TRUE(uninit.buffer().has_value());
  EXPECT_EQ(uninit.buffer()->value().size(), 0U);
  // Five values of 4 bytes need 20 bytes, so the empty buffer is replaced. The later request for 2
  // already fits and leaves no trace line.
  uninit.reserve(5, env.render_device);
  uninit.reserve(2, env.render_device);
  EXPECT_EQ(uninit.capacity(), 5U);
  EXPECT_EQ(gpu::null::take_trace(env.device),
            Lines({"create_buffer 'gpu-only' size 0", "create_buffer 'gpu-only' size 20"}));
}

TEST(RenderResourceBufferVec, ACountWhoseByteSizeOverflowsStopsWithAClearMessage) {
  const Env env = make_env();
  UninitBufferVec<std::uint64_t> vec(gpu::BufferUsages::STORAGE);
  // A quarter of SIZE_MAX times 8 bytes is about twice SIZE_MAX, so the product cannot be held in
  // a size_t. The panic must come before any state changes, leaving no buffer and a capacity of 0.
  const std::string message = panic_of([&] { vec.reserve(SIZE_MAX / 4, env.render_device); });
  EXPECT_NE(message.find("overflows a buffer size"), std::string::npos) << message;
  EXPECT_FALSE(vec.buffer().has_value());
  EXPECT_EQ(vec.capacity(), 0U);
}

// The empty layout is process-wide and set once until released, so it is made in a fresh process
// of its own.
void empty_layout_is_made_once() {
  // Checks here report through `child_fail` because a failed EXPECT inside a death test's child
  // process would not reach the parent.
  const Env env = make_env();
  if (has_empty_bind_group_layout()) platform::testing::child_fail("made before the first call");
  init_empty_bind_group_layout(env.render_device);
  if (!has_empty_bind_group_layout()) platform::testing::child_fail("not made");
  const BindGroupLayout& layout = empty_bind_group_layout();
  if (layout.value.label() != "empty_bind_group_layout") platform::testing::child_fail("label");
  if (gpu::null::take_trace(env.device) !=
      Lines({"create_bind_group_layout 'empty_bind_group_layout' entries 0"}))
    platform::testing::child_fail("one layout with no entries");
  // A second call panics instead of replacing the layout. The two checks after it confirm that the
  // failed call kept the old id and created nothing on the device.
  if (panic_of([&] { init_empty_bind_group_layout(env.render_device); }) !=
      "init_empty_bind_group_layout was called more than once")
    platform::testing::child_fail("second call");
  if (empty_bind_group_layout().id != layout.id) platform::testing::child_fail("kept");
  if (!gpu::null::take_trace(env.device).empty()) platform::testing::child_fail("no second layout");
  // Released, it lets go of its device, and the next start-up makes a layout anew.
  const std::weak_ptr released(layout.value.shared_state());
  // The weak pointer does not keep the layout alive, so it expires only if the release drops the
  // last owner; a copy held elsewhere would be caught here. `layout` must not be read past this
  // call.
  release_empty_bind_group_layout();
  if (has_empty_bind_group_layout()) platform::testing::child_fail("still made after the release");
  if (!released.expired()) platform::testing::child_fail("the released layout is still held");
  init_empty_bind_group_layout(env.render_device);
  if (gpu::null::take_trace(env.device).size() != 1) platform::testing::child_fail("made anew");
  release_empty_bind_group_layout();
  // The death test needs the process to end inside the statement; simply returning would count as
  // a failure.
  std::exit(0);
}

using RenderResourceEmptyLayoutDeathTest = platform::testing::IsolatedTest;

TEST_F(RenderResourceEmptyLayoutDeathTest, IsMadeOnceWithNoEntries) {
  // The empty pattern matches any error output, so the exit code alone decides the result.
  EXPECT_EXIT(empty_layout_is_made_once(), ::testing::ExitedWithCode(0), "");
}

}  // namespace kelvra_render::render_resource::wrappers_test
