#pragma once

// The null back end: adapters that validate every call like a real device and record what reaches
// them, keep buffer bytes (writes, copies and mappings work) but no texels, and present to headless
// surfaces. Tests pick it with the back end `Backends::NOOP`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"
#include "platform/gpu/handles.hpp"
#include "platform/gpu/types.hpp"

namespace platform::gpu::null {

// The two adapters the null back end offers, in enumeration order: what a software rasteriser
// offers on this machine (device type CPU), and everything the layer knows (a discrete GPU).
enum class Preset : std::uint8_t { Lavapipe, Full };

inline constexpr const char* LAVAPIPE_ADAPTER_NAME = "Null (lavapipe preset)";
inline constexpr const char* FULL_ADAPTER_NAME = "Null (full preset)";

[[nodiscard]] Features preset_features(Preset preset);
[[nodiscard]] Limits preset_limits(Preset preset);
[[nodiscard]] DownlevelCapabilities preset_downlevel(Preset preset);

// The adapter of the preset from an instance that includes the null back end (a panic otherwise).
[[nodiscard]] Adapter adapter(const Instance& instance, Preset preset);

// Makes a null adapter report `downlevel` in place of its preset's, to every handle of it and to the
// devices requested from it afterwards (a panic for an adapter of another back end). Other
// instances keep the preset's flags.
void set_downlevel(const Adapter& adapter, DownlevelCapabilities downlevel);

// Makes a null adapter report `features` for `format` in place of its preset's, as a driver's own
// format features: to every handle of it, and to its devices that enabled
// TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES (a panic for an adapter of another back end).
void set_format_features(const Adapter& adapter, TextureFormat format, TextureFormatFeatures features);

// The calls a null device received, one line each, since the trace was last taken: creations,
// queue writes, mappings and each submitted command buffer's commands. Tracing starts off.
void start_trace(const Device& device);
[[nodiscard]] std::vector<std::string> take_trace(const Device& device);

// While held, a null device's submissions complete only when waited for (`poll` with
// `PollType::Wait`, `wait_for_submission`), as on a GPU that has fallen any number of frames behind;
// their effects on buffers still happen at submission. Letting go completes every submission.
void hold_completions(const Device& device, bool hold);

// Makes a headless surface report a new current size: its next acquisition answers `Outdated`
// until it is configured with that size.
void resize_headless(const Surface& surface, std::uint32_t width, std::uint32_t height);
// How many textures a headless surface presented.
[[nodiscard]] std::uint64_t presented_count(const Surface& surface);

// Makes a headless surface's next acquisitions fail with `errors`, one acquisition each and in
// order, after the errors queued before; then it acquires as usual again.
void fail_next_acquisitions(const Surface& surface, const std::vector<SurfaceError>& errors);

// While it lives, headless surfaces made on any thread offer `formats`, in this order (none at all
// for an empty list), in place of Bgra8UnormSrgb, Bgra8Unorm, Rgba8UnormSrgb, Rgba8Unorm and
// Rgba16Float. Surfaces made before keep what they offered; the offer before it comes back when it
// ends, so they nest.
class ScopedHeadlessFormats {
 public:
  explicit ScopedHeadlessFormats(std::vector<TextureFormat> formats);
  ~ScopedHeadlessFormats();
  ScopedHeadlessFormats(const ScopedHeadlessFormats&) = delete;
  ScopedHeadlessFormats& operator=(const ScopedHeadlessFormats&) = delete;

 private:
  std::optional<std::vector<TextureFormat>> previous_;
};

}  // namespace platform::gpu::null
