/*
 * Runs renderer start-up against the null GPU back end and checks which adapter is picked, which
 * features and limits the device gets, what is logged and which panics stop it. Settings come from
 * `null_settings`, and most tests pass them to `start`, which calls `initialize_renderer` with a
 * map standing in for the environment. Variables given to `null_settings` shape the settings,
 * while those given to `start` are read during start-up itself. Log checks need a `CaptureLogs`
 * alive before `start` runs. A few tests call `find_adapter_by_name`, `device_request` or
 * `initialize_render_resources` directly.
 */
#include "kelvra_render/renderer/initialize.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <platform/log/log.hpp>
#include "kelvra_render/settings.hpp"
#include "platform/base/panic.hpp"
#include "platform/gpu/null.hpp"

namespace initialize_test {

namespace gpu = platform::gpu;
namespace renderer = kelvra_render::renderer;
using kelvra_render::settings::EnvReader;
using kelvra_render::settings::GpuSettings;
using kelvra_render::settings::GpuSettingsPriority;

// Matched as a prefix, so one constant serves both the check that no warning is logged and the
// check that one is.
constexpr const char* SOFTWARE_WARNING =
    "The selected adapter is using a driver that only supports software rendering. This is likely to be very "
    "slow.";

// The returned reader owns the map, so it can outlive the caller's variables. A name that is
// missing gives nullopt, while one mapped to "" gives an empty string; the fallback test relies on
// that difference. The `std::less<>` comparator lets `find` take the string_view without building
// a string.
EnvReader env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Settings on the null back end, with nothing taken from the process environment.
GpuSettings null_settings(std::map<std::string, std::string, std::less<>> vars = {}) {
  // The back ends are overwritten after `from_env`, so whatever it chose for them is replaced and
  // the tests stay on the null back end.
  GpuSettings settings = GpuSettings::from_env(env_of(std::move(vars)));
  settings.backends = gpu::Backends::NOOP;
  return settings;
}

// `settings.backends` is dereferenced here, so it must be set; `null_settings` does that. A test
// that clears it has to call the renderer function directly instead.
kelvra_render::settings::RenderResources start(
    const GpuSettings& settings, std::map<std::string, std::string, std::less<>> vars = {},
    const std::optional<renderer::PrimaryWindowHandles>& window = {}) {
  return renderer::initialize_renderer(*settings.backends, window, settings, env_of(std::move(vars)));
}

// The level must match exactly but the message only by its beginning, so long adapter or limit
// dumps can be checked without spelling them out.
bool logged(const platform::log::CaptureLogs& logs, platform::log::Level level, std::string_view prefix) {
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == level && record.message.starts_with(prefix)) return true;
  }
  return false;
}

// Only `Panic` is caught; another exception type passes through and fails the test by itself. When
// the body returns normally the placeholder text comes back, so a comparison with the expected
// message fails readably.
std::string panic_message(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::base::Panic& panic) {
    return panic.what();
  }
  return "(no panic)";
}

TEST(RendererInitialize, DefaultStartPicksTheHardwareAdapterWithItsFeaturesAndLimits) {
  // Created before `start` so that the records written during start-up are captured.
  platform::log::CaptureLogs logs;
  const auto resources = start(null_settings());
  EXPECT_EQ(resources.adapter_info.value().name, gpu::null::FULL_ADAPTER_NAME);
  // A discrete GPU under Functionality: everything but mappable primary buffers.
  const gpu::Features full = gpu::null::preset_features(gpu::null::Preset::Full);
  EXPECT_EQ(resources.device.features(), full.difference(gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS));
  EXPECT_EQ(resources.device.limits(), gpu::null::preset_limits(gpu::null::Preset::Full));
  EXPECT_TRUE(logged(logs, platform::log::Level::Info, "AdapterInfo { name: \"Null (full preset)\""));
  EXPECT_TRUE(logged(logs, platform::log::Level::Debug, "Configured platform_gpu adapter Limits: Limits {"));
  EXPECT_TRUE(logged(logs, platform::log::Level::Debug, "Configured platform_gpu adapter Features: "));
  EXPECT_FALSE(logged(logs, platform::log::Level::Warn, SOFTWARE_WARNING));
  // The wrappers share the GPU objects they came from.
  EXPECT_EQ(resources.adapter.value().get_info(), resources.adapter_info.value());
}

