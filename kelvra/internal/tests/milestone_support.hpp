#pragma once

// What the whole-engine tests that draw real pixels share: an app of the default group on the
// Vulkan back end with the software rasteriser, images to render into, cameras aimed at them, and
// the pixels read back through the engine's GPU readback. A test program that uses it includes the
// GPU leak suppressions once.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gui/testing/x_display.hpp>
#include <platform/testing/wait.hpp>

namespace kelvra_image::image {
struct Image;
}  // namespace kelvra_image::image

namespace kelvra_internal::milestone_support {

// The byte an 8-bit sRGB texel stores for `linear` (clamped to 0..1): the sRGB encoding, rounded.
[[nodiscard]] std::uint8_t srgb_byte(double linear);

// Why a test that needs the software Vulkan driver skips on a machine without it.
inline constexpr const char* NO_VULKAN = "no Vulkan 1.3 driver (the software rasteriser is not installed)";

// Whether a Vulkan device can be made; points the loader at the software rasteriser first (unless
// the environment names a driver) and keeps its library loaded to the end of the process.
[[nodiscard]] bool vulkan_available();

// An app of the default group whose renderer runs on the Vulkan back end, pipelines compiled as they
// are queued; its window runner gets a scripted event loop without batches, so any number of these
// apps fit in one process and none opens an OS window. `more` adds plugins after the group's.
// Finished and cleaned up, no frame run yet: clean-up hands the render sub-app to the render thread,
// so the app no longer holds it and `get_sub_app_mut(RenderApp{})` answers null from then on; add
// render-world systems and resources from `more`. Call `vulkan_available` first. The device is made
// without `disabled_features`, as on a device that lacks them. Mesh instances are built on the GPU
// unless `gpu_mesh_building` is false. Assets load from `asset_folder` when it is given.
[[nodiscard]] kelvra_app::App vulkan_app(const std::function<void(kelvra_app::App&)>& more = {},
                                         platform::gpu::Features disabled_features = {},
                                         bool gpu_mesh_building = true, const std::string& asset_folder = {});

// The same app on the null back end (no driver needed): the passes record their commands and the
// copies between buffers run, but textures hold no texels.
[[nodiscard]] kelvra_app::App null_gpu_app(const std::function<void(kelvra_app::App&)>& more = {});

// A `width` x `height` image of `format` without CPU-side pixels that cameras render into and the
// readback copies from.
[[nodiscard]] kelvra_asset::Handle<kelvra_image::image::Image> target_image(
    kelvra_app::App& app, std::uint32_t width, std::uint32_t height, platform::gpu::TextureFormat format);

// A camera drawing into `image`, cleared to `clear`.
[[nodiscard]] kelvra_camera::camera::Camera image_camera(
    kelvra_asset::Handle<kelvra_image::image::Image> image, kelvra_color::Color clear);

// Whether the render world's pipelines have settled: the pipeline cache holds some, none waits for
// an attempt or for a shader still loading, and their count is the one seen at the last call. Until
// then the passes leave out what they cannot draw yet, and a picture can hold still for many frames
// on a loaded machine. Apps without the progress record that `vulkan_app` installs count as settled.
class PipelineWatch {
 public:
  explicit PipelineWatch(kelvra_app::App& app);
  [[nodiscard]] bool settled();

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> state_;
  std::uint64_t last_ = 0;
};

// The texels of `image` (rows packed tightly, `bytes_per_texel` each) from the readbacks of the
// frames the app runs: the first that `done` accepts, once the next `confirm` readbacks also pass;
// else the last one read when the wait's time limit passed (none when nothing arrived at all).
struct ReadbackResult {
  std::optional<std::vector<std::uint8_t>> texels;
  bool accepted = false;
  int frames = 0;
  int readbacks = 0;
};
[[nodiscard]] ReadbackResult read_back_until(
    kelvra_app::App& app, kelvra_asset::Handle<kelvra_image::image::Image> image,
    std::uint32_t bytes_per_texel, const std::function<bool(const std::vector<std::uint8_t>&)>& done,
    int confirm = 2);

// Whether every RGBA8 texel of `texels` is within `tolerance` of `expected` in each channel:
// `expected` holds one texel that every texel is held to, or one texel for each. The first texel
// that is not near, with its index, goes into `why`.
[[nodiscard]] bool texels_near(std::span<const std::uint8_t> texels, std::span<const std::uint8_t> expected,
                               int tolerance, std::string* why = nullptr);

// RGBA rows of a picture, top row first.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  [[nodiscard]] platform::gui::testing::Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

// The picture of a PNG file; none when it is missing or does not decode.
[[nodiscard]] std::optional<Picture> read_png(const std::filesystem::path& path);

// The largest difference of the three channels.
[[nodiscard]] int worst_difference(platform::gui::testing::Rgb a, platform::gui::testing::Rgb b);

// Every pixel of `shot` matches the golden image `<name>.png` of the tests' data folder within
// `tolerance` per channel, but for at most `beyond` (a fraction of all pixels). A mismatch writes
// the picture next to the test's output and names it; KESTRY_UPDATE_GOLDEN=1 writes the golden
// image from the picture instead of comparing.
void expect_golden(const Picture& shot, const std::string& name, int tolerance = 1, double beyond = 0.0);

// A quad in the z = 0 plane, counter-clockwise from +z, its corners (x, y) in the order lower left,
// lower right, upper right, upper left, each with its colour.
[[nodiscard]] kelvra_mesh::Mesh quad(const std::array<std::array<float, 2>, 4>& corners,
                                     const std::array<std::array<float, 4>, 4>& colours);

// An axis-aligned quad of width `w` and height `h` centred on the origin, all in one colour.
[[nodiscard]] kelvra_mesh::Mesh square(float w, float h, std::array<float, 4> colour);

// A cube of edge `edge` centred on the origin, each face wound counter-clockwise from outside, with
// the face's normal at its vertices; the colour of a vertex is `colour_at` its x.
[[nodiscard]] kelvra_mesh::Mesh cube(float edge, const std::function<std::array<float, 4>(float)>& colour_at);

// A cube map of one sRGB texel a face, each face (+x, -x, +y, -y, +z, -z) its colour, sampled with
// nearest filtering: the driver filters cube maps across face edges, so a linear filter would blend
// each one-texel face with its neighbours everywhere but at its centre.
[[nodiscard]] kelvra_asset::Handle<kelvra_image::image::Image> cube_map(
    kelvra_app::App& app, const std::array<std::array<std::uint8_t, 3>, 6>& faces);

// What a texel of a texture that cannot be copied from is read as: four 32-bit words, the
// channels of a float texture as floats, of an unsigned one as integers (missing channels as
// the shader's texel load fills them).
enum class TexelKind : std::uint8_t { Float, Uint };
// The texels of mip level 0 of `texture` (a 2D texture with TEXTURE_BINDING, single-sampled), rows
// packed tightly, loaded by a compute shader into a buffer that maps; none when it does not map.
[[nodiscard]] std::optional<std::vector<std::array<std::uint32_t, 4>>> load_texels(
    const platform::gpu::Device& device, const platform::gpu::Queue& queue,
    const platform::gpu::Texture& texture, TexelKind kind);

}  // namespace kelvra_internal::milestone_support
