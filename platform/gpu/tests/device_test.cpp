/*
 * Exercises adapter lookup, device requests and error reporting on null adapters, so the main
 * checks need no real driver. A test builds an instance limited to the null back end, picks an
 * adapter by enumeration, by request or by preset, and asks it for a device. Settings narrowed or
 * widened through an adapter belong to its instance: a later lookup on that instance sees them, a
 * new instance does not. Order matters for devices too, since the tests change an adapter before
 * requesting the device that should see the change. Errors from a device go to the scopes open on
 * the raising thread, or else to the uncaptured handler.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::device_test {

// Each call builds a separate instance, and the tests below lean on this: a second call gives
// presets that earlier set_downlevel or set_format_features calls have not touched.
Instance null_instance() { return Instance(InstanceDescriptor{Backends::NOOP}); }

TEST(Gpu, NullInstanceOffersBothPresetsInOrder) {
  const auto instance = null_instance();
  // Backends::ALL leaves the null back end out, so NOOP has to be added by name for the query to
  // return anything here.
  const auto adapters = instance.enumerate_adapters(Backends::ALL | Backends::NOOP);
  ASSERT_EQ(adapters.size(), 2U);
  EXPECT_EQ(adapters[0].get_info().name, null::LAVAPIPE_ADAPTER_NAME);
  EXPECT_EQ(adapters[0].get_info().device_type, DeviceType::Cpu);
  EXPECT_EQ(adapters[1].get_info().device_type, DeviceType::DiscreteGpu);
  EXPECT_EQ(adapters[0].get_info().backend, Backend::Null);
  // Real back ends only: the null one takes part only when named.
  EXPECT_TRUE(instance.enumerate_adapters(Backends::ALL).empty());
  // Naming NOOP in the query is not enough when the instance was created without it. The loop body
  // may run zero times, so this also passes on a machine with no GPU driver.
  for (const auto& adapter : Instance(InstanceDescriptor{}).enumerate_adapters(Backends::ALL | Backends::NOOP)) {
    EXPECT_NE(adapter.get_info().backend, Backend::Null) << adapter.get_info().name;
  }
}

TEST(Gpu, RequestAdapterPrefersHardwareUnlessFallingBack) {
  const auto instance = null_instance();
  // The two requests differ only in the second field: false selects the discrete preset, and true
  // selects the CPU one even though high performance is still asked for.
  const auto fast = instance.request_adapter({PowerPreference::HighPerformance, false, nullptr});
  ASSERT_TRUE(fast.has_value());
  EXPECT_EQ(fast->get_info().device_type, DeviceType::DiscreteGpu);
  const auto fallback = instance.request_adapter({PowerPreference::HighPerformance, true, nullptr});
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->get_info().device_type, DeviceType::Cpu);
  // A default instance may find no adapter at all, so an empty result is accepted and only a found
  // adapter is checked.
  if (const auto any = Instance(InstanceDescriptor{}).request_adapter({})) {
    EXPECT_NE(any->get_info().backend, Backend::Null);
  }
}

TEST(Gpu, AlignmentLimitsAreNeverFinerThan32) {
  // The finer-alignment case in the device request test asks for 16 and expects a refusal, which
  // holds only while the presets stay at 32 or above.
  for (const auto preset : {null::Preset::Lavapipe, null::Preset::Full}) {
    EXPECT_GE(null::preset_limits(preset).min_uniform_buffer_offset_alignment, 32U);
    EXPECT_GE(null::preset_limits(preset).min_storage_buffer_offset_alignment, 32U);
  }
}

// Both presets offer every downlevel flag; a test can take some away from one instance's adapter,
// and its devices then see the narrower set.
TEST(Gpu, NullAdapterReportsTheDownlevelFlagsItWasGiven) {
  for (const auto preset : {null::Preset::Lavapipe, null::Preset::Full}) {
    EXPECT_EQ(null::preset_downlevel(preset).flags, DownlevelFlags::ALL);
  }
  const auto instance = null_instance();
  const auto adapter = null::adapter(instance, null::Preset::Full);
  // The adapter is const, yet the change sticks: the next lookup of the same preset on this
  // instance must report it, so the state is shared and not held in this one handle.
  null::set_downlevel(adapter, {DownlevelFlags::COMPUTE_SHADERS});
  EXPECT_EQ(null::adapter(instance, null::Preset::Full).get_downlevel_capabilities().flags,
            DownlevelFlags::COMPUTE_SHADERS);
  // Requested after the flags were narrowed, so the device is expected to carry COMPUTE_SHADERS
  // alone.
  auto made = adapter.request_device({});
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(made->first.downlevel_capabilities().flags, DownlevelFlags::COMPUTE_SHADERS);
  EXPECT_EQ(null::adapter(null_instance(), null::Preset::Full).get_downlevel_capabilities().flags, DownlevelFlags::ALL);
}

// A driver's own format features: the adapter reports them, and only the devices that enabled
// adapter-specific format features may use them.
TEST(Gpu, NullAdapterReportsTheFormatFeaturesItWasGiven) {
  const auto instance = null_instance();
  const auto adapter = null::adapter(instance, null::Preset::Full);
  // Establishes the starting point: without storage use missing here, the later checks could pass
  // even if set_format_features did nothing.
  EXPECT_FALSE(contains(adapter.get_texture_format_features(TextureFormat::R16Float).allowed_usages,
                        TextureUsages::STORAGE_BINDING));
  const TextureFormatFeatures storage{TextureUsages::TEXTURE_BINDING | TextureUsages::STORAGE_BINDING,
                                      TextureFormatFeatureFlags::FILTERABLE | TextureFormatFeatureFlags::STORAGE_WRITE_ONLY};
  null::set_format_features(adapter, TextureFormat::R16Float, storage);
  EXPECT_EQ(null::adapter(instance, null::Preset::Full).get_texture_format_features(TextureFormat::R16Float).allowed_usages,
            storage.allowed_usages);
  EXPECT_FALSE(contains(null::adapter(null_instance(), null::Preset::Full)
                            .get_texture_format_features(TextureFormat::R16Float)
                            .allowed_usages,
                        TextureUsages::STORAGE_BINDING));

  TextureDescriptor texture;
  texture.label = "storage";
  texture.size = {4, 4, 1};
  texture.format = TextureFormat::R16Float;
  texture.usage = TextureUsages::STORAGE_BINDING;
  // The same texture is created on two devices of one adapter. Without the feature the scope must
  // catch a validation error; with it the adapter's own table applies and the scope must stay
  // empty.
  for (const bool specific : {false, true}) {
    DeviceDescriptor descriptor;
    if (specific) descriptor.required_features = Features(FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES);
    auto made = adapter.request_device(descriptor);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    // The scope turns the refusal into a value the test can inspect, and it has to be open before
    // create_texture runs.
    made->first.push_error_scope(ErrorFilter::Validation);
    (void)made->first.create_texture(texture);
    EXPECT_EQ(made->first.pop_error_scope().has_value(), !specific) << specific;
  }
}

TEST(Gpu, DeviceGetsExactlyWhatItAskedAndNoMore) {
  // The instance is a temporary that is gone after this statement, while the adapter goes on being
  // used.
  const auto adapter = null::adapter(null_instance(), null::Preset::Lavapipe);
  DeviceDescriptor within;
  within.label = "main";
  within.required_features = Features(FeaturesNative::PUSH_CONSTANTS, FeaturesWebGpu::TIMESTAMP_QUERY);
  // 64 lies within what the preset offers, while 129 is refused further down, so the preset's
  // limit is somewhere from 64 to 128.
  within.required_limits.max_push_constant_size = 64;
  within.required_limits.max_bind_groups = 6;
  auto made = adapter.request_device(within);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const auto& device = made->first;
  EXPECT_EQ(device.features(), within.required_features);
  EXPECT_EQ(device.limits(), within.required_limits);
  EXPECT_EQ(device.label(), "main");

  // Each case starts from a default descriptor and asks for one thing the preset lacks; names is
  // the text that must appear in the refusal so the caller can tell which request failed.
  struct Case {
    const char* what;
    DeviceDescriptor descriptor;
    const char* names;
  };
  std::vector<Case> cases;
  cases.push_back({"binding arrays", {}, "TEXTURE_BINDING_ARRAY"});
  cases.back().descriptor.required_features = FeaturesNative::TEXTURE_BINDING_ARRAY;
  cases.push_back({"ASTC", {}, "TEXTURE_COMPRESSION_ASTC"});
  cases.back().descriptor.required_features = FeaturesWebGpu::TEXTURE_COMPRESSION_ASTC;
  cases.push_back({"a larger limit", {}, "max_push_constant_size"});
  cases.back().descriptor.required_limits.max_push_constant_size = 129;
  cases.push_back({"a finer alignment", {}, "min_uniform_buffer_offset_alignment"});
  // For a min_ limit the smaller number is the stronger demand, so 16 is refused where a larger
  // value would be accepted.
  cases.back().descriptor.required_limits.min_uniform_buffer_offset_alignment = 16;
  for (const auto& c : cases) {
    const auto refused = adapter.request_device(c.descriptor);
    ASSERT_FALSE(refused.has_value()) << c.what;
    EXPECT_NE(refused.error().message.find(c.names), std::string::npos) << refused.error().message;
  }
}

TEST(Gpu, ErrorScopesCatchPerThreadAndPopAtOnce) {
  const auto adapter = null::adapter(null_instance(), null::Preset::Full);
  DeviceDescriptor descriptor;
  // Raises the limit to 4 GiB so that the 2 GiB buffer at the end passes the size limit and fails
  // for lack of memory instead of failing validation.
  descriptor.required_limits.max_buffer_size = 1ULL << 32;
  const auto device = adapter.request_device(descriptor)->first;
  std::vector<std::string> uncaptured;
  device.on_uncaptured_error([&](const Error& error) { uncaptured.push_back(error.message); });

  device.push_error_scope(ErrorFilter::Validation);
  // Scopes nest. The validation errors below do not match this inner filter, so they pass through
  // it to the outer scope.
  device.push_error_scope(ErrorFilter::OutOfMemory);
  (void)device.create_buffer({"bad", 6, BufferUsages::MAP_READ | BufferUsages::MAP_WRITE, false});
  (void)device.create_buffer({"second", 8, BufferUsages::NONE, false});
  EXPECT_FALSE(device.pop_error_scope().has_value());  // the out-of-memory scope saw nothing
  // Both buffers are invalid, but a scope keeps the first error it catches, so the message names
  // 'bad' and not 'second'.
  const auto caught = device.pop_error_scope();
  ASSERT_TRUE(caught.has_value());
  EXPECT_NE(caught->message.find("'bad'"), std::string::npos) << caught->message;
  EXPECT_TRUE(uncaptured.empty());

  // Another thread's errors do not land in this thread's scope.
  device.push_error_scope(ErrorFilter::Validation);
  // Joining before the pop ensures the error has already been raised, and lets this thread read
  // the uncaptured list without a race.
  std::thread([&device] { (void)device.create_buffer({"elsewhere", 8, BufferUsages::NONE, false}); }).join();
  EXPECT_FALSE(device.pop_error_scope().has_value());
  ASSERT_EQ(uncaptured.size(), 1U);
  EXPECT_NE(uncaptured[0].find("'elsewhere'"), std::string::npos);

  // Three pushes have been matched by three pops, so no scope is open. Popping now yields a
  // validation error of its own instead of an empty result.
  const auto empty = device.pop_error_scope();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->kind, ErrorFilter::Validation);

  // More than the device's memory is an out-of-memory error, not a failed allocation.
  device.push_error_scope(ErrorFilter::OutOfMemory);
  const auto huge = device.create_buffer({"huge", 1ULL << 31, BufferUsages::STORAGE, false});
  EXPECT_FALSE(huge.is_valid());
  const auto oom = device.pop_error_scope();
  ASSERT_TRUE(oom.has_value());
  EXPECT_EQ(oom->kind, ErrorFilter::OutOfMemory);
}

}  // namespace platform::gpu::device_test