TEST(RendererInitialize, WebGl2PriorityRequestsTheWebGl2LimitsAndOnlyTheSettingsFeatures) {
  // The odd casing shows that the priority value is matched without regard to case.
  const GpuSettings settings = null_settings({{"GPU_SETTINGS_PRIO", "WeBgL2"}});
  const auto resources = start(settings);
  EXPECT_EQ(resources.device.limits(), gpu::Limits::downlevel_webgl2_defaults());
  // Compared with the settings' own features, not the adapter's, to show that this priority adds
  // nothing the adapter happens to offer.
  EXPECT_EQ(resources.device.features(), settings.features);
}

TEST(RendererInitialize, ForcedFallbackVariableIsCaseSensitive) {
  // `value` is the environment variable, `configured` the setting beneath it. Where the variable
  // should win, `configured` is the opposite of the expected outcome, so the row fails if the
  // setting is used: "0" with true must still give the full adapter. Where the setting should
  // decide, the two agree, as in the unset row with true, which gives the fallback.
  struct Case {
    std::optional<std::string> value;
    bool configured;
    const char* adapter;
  };
  const Case cases[] = {
      {"FALSE", false, gpu::null::LAVAPIPE_ADAPTER_NAME},  // not "false": forces the fallback
      {"", true, gpu::null::FULL_ADAPTER_NAME},
      {"0", true, gpu::null::FULL_ADAPTER_NAME},
      {"false", true, gpu::null::FULL_ADAPTER_NAME},
      {"yes", false, gpu::null::LAVAPIPE_ADAPTER_NAME},
      {std::nullopt, true, gpu::null::LAVAPIPE_ADAPTER_NAME},  // unset: the settings decide
      {"\xff\xfe", false, gpu::null::FULL_ADAPTER_NAME},       // not text: unset
      {std::string(1 << 20, '\x80'), true, gpu::null::LAVAPIPE_ADAPTER_NAME},
  };
  for (const Case& c : cases) {
    GpuSettings settings = null_settings();
    settings.force_fallback_adapter = c.configured;
    std::map<std::string, std::string, std::less<>> vars;
    // An absent value adds no entry, which keeps "unset" distinct from the row whose value is the
    // empty string.
    if (c.value) vars.emplace("GPU_FORCE_FALLBACK_ADAPTER", *c.value);
    // The printed value is cut to 20 characters because one row holds a megabyte of bytes.
    EXPECT_EQ(start(settings, vars).adapter_info.value().name, c.adapter)
        << c.value.value_or("(unset)").substr(0, 20);
  }
}

TEST(RendererInitialize, SoftwareAdapterIsWarnedAboutAndStartsNormally) {
  platform::log::CaptureLogs logs;
  // "FALSE" is not one of the values that turn the fallback off, so this start gets the software
  // adapter.
  const auto resources = start(null_settings(), {{"GPU_FORCE_FALLBACK_ADAPTER", "FALSE"}});
  EXPECT_EQ(resources.adapter_info.value().device_type, gpu::DeviceType::Cpu);
  // The logged warning continues after the constant; adding " See " checks that the continuation
  // follows directly.
  EXPECT_TRUE(logged(logs, platform::log::Level::Warn, std::string(SOFTWARE_WARNING) + " See "));
  // A software adapter under Functionality keeps mappable primary buffers when it has them.
  EXPECT_EQ(resources.device.features(), gpu::null::preset_features(gpu::null::Preset::Lavapipe) |
                                             gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES);
}

