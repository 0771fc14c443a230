/*
 * Checks the globals uniform on its whole way: the main world's clock and frame count are copied
 * to the render world, turned into twelve bytes and written to one GPU buffer that shaders read
 * through an importable struct. The frame tests set a made-up clock and count, run an update and
 * look at the uniform, the copied resources and the null device's trace of buffer calls. The
 * shader tests compose the library with a small user module, validate it and, where a Vulkan
 * driver exists, run it to read the bytes back. The last test covers the reflected form of the
 * struct.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_ecs/error.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/testing/checks.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <shadeloom/compose/composer.hpp>
#include <shadeloom/compose/error.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/globals.hpp"
#include "kelvra_render/globals_reflect.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "platform/buffer_layout/shader_type.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/log/log.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/panic_text.hpp"
#include "platform/testing/spirv_val.hpp"

namespace kelvra_render::globals::globals_test {

namespace gpu = platform::gpu;
using kelvra_diagnostic::FrameCount;
using platform::base::Duration;

using testing::update_until;

// What the main world's clock reads at the end of the next frame.
struct TestClock {
  // The total includes the delta: the frame before ended at `elapsed - delta`.
  Duration elapsed;
  Duration delta;
};

// Sets the main world's generic clock from `TestClock` after the time systems ran.
void set_clock(kelvra_ecs::Res<TestClock> clock, kelvra_ecs::ResMut<kelvra_time::Time<>> time) {
  // Starts from a fresh clock on each frame, so nothing adds up from earlier frames and a test may
  // set any reading it likes, even an earlier one.
  kelvra_time::Time<> made;
  // Two steps are needed because the clock's delta is that of its last advance. For 3,600.5 s with
  // a delta of 250 ms the first goes to 3,600.25 s and the second adds the 0.25 s; a single step
  // would leave a delta of 3,600.5 s.
  made.advance_clock(clock->elapsed - clock->delta);
  made.advance_clock(clock->delta);
  *time = made;
}

// The render test app with the globals plugin, a frame count and a clock the test sets.
kelvra_app::App globals_app() {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(GlobalsPlugin{});
  // Inserted by hand so that the frame count is a number the test chooses.
  app.world().insert_resource(FrameCount{1});
  app.world().insert_resource(TestClock{Duration::from_secs(1), Duration::from_millis(16)});
  // Last comes late enough in the main schedule to replace the real reading, and still before the
  // render world takes its copy.
  app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&set_clock>());
  return app;
}

// The trace lines about unlabelled buffers, the globals buffer's.
std::vector<std::string> buffer_lines(const gpu::Device& device) {
  std::vector<std::string> out;
  // Taking the trace also empties it, so each call gives only the lines since the call before. The
  // strings are the loop's own and can be moved out.
  for (std::string& line : gpu::null::take_trace(device))
    if (line.find("buffer (unlabelled)") != std::string::npos) out.push_back(std::move(line));
  return out;
}

TEST(Globals, TheUniformIsTwelveBytesOfTimeDeltaAndFrameCount) {
  using platform::buffer_layout::AddressSpace;
  // The layout is a constant, so a change of the struct's size already fails to compile at the
  // assertion.
  constexpr auto LAYOUT = platform::buffer_layout::layout_of<AddressSpace::Uniform, GlobalsUniform>();
  static_assert(LAYOUT.size == 12);
  std::array<std::uint8_t, 12> bytes{};
  // The largest 32-bit count has no exact float value, so a detour through a float would show in
  // the comparison below.
  platform::buffer_layout::write<AddressSpace::Uniform>(GlobalsUniform{0.5F, 0.25F, 4294967295U},
                                                        bytes.data());
  float time = 0;
  float delta = 0;
  std::uint32_t frames = 0;
  // The fields lie at 0, 4 and 8 with no gap. They are copied out because the byte array need not
  // be aligned for a float.
  std::memcpy(&time, bytes.data(), 4);
  std::memcpy(&delta, bytes.data() + 4, 4);
  std::memcpy(&frames, bytes.data() + 8, 4);
  EXPECT_EQ(time, 0.5F);
  EXPECT_EQ(delta, 0.25F);
  EXPECT_EQ(frames, 4294967295U);
}

TEST(Globals, TheFirstFrameMakesTheBufferAndLaterFramesWriteIt) {
  kelvra_app::App app = globals_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // Before the first frame: zeros, no GPU buffer, the default clock and no frame count.
  ASSERT_TRUE(render.contains_resource<GlobalsBuffer>());
  EXPECT_FALSE(render.resource<GlobalsBuffer>().buffer.buffer().has_value());
  // The uniform has its zero value already, while the GPU buffer is made only by the first write.
  EXPECT_EQ(render.resource<GlobalsBuffer>().buffer.get(), GlobalsUniform{});
  EXPECT_EQ(render.resource<kelvra_time::Time<>>(), kelvra_time::Time<>{});
  EXPECT_FALSE(render.contains_resource<FrameCount>());

  const gpu::Device& device = render.resource<renderer::RenderDevice>().gpu_device();
  // Tracing starts after the set-up, so the lines compared below belong to the frames alone.
  gpu::null::start_trace(device);
  app.world().insert_resource(FrameCount{4294967295U});
  // The uniform's time wraps on the hour: 3,600.5 s leaves 0.5 s.
  app.world().insert_resource(TestClock{Duration::from_millis(3'600'500), Duration::from_millis(250)});
  app.update();
  const GlobalsBuffer& globals = render.resource<GlobalsBuffer>();
  EXPECT_EQ(globals.buffer.get(), (GlobalsUniform{0.5F, 0.25F, 4294967295U}));
  // The first write creates the buffer already mapped and fills it before unmapping, so the trace
  // holds no write_buffer line.
  EXPECT_EQ(buffer_lines(device), (std::vector<std::string>{"create_buffer (unlabelled) size 12",
                                                            "map_buffer (unlabelled) offset 0 size 12",
                                                            "unmap_buffer (unlabelled)"}));
  ASSERT_TRUE(globals.buffer.buffer().has_value());
  // Keeps the handle so that the id can be compared after the second frame.
  const render_resource::Buffer first = *globals.buffer.buffer();
  EXPECT_EQ(first.value().size(), 12U);
  EXPECT_EQ(first.value().usage(), gpu::BufferUsages::COPY_DST | gpu::BufferUsages::UNIFORM);
  EXPECT_FALSE(globals.buffer.label().has_value());
  EXPECT_EQ(render.resource<FrameCount>().value, 4294967295U);

  // The counter wraps and the clock sits on the hour: both read 0; the same buffer is written.
  app.world().insert_resource(FrameCount{0});
  app.world().insert_resource(TestClock{Duration::from_secs(3'600), Duration::from_millis(500)});
  app.update();
  EXPECT_EQ(render.resource<GlobalsBuffer>().buffer.get(), (GlobalsUniform{0.0F, 0.5F, 0U}));
  EXPECT_EQ(buffer_lines(device), (std::vector<std::string>{"write_buffer (unlabelled) offset 0 size 12"}));
  // The same id shows that the buffer was written in place, so bindings made from it stay valid.
  EXPECT_EQ(render.resource<GlobalsBuffer>().buffer.buffer()->id(), first.id());

  // Two hours and 250 ms: the wrapped time is 0.25 s, whereas the copied clock still reads
  // 7,200.25 s in full.
  app.world().insert_resource(TestClock{Duration::from_millis(7'200'250), Duration::from_millis(16)});
  app.update();
  EXPECT_EQ(render.resource<GlobalsBuffer>().buffer.get().time, 0.25F);
  EXPECT_EQ(render.resource<kelvra_time::Time<>>().elapsed(), Duration::from_millis(7'200'250))
      << "the whole clock is copied";
}

TEST(Globals, AMissingFrameCountGoesToTheErrorHandlerAndTheUniformKeepsItsValues) {
  kelvra_app::App app = globals_app();
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  // With the warning handler a failed system is logged and the frame goes on, which lets the test
  // look at the uniform afterwards.
  render.insert_resource(kelvra_ecs::DefaultErrorHandler{&kelvra_ecs::error::handler::warn});
  app.world().insert_resource(FrameCount{41});
  app.update();
  // A copy and not a reference, because the resource itself is compared with it after the failing
  // frame.
  const GlobalsUniform before = render.resource<GlobalsBuffer>().buffer.get();
  EXPECT_EQ(before.frame_count, 41U);

  const platform::log::CaptureLogs logs;
  (void)app.world().remove_resource<FrameCount>();
  (void)render.remove_resource<FrameCount>();
  // The count is gone from both worlds by now. Had the render world kept its copy, the system
  // would still have found 41 there and nothing would have been reported.
  app.update();
  bool reported = false;
  for (const platform::log::Record& record : logs.records())
    reported = reported || record.message.find("Resource does not exist") != std::string::npos;
  EXPECT_TRUE(reported);
  // The system did not run without its resource, so the uniform stays as the last good frame left
  // it.
  EXPECT_EQ(render.resource<GlobalsBuffer>().buffer.get(), before);
}

TEST(Globals, WithoutARenderAppThePluginOnlyEmbedsAndLoadsTheLibrary) {
  kelvra_app::App app;
  // The asset plugin goes in before the globals plugin, which stores its shader in the embedded
  // registry on being added.
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  register_shader_assets(app);
  app.add_plugins(GlobalsPlugin{});
  EXPECT_EQ(app.get_sub_app_mut(RenderApp{}), nullptr);
  const auto& handle = app.world().resource<GlobalsShaderHandle>().handle;
  const auto& shaders = app.world().resource<kelvra_asset::Assets<kelvra_shader::Shader>>();
  // Loading takes an unknown number of frames, so the app is updated until the shader appears or
  // the wait gives up.
  ASSERT_TRUE(update_until(app, [&] { return shaders.get(handle.id()) != nullptr; }));
  EXPECT_EQ(shaders.get(handle.id())->import_path,
            kelvra_shader::ShaderImport::Custom("kelvra_render::globals"));
  EXPECT_EQ(shaders.get(handle.id())->path, "embedded://kelvra_render/globals.wgsl");
  // The buffer belongs to the render side and must not turn up in the main world.
  EXPECT_FALSE(app.world().contains_resource<GlobalsBuffer>());

  // Without the asset plugin there is no embedded registry to store the library in.
  const std::string stopped = platform::testing::panic_text([] {
    // This app has neither the asset plugin nor the registry, so adding the globals plugin stops
    // with a panic about the absent resource.
    kelvra_app::App bare;
    bare.add_plugins(GlobalsPlugin{});
  });
  EXPECT_NE(stopped.find("does not exist in the `World`"), std::string::npos) << stopped;
}

TEST(Globals, APipelineImportingTheStructIsMadeOnceTheLibraryLoaded) {
  kelvra_app::App app = globals_app();
  // The user shader imports the struct by path. It can be added before the library has loaded,
  // since its pipeline is only made once the import can be resolved.
  const auto user = app.world().resource_mut<kelvra_asset::Assets<kelvra_shader::Shader>>().add(
      kelvra_shader::Shader::from_wgsl(R"(
#import kelvra_render::globals::Globals
@group(0) @binding(0) var<uniform> globals: Globals;
@group(0) @binding(1) var<storage, read_write> out: vec2<f32>;
@compute @workgroup_size(1) fn main() { out = vec2<f32>(globals.time, f32(globals.frame_count)); }
)",
                                       "user.wgsl"));
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  render_resource::ComputePipelineDescriptor descriptor;
  descriptor.shader = user;
  // Queuing returns an id at once; the lookup by that id gives null until the pipeline is ready,
  // which the loop below waits for.
  const auto id = render.resource<PipelineCache>().queue_compute_pipeline(descriptor);
  EXPECT_TRUE(update_until(
      app, [&] { return render.resource<PipelineCache>().get_compute_pipeline(id) != nullptr; }));
}

TEST(Globals, TheLibraryComposesValidatesAndWritesValidSpirv) {
  const std::string_view source = globals_shader_source();
  // A reverse search limited to position 0 matches at the very start or not at all, so this is a
  // prefix test.
  EXPECT_EQ(source.rfind("#define_import_path kelvra_render::globals\n", 0), 0U)
      << "the import path is the first line";
  shadeloom::compose::Composer composer;
  shadeloom::compose::ComposableModuleDescriptor library;
  library.source = source;
  library.file_path = "globals.wgsl";
  // The library must be in the composer before the user module is built, or the import has nothing
  // to resolve to.
  const auto added = composer.add_composable_module(std::move(library));
  ASSERT_TRUE(added.has_value()) << added.error().emit_to_string(composer);

  constexpr const char* USER = R"(
#import kelvra_render::globals::Globals
@group(0) @binding(11) var<uniform> globals: Globals;
@group(0) @binding(0) var<storage, read_write> out: vec4<f32>;
@compute @workgroup_size(1)
fn main() { out = vec4<f32>(globals.time, globals.delta_time, f32(globals.frame_count), 0.0); }
)";
  // Runs the same user module twice: plain, with three members and 12 bytes, and with the
  // alignment definition, where a fourth member is added.
  for (const bool padded : {false, true}) {
    shadeloom::compose::ShaderDefs defs;
    if (padded)
      defs.insert_or_assign("SIXTEEN_BYTE_ALIGNMENT", shadeloom::compose::ShaderDefValue::Bool(true));
    auto module =
        composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{USER, "user.wgsl", defs, {}});
    ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
    // Each stage gets its own assertion with its own message, so a failure tells whether
    // composing, validating or writing went wrong.
    const auto info = platform::shader::valid::validate(*module);
    ASSERT_TRUE(info.has_value()) << info.error().describe();
    const auto words = platform::shader::spirv::write_module(*module);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    // The written words are also checked by the external SPIR-V validator, independently of the
    // project's own one.
    const auto [status, output] =
        platform::testing::spirv_val(*words, padded ? "globals_padded" : "globals", "vulkan1.3");
    EXPECT_EQ(status, 0) << output;
    std::size_t members = 0;
    // Looks for the struct by a part of its name, so something added to the name in composing does
    // no harm. The count stays 0 if nothing matches, which fails the check below.
    for (const auto entry : module->types)
      if (entry.value.name && entry.value.name->find("Globals") != std::string::npos)
        if (const auto* record = std::get_if<platform::shader::ir::type::Struct>(&entry.value.inner))
          members = record->members.size();
    EXPECT_EQ(members, padded ? 4U : 3U);
  }
}

TEST(Globals, TheUploadedBytesReadAsTheStructOnTheGpu) {
  auto made = platform::testing::vulkan_device();
  // Only the absence of a driver skips the test; later failures on a present driver count as
  // failures.
  if (!made) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto& [device, queue] = *made;
  const renderer::RenderDevice render_device(device);
  const renderer::RenderQueue render_queue(queue);
  GlobalsBuffer globals;
  // These floats have exact binary values and the count has its 32 bits set, so the comparison
  // below can be by bits with no tolerance.
  globals.buffer.set(GlobalsUniform{3599.5F, 0.25F, 4294967295U});
  // The binding used for the bind group further down exists only after this write has made the
  // buffer.
  globals.buffer.write_buffer(render_device, render_queue);

  shadeloom::compose::Composer composer;
  shadeloom::compose::ComposableModuleDescriptor library;
  library.source = globals_shader_source();
  library.file_path = "globals.wgsl";
  ASSERT_TRUE(composer.add_composable_module(std::move(library)).has_value());
  // The probe copies the raw bits of the two floats, so the output shows the bytes as the shader
  // saw them without any rounding. The module is not const because it is moved from below.
  auto module = composer.make_ir_module(shadeloom::compose::IrModuleDescriptor{R"(
#import kelvra_render::globals::Globals
@group(0) @binding(0) var<uniform> globals: Globals;
@group(0) @binding(1) var<storage, read_write> out: array<u32, 3>;
@compute @workgroup_size(1)
fn main() {
    out[0] = bitcast<u32>(globals.time);
    out[1] = bitcast<u32>(globals.delta_time);
    out[2] = globals.frame_count;
}
)",
                                                                               "probe.wgsl",
                                                                               {},
                                                                               {}});
  ASSERT_TRUE(module.has_value()) << module.error().emit_to_string(composer);
  // The shader source shares ownership of the module, so it is moved into a shared pointer first.
  const auto shared = std::make_shared<const platform::shader::ir::Module>(std::move(*module));
  const auto shader = device.create_shader_module({"probe", gpu::ShaderSource::from_ir(shared)});
  // No pipeline layout is given, so the layout is derived from the shader, and the bind group
  // below has to take its layout from this pipeline.
  const auto pipeline = device.create_compute_pipeline({"probe", std::nullopt, shader, std::nullopt, {}});
  constexpr std::uint64_t SIZE = 12;
  // The shader writes it as storage, and the copy usage lets the result be taken out afterwards.
  const auto out =
      device.create_buffer({"out", SIZE, gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  const auto group = device.create_bind_group(
      {"probe",
       pipeline.get_bind_group_layout(0),
       {{0, *globals.buffer.binding()}, {1, gpu::BufferBinding{out, 0, std::nullopt}}}});
  // Dispatches the probe and brings the output back as plain bytes.
  const auto bytes = platform::testing::run_compute_probe(device, queue, pipeline, group, out, SIZE);
  ASSERT_TRUE(bytes.has_value());
  std::array<std::uint32_t, 3> words{};
  std::memcpy(words.data(), bytes->data(), SIZE);
  EXPECT_EQ(words[0], std::bit_cast<std::uint32_t>(3599.5F));
  EXPECT_EQ(words[1], std::bit_cast<std::uint32_t>(0.25F));
  EXPECT_EQ(words[2], 4294967295U);
}

TEST(Globals, TheUniformReflectsAsAStructOfThreeFields) {
  using kelvra_reflect::as_partial_reflect;
  using kelvra_reflect::FromReflect;
  const GlobalsUniform value{0.5F, 0.25F, 7U};
  // The reflected view refers to `value`, which therefore has to outlive it.
  const auto reflected = as_partial_reflect(value);
  EXPECT_EQ(reflected.type_path(), "kelvra_render::globals::GlobalsUniform");
  EXPECT_EQ(reflected.module_path(), kelvra_reflect::OptionalText("kelvra_render::globals"));
  const std::optional<kelvra_reflect::StructRef> fields = kelvra_reflect::as_struct(reflected);
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->field_len(), 3U);
  EXPECT_EQ(fields->name_at(0), kelvra_reflect::OptionalText("time"));
  EXPECT_EQ(fields->name_at(1), kelvra_reflect::OptionalText("delta_time"));
  EXPECT_EQ(fields->name_at(2), kelvra_reflect::OptionalText("frame_count"));
  EXPECT_EQ(kelvra_reflect::checks::debug_of(reflected),
            "GlobalsUniform { time: 0.5, delta_time: 0.25, frame_count: 7 }");
  // The struct holds floats and offers no hash.
  EXPECT_FALSE(reflected.reflect_hash().has_value());

  // Fields by name; a missing or mistyped one is 0, names the type lacks are passed over.
  kelvra_reflect::DynamicStruct partial;
  partial.insert("delta_time", 0.125F);
  // The count is an unsigned integer, so this float does not fit and the field falls back to 0
  // instead of being converted to 3.
  partial.insert("frame_count", 3.0F);
  partial.insert("speed", 2U);
  EXPECT_EQ(FromReflect<GlobalsUniform>::from_reflect(partial.as_partial()),
            (GlobalsUniform{0.0F, 0.125F, 0U}));
  // A value that is not a struct gives no result at all, unlike a struct with missing fields.
  EXPECT_EQ(FromReflect<GlobalsUniform>::from_reflect(as_partial_reflect(3U)), std::nullopt);
  // The partial struct lacks the time and has a count of another type, so it is not equal to the
  // full value.
  EXPECT_EQ(reflected.reflect_partial_eq(partial.as_partial()), std::optional(false));
  kelvra_reflect::DynamicStruct same;
  same.insert("time", 0.5F);
  same.insert("delta_time", 0.25F);
  same.insert("frame_count", 7U);
  EXPECT_EQ(reflected.reflect_partial_eq(same.as_partial()), std::optional(true));

  GlobalsUniform applied;
  kelvra_reflect::DynamicStruct patch;
  patch.insert("frame_count", 9U);
  // Applying passes over a field the type lacks and still succeeds; the fields left out of the
  // patch keep their values.
  patch.insert("other", 1.0F);
  ASSERT_TRUE(kelvra_reflect::as_partial_reflect_mut(applied).try_apply(patch.as_partial()));
  EXPECT_EQ(applied, (GlobalsUniform{0.0F, 0.0F, 9U}));
  kelvra_reflect::DynamicStruct wrong;
  // An integer for a float field is refused when applying, whereas building from reflection turns
  // such a field into 0.
  wrong.insert("time", 1U);
  EXPECT_FALSE(kelvra_reflect::as_partial_reflect_mut(applied).try_apply(wrong.as_partial()));

  // Starting from an empty registry shows what the one registration brings along: the struct with
  // its type data, and the types of its fields.
  kelvra_reflect::TypeRegistry registry = kelvra_reflect::TypeRegistry::empty();
  registry.register_type<GlobalsUniform>();
  const auto* registration = registry.get_with_type_path("kelvra_render::globals::GlobalsUniform");
  ASSERT_NE(registration, nullptr);
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromPtr>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectFromReflect>());
  EXPECT_TRUE(registration->contains<kelvra_ecs::reflect::ReflectResource>());
  EXPECT_TRUE(registration->contains<kelvra_reflect::ReflectDefault>());
  EXPECT_NE(registry.get_with_type_path("f32"), nullptr);
  EXPECT_NE(registry.get_with_type_path("u32"), nullptr);
}

}  // namespace kelvra_render::globals::globals_test