TEST(RendererInitialize, AdapterNamePicksByWholeNameIgnoringAsciiCase) {
  // `setting` goes into `adapter_name` and `variable` into the environment. Neither a partial nor
  // an unknown name is an error: start-up falls back to the ordinary request, which picks the full
  // adapter.
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::string> variable;
    const char* adapter;
    bool searched;  // fell back to the ordinary request
  };
  const Case cases[] = {
      {"NULL (LAVAPIPE PRESET)", std::nullopt, gpu::null::LAVAPIPE_ADAPTER_NAME, false},
      {std::nullopt, "Null (Lavapipe Preset)", gpu::null::LAVAPIPE_ADAPTER_NAME, false},
      {std::nullopt, "Null (lavapipe", gpu::null::FULL_ADAPTER_NAME, true},  // part of a name
      {std::nullopt, "no such adapter", gpu::null::FULL_ADAPTER_NAME, true},
      {"null (lavapipe preset)", "\xff", gpu::null::LAVAPIPE_ADAPTER_NAME, false},  // not text: the setting
      {"null (lavapipe preset)", "null (full preset)", gpu::null::FULL_ADAPTER_NAME, false},  // variable wins
      {std::nullopt, std::string(1 << 20, 'n'), gpu::null::FULL_ADAPTER_NAME, true},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so a search logged by an earlier row cannot satisfy or break
    // this one.
    platform::log::CaptureLogs logs;
    GpuSettings settings = null_settings();
    settings.adapter_name = c.setting;
    std::map<std::string, std::string, std::less<>> vars;
    if (c.variable) vars.emplace("GPU_ADAPTER_NAME", *c.variable);
    EXPECT_EQ(start(settings, vars).adapter_info.value().name, c.adapter);
    // The adapter name alone cannot tell a match on the full preset from a fall back to it. This
    // debug record can, since it is expected only when the ordinary request ran.
    EXPECT_EQ(logged(logs, platform::log::Level::Debug, "Searching for adapter with options: "), c.searched)
        << c.setting.value_or("-") << " / " << c.variable.value_or("-").substr(0, 20);
  }
}

TEST(RendererInitialize, FindAdapterByNameNeedsBackends) {
  const gpu::Instance instance(gpu::InstanceDescriptor{gpu::Backends::NOOP});
  GpuSettings settings = null_settings();
  // The result is dereferenced at once, so this also depends on the name being found.
  EXPECT_EQ(
      renderer::find_adapter_by_name(instance, settings, nullptr, "Null (full preset)")->get_info().name,
      gpu::null::FULL_ADAPTER_NAME);
  // With the back ends cleared the call panics about the missing field, even though "x" names no
  // adapter either.
  settings.backends.reset();
  EXPECT_EQ(panic_message([&] { (void)renderer::find_adapter_by_name(instance, settings, nullptr, "x"); }),
            "The `backends` field of `GpuSettings` must be set to use a specific adapter.");
}

TEST(RendererInitialize, LimitBoundsApplyToTheRequestedLimits) {
  GpuSettings settings = null_settings();
  gpu::Limits bounds;
  bounds.min_uniform_buffer_offset_alignment = 512;
  bounds.max_texture_dimension_2d = 4096;
  // This bound is far above what the request holds, and the result is still 0: a bound tightens a
  // maximum but does not raise it. The other two values do tighten the request and come through
  // unchanged.
  bounds.max_acceleration_structures_per_shader_stage = 99;
  settings.limit_bounds = bounds;
  const auto resources = start(settings);
  EXPECT_EQ(resources.device.limits().min_uniform_buffer_offset_alignment, 512U);
  EXPECT_EQ(resources.device.limits().max_texture_dimension_2d, 4096U);
  EXPECT_EQ(resources.device.limits().max_acceleration_structures_per_shader_stage, 0U);
}

TEST(RendererInitialize, DeviceRequestFeatures) {
  // Built by hand with native and WebGPU features mixed, so both halves of the set are exercised.
  // It leaves out `base`, which shows below that features from the settings are added without
  // regard to the adapter's set.
  const gpu::Features adapter_features =
      gpu::Features(gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS | gpu::FeaturesNative::PUSH_CONSTANTS,
                    gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL);
  gpu::AdapterInfo discrete;
  discrete.device_type = gpu::DeviceType::DiscreteGpu;
  const gpu::Limits adapter_limits = gpu::null::preset_limits(gpu::null::Preset::Full);
  const gpu::Features base = gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES;

  GpuSettings settings = null_settings();
  auto request = renderer::device_request(settings, discrete, adapter_features, adapter_limits);
  // Mappable primary buffers are dropped because the adapter is discrete; the rest is kept and
  // `base` is added.
  EXPECT_EQ(request.features,
            base | gpu::FeaturesNative::PUSH_CONSTANTS | gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL);
  EXPECT_EQ(request.limits, adapter_limits);

  // Listed in `features`, mappable primary buffers are asked for; a feature both disabled and
  // listed is asked for too.
  settings.features = base | gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS;
  // Traced through: the adapter's three features less the two disabled ones leave depth clip
  // control, and adding the listed features then brings mappable primary buffers back. Removing
  // after adding would lose them.
  settings.disabled_features =
      gpu::Features(gpu::FeaturesNative::PUSH_CONSTANTS | gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS);
  request = renderer::device_request(settings, discrete, adapter_features, adapter_limits);
  EXPECT_EQ(request.features,
            base | gpu::FeaturesNative::MAPPABLE_PRIMARY_BUFFERS | gpu::FeaturesWebGpu::DEPTH_CLIP_CONTROL);

  // Compatibility: the settings' limits and features only.
  settings = null_settings({{"GPU_SETTINGS_PRIO", "compatibility"}});
  request = renderer::device_request(settings, discrete, adapter_features, adapter_limits);
  EXPECT_EQ(request.features, base);
  EXPECT_EQ(request.limits, gpu::Limits{});
}

TEST(RendererInitialize, FailuresStopWithTheirMessages) {
  // No adapter on the back ends asked for.
  GpuSettings none = null_settings();
  // The null adapters are not offered under Metal, so the search comes back with nothing.
  none.backends = gpu::Backends::METAL;
  EXPECT_EQ(panic_message([&] { (void)start(none); }),
            "Unable to find a GPU! Make sure you have installed required drivers!");

  // A window the null back end cannot make a surface for.
  const renderer::PrimaryWindowHandles x11 = []() -> std::optional<renderer::WindowSurfaceHandles> {
    return renderer::WindowSurfaceHandles{
        gpu::RawDisplayHandle{gpu::RawDisplayHandle::Kind::Xlib, nullptr, 0},
        gpu::RawWindowHandle{gpu::RawWindowHandle::Kind::Xlib, 1, 0, 0}, nullptr};
  };
  EXPECT_TRUE(panic_message([&] {
                (void)start(null_settings(), {}, x11);
              }).starts_with("Failed to create the GPU surface"));

  // A device the adapter cannot give.
  GpuSettings too_much = null_settings({{"GPU_SETTINGS_PRIO", "compatibility"}});
  // About a billion texels a side, more than the adapter supports. The compatibility priority
  // matters here, because it sends the settings' limits as they are instead of the adapter's.
  too_much.limits.max_texture_dimension_2d = 1U << 30;
  EXPECT_TRUE(panic_message([&] {
                (void)start(too_much);
              }).starts_with("called `Result::unwrap()` on an `Err` value: RequestDeviceError { message: "));
}

TEST(RendererInitialize, WindowSurfaceIsUsedWhenTheHolderHasHandles) {
  int calls = 0;
  const auto os_window = std::make_shared<int>(0);
  // Captured by reference on purpose: copies of this closure then add no owner to `os_window`, and
  // the use count below reflects only handles that were given out.
  const renderer::PrimaryWindowHandles with_window = [&]() -> std::optional<renderer::WindowSurfaceHandles> {
    ++calls;
    return renderer::WindowSurfaceHandles{
        gpu::RawDisplayHandle{}, gpu::RawWindowHandle{gpu::RawWindowHandle::Kind::Headless, 7, 640, 480},
        os_window};
  };
  // A holder whose window has no handles must not stop start-up; it goes on as if no window had
  // been passed.
  const renderer::PrimaryWindowHandles empty = []() -> std::optional<renderer::WindowSurfaceHandles> {
    return std::nullopt;
  };
  EXPECT_EQ(start(null_settings(), {}, with_window).adapter_info.value().name, gpu::null::FULL_ADAPTER_NAME);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(os_window.use_count(), 1);  // the surface and its hold on the window end with start-up
  EXPECT_EQ(start(null_settings(), {}, empty).adapter_info.value().name, gpu::null::FULL_ADAPTER_NAME);
}

TEST(RendererInitialize, TaskFillsTheSharedSlot) {
  const renderer::FutureRenderResources slot;
  // Copied while the slot is still empty, so finding it filled later proves that the copies share
  // one state.
  const renderer::FutureRenderResources plugin_copy = slot;
  renderer::initialize_render_resources(slot, std::nullopt, null_settings(), env_of({}));
  ASSERT_TRUE(plugin_copy.has_value());
  // Taking through one copy empties the slot for the others too, which is checked on `slot` below.
  renderer::FutureRenderResources taker = plugin_copy;
  const auto resources = taker.take();
  ASSERT_TRUE(resources.has_value());
  EXPECT_FALSE(slot.has_value());

  // Resources passed in by hand must keep the same underlying GPU device, not lead to a new one.
  const kelvra_render::RenderCreation manual(kelvra_render::RenderCreation::Manual{*resources});
  ASSERT_NE(manual.manual(), nullptr);
  EXPECT_EQ(manual.manual()->device.gpu_device(), resources->device.gpu_device());
}

}  // namespace initialize_test
