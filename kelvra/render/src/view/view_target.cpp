/*
 * Gives each camera view the textures it draws into and the attachment its result ends up on. In
 * each frame the map from target to output attachment is emptied, prepare_view_attachments fills
 * it with the targets that can be drawn into, and prepare_view_targets looks each view's target up
 * there and inserts a ViewTarget. A view whose target is not in the map by then gets none. Views
 * with equal TextureSetKeys share their main textures and also the index that says which of the
 * two is current, so a flip by post_process_write counts for all of them.
 */
#include "kelvra_render/view/view_target.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/camera/camera_sorting.hpp"
#include "kelvra_render/camera/render_target.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/view/view_target_systems.hpp"
#include "kelvra_render/view/window.hpp"

#include <fmt/format.h>

#include <platform/gpu/device_formats.hpp>
#include <platform/log/log.hpp>

namespace kelvra_render::view {

namespace view_target_detail {

namespace gpu = platform::gpu;
using kelvra_camera::camera::NormalizedRenderTarget;

constexpr std::string_view LOG_TARGET = "kelvra_render::view";

// What views must agree in to share main textures.
struct TextureSetKey {
  // Views of different targets never share, even at equal sizes. Two cameras on one window do if
  // their usages, hdr and msaa agree as well.
  NormalizedRenderTarget target;
  gpu::TextureUsages usages;
  // Stands for the format too: Rgba16Float when set, Rgba8UnormSrgb otherwise.
  bool hdr;
  Msaa msaa;

  friend bool operator==(const TextureSetKey&, const TextureSetKey&) = default;

  // Folds in the same four fields that operator== compares, so equal keys have equal hashes, as
  // the hash map requires. Hashing something that is not compared would break this.
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    std::uint64_t state = target.fixed_hash();
    state = platform::base::hash_combine(state, static_cast<std::uint32_t>(usages));
    state = platform::base::hash_combine(state, hdr ? 1U : 0U);
    return platform::base::hash_combine(state, msaa.samples());
  }
};

// The textures that the views of one key have in common. a and b take turns as source and
// destination of the post-process passes.
struct TextureSet {
  texture::CachedTexture a;
  texture::CachedTexture b;
  // Present only for more than one sample. One texture is enough, since the attachments of both a
  // and b are built with it.
  std::optional<texture::CachedTexture> multisampled;
  // 0 while a is current, 1 while b is. Shared ownership keeps it alive in the ViewTargets after
  // the map of sets is gone, and lets each of them see the flips of the others.
  std::shared_ptr<std::atomic<std::size_t>> index;
};

gpu::TextureDescriptor main_texture_descriptor(const char* label, vecmath::UVec2 size, std::uint32_t samples,
                                               gpu::TextureFormat format, gpu::TextureUsages usage) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = label;
  descriptor.size = gpu::Extent3d{size.x, size.y, 1};
  descriptor.mip_level_count = 1;
  descriptor.sample_count = samples;
  descriptor.dimension = gpu::TextureDimension::D2;
  descriptor.format = format;
  descriptor.usage = usage;
  return descriptor;
}

// The view's main textures, or the first one the device cannot make (said once, naming the
// camera); a view without them is left out of the frame.
std::optional<TextureSet> make_texture_set(texture::TextureCache& cache, const renderer::RenderDevice& device,
                                           vecmath::UVec2 size, gpu::TextureFormat format,
                                           gpu::TextureUsages usages, Msaa msaa, kelvra_ecs::Entity camera) {
  // Size and format are the same for all the textures of a set; label, sample count and usage
  // differ by call. A refusal is logged here, so the callers below only pass the empty result on.
  const auto take = [&](const char* label, std::uint32_t samples,
                        gpu::TextureUsages usage) -> std::optional<texture::CachedTexture> {
    auto made = cache.get(device, main_texture_descriptor(label, size, samples, format, usage));
    if (made) [[likely]] return std::move(*made);
    texture::warn_refused(LOG_TARGET, fmt::format("camera {}", camera), made.error());
    return std::nullopt;
  };
  // Both main textures have one sample whatever msaa says; the extra samples live in the separate
  // texture below.
  std::optional<texture::CachedTexture> a = take("main_texture_a", 1, usages);
  if (!a) return std::nullopt;
  std::optional<texture::CachedTexture> b = take("main_texture_b", 1, usages);
  if (!b) return std::nullopt;
  // Each new set starts with its own index at 0, so a is current first, however often an earlier
  // set was flipped.
  TextureSet set{.a = std::move(*a),
                 .b = std::move(*b),
                 .multisampled = std::nullopt,
                 .index = std::make_shared<std::atomic<std::size_t>>(0)};
  if (msaa.samples() > 1) {
    // Serves only as a render attachment, so the view's other usages are left to a and b.
    set.multisampled = take("main_texture_sampled", msaa.samples(), gpu::TextureUsages::RENDER_ATTACHMENT);
    // A view that asked for several samples is dropped as a whole if this texture fails; it is not
    // drawn with one sample instead.
    if (!set.multisampled) return std::nullopt;
  }
  return set;
}

// Why the views cannot draw into a target of `format` whose view has `samples` samples: the last
// pass writes it with a fragment stage of floating-point colour into one sample of a colour
// target the device renders to. None when they can.
std::optional<std::string> output_problem(const gpu::Device& device, gpu::TextureFormat format,
                                          std::uint32_t samples) {
  // The order of the tests decides which reason is given: a depth format with 4 samples is
  // reported as a depth format, not for its samples.
  if (gpu::is_depth_stencil_format(format)) return std::string("a depth or stencil format, not a colour target");
  const std::optional<gpu::TextureSampleType> type = gpu::sample_type(format);
  // An empty type equals neither value, so a format without a sample type goes on to the later
  // tests.
  if (type == gpu::TextureSampleType::Uint || type == gpu::TextureSampleType::Sint)
    return std::string("an integer format, which a floating-point colour cannot be written to");
  if (samples != 1) return fmt::format("{} samples, where the views draw into one", samples);
  if (!gpu::is_color_target_format(device, format)) return std::string("a format this device cannot render to");
  return std::nullopt;
}

// The target as a warning names it.
std::string target_text(const NormalizedRenderTarget& target) {
  if (const auto* image = std::get_if<NormalizedRenderTarget::Image>(&target))
    return fmt::format("Image {}", image->field0.handle.id().to_string());
  if (std::holds_alternative<NormalizedRenderTarget::Window>(target)) return "window";
  return "texture view";
}

// The sample count of the texture behind `view`.
std::uint32_t view_samples(const render_resource::TextureView& view) {
  const gpu::Texture texture = view.value().texture();
  // A view with a null texture counts as single-sampled and so passes the sample test of
  // output_problem.
  return texture ? texture.descriptor().sample_count : 1;
}

// The format views draw into a target in. A window's surface is viewed in the sRGB form of its
// configured format, so its views draw in that form; an image or a supplied view is drawn into
// through its own view, in its own format.
gpu::TextureFormat output_format(const NormalizedRenderTarget& target, gpu::TextureFormat format) noexcept {
  // For example, a window configured as Bgra8Unorm is drawn into as Bgra8UnormSrgb.
  if (std::holds_alternative<NormalizedRenderTarget::Window>(target)) return gpu::add_srgb_suffix(format);
  return format;
}

}  // namespace view_target_detail

namespace vtd = view_target_detail;

// ---- ViewTargetAttachments

const texture::OutputColorAttachment* ViewTargetAttachments::get(
    const kelvra_camera::camera::NormalizedRenderTarget& target) const {
  // The pointer leads into the map, so it must not be kept across an insert or a clear.
  const auto it = attachments_.find(target);
  return it == attachments_.end() ? nullptr : &it->second;
}

bool ViewTargetAttachments::contains(const kelvra_camera::camera::NormalizedRenderTarget& target) const {
  return attachments_.contains(target);
}

void ViewTargetAttachments::insert(kelvra_camera::camera::NormalizedRenderTarget target,
                                   texture::OutputColorAttachment attachment) {
  attachments_.insert_or_assign(std::move(target), std::move(attachment));
}

// The map is refilled each frame, so its storage is kept to spare new allocations.
void ViewTargetAttachments::clear() { platform::base::clear_keeping_storage(attachments_); }

// ---- ViewTarget

const texture::ColorAttachment& ViewTarget::current_attachment() const {
  // The flips use xor with 1, so the index only moves between 0 and 1.
  return main_texture_index->load() == 0 ? main_texture_a : main_texture_b;
}

const render_resource::Texture& ViewTarget::main_texture() const { return current_attachment().texture.texture; }

const render_resource::TextureView& ViewTarget::main_texture_view() const {
  return current_attachment().texture.default_view;
}

const render_resource::TextureView* ViewTarget::multisampled_texture_view() const noexcept {
  // Asking a is enough, because prepare_view_targets builds both attachments with the same
  // multisampled texture. Null means that the view has one sample.
  return main_texture_a.multisampled_texture ? &main_texture_a.multisampled_texture->default_view : nullptr;
}

PostProcessTargets ViewTarget::post_process_write() const {
  // fetch_xor returns the index from before the flip. With 0, a is the source, b the destination,
  // and the index becomes 1, so main_texture and get_color_attachment refer to b as soon as this
  // returns. The caller therefore has to write the destination in full, or later passes read
  // something other than the image so far.
  const std::size_t old = main_texture_index->fetch_xor(1);
  const texture::ColorAttachment& source = old == 0 ? main_texture_a : main_texture_b;
  const texture::ColorAttachment& destination = old == 0 ? main_texture_b : main_texture_a;
  // The pass overwrites the whole destination: nothing later clears it this frame.
  destination.is_first_call->store(false);
  return PostProcessTargets{.source_view = source.texture.default_view,
                            .source_texture = source.texture.texture,
                            .destination_view = destination.texture.default_view,
                            .destination_texture = destination.texture.texture};
}

platform::gpu::RenderPassColorAttachment ViewTarget::get_color_attachment() const {
  // Depends on the index at the time of the call: after a post_process_write this is the other
  // texture's attachment.
  return current_attachment().get_attachment();
}

// ---- ViewDepthTexture

ViewDepthTexture::ViewDepthTexture(texture::CachedTexture texture, std::optional<float> clear_value)
    : texture(std::move(texture.texture)), attachment(std::move(texture.default_view), clear_value) {}

// ---- Systems

void clear_view_attachments(kelvra_ecs::ResMut<ViewTargetAttachments> attachments) { attachments->clear(); }

void prepare_view_attachments(kelvra_ecs::Res<window::ExtractedWindows> windows,
                              kelvra_ecs::Res<render_asset::RenderAssets<texture::GpuImage>> images,
                              kelvra_ecs::Res<texture::manual_texture_view::ManualTextureViews> manual_texture_views,
                              ViewAttachmentCameraQuery cameras,
                              kelvra_ecs::ResMut<ViewTargetAttachments> attachments,
                              std::optional<kelvra_ecs::Res<renderer::RenderDevice>> device,
                              kelvra_ecs::Local<RefusedViewOutputs> refused) {
  // A camera's target once refused is said again only after it was not refused for a frame.
  kelvra_ecs::EntityHashMap<std::string>& said = refused->said;
  // Collects the refusals of this frame and replaces said at the end, which drops the cameras that
  // were accepted or are gone.
  kelvra_ecs::EntityHashMap<std::string> still;
  for (auto [camera, view] : cameras.iter()) {
    if (!camera.target) continue;
    const auto& target = *camera.target;
    // Cameras can share a target, and the first one accepted fills it in for the rest. A refused
    // target is not in the map, so each of its cameras is checked and named in its own warning.
    if (attachments->contains(target)) continue;
    const render_resource::TextureView* texture_view =
        camera::get_texture_view(target, *windows, *images, *manual_texture_views);
    const std::optional<platform::gpu::TextureFormat> format =
        camera::get_texture_format(target, *windows, *images, *manual_texture_views);
    // A target with no view or no format this frame is passed over without a warning. The camera
    // is then missing from still too, so a later refusal is logged again.
    if (texture_view == nullptr || !format) continue;
    const platform::gpu::TextureFormat output = vtd::output_format(target, *format);
    // Without a device the test is skipped and the target is accepted as it is.
    if (device) {
      if (std::optional<std::string> problem =
              vtd::output_problem((*device)->gpu_device(), output, vtd::view_samples(*texture_view)))
          [[unlikely]] {
        const kelvra_ecs::Entity main = view.retained_view_entity.main_entity.entity;
        std::string reason = fmt::format("its target {} is {}: {}", vtd::target_text(target),
                                         platform::gpu::format_name(output), *problem);
        const auto before = said.find(main);
        // The reason is compared as well: a camera that goes from an integer format to a
        // multisampled target is logged again, although it was already refused before.
        if (before == said.end() || before->second != reason) {
          platform::log::warn(vtd::LOG_TARGET, "Camera {} is left out: {}", main, reason);
        }
        // Recorded even when nothing was logged; otherwise said would be empty in the next frame
        // and the same warning would return every second frame.
        still.insert_or_assign(main, std::move(reason));
        continue;
      }
    }
    attachments->insert(target, texture::OutputColorAttachment(*texture_view, output));
  }
  // Replaced only after the loop, because the comparisons above need the refusals of the previous
  // frame.
  said = std::move(still);
}

void prepare_view_targets(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_camera::clear_color::ClearColor> clear_color,
                          kelvra_ecs::Res<renderer::RenderDevice> render_device,
                          kelvra_ecs::ResMut<texture::TextureCache> texture_cache, ViewTargetQuery views,
                          kelvra_ecs::Res<ViewTargetAttachments> attachments) {
  // Lives for this run only, so which views share textures is worked out anew each time.
  platform::base::HashMap<vtd::TextureSetKey, std::optional<vtd::TextureSet>> sets;
  for (auto [entity, camera, view, usages, msaa] : views.iter()) {
    if (!camera.target_pixel_size || !camera.target) continue;
    const texture::OutputColorAttachment* output = attachments->get(*camera.target);
    // The target had no view this frame or was refused, so no ViewTarget is inserted.
    if (output == nullptr) continue;

    const platform::gpu::TextureFormat format =
        view.hdr ? platform::gpu::TextureFormat::Rgba16Float : platform::gpu::TextureFormat::Rgba8UnormSrgb;
    // Stays empty when the camera's setting resolves to no colour. It is not part of the key, so
    // views with different clear colours can still share textures.
    std::optional<kelvra_color::LinearRgba> clear;
    if (const std::optional<kelvra_color::Color> color = camera.clear_color.resolve(*clear_color))
      clear = color->to_linear();

    // The pixel size is left out because it belongs to the target, which the key already holds.
    vtd::TextureSetKey key{.target = *camera.target, .usages = usages.field0, .hdr = view.hdr, .msaa = msaa};
    auto found = sets.find(key);
    if (found == sets.end()) {
      // A failed set is stored as an empty entry, so further views with this key neither ask the
      // device nor log the refusal again in this run. The key may be moved here because find has
      // already used it.
      found = sets.emplace(std::move(key),
                           vtd::make_texture_set(texture_cache.get_mut(), *render_device, *camera.target_pixel_size,
                                                 format, usages.field0, msaa,
                                                 view.retained_view_entity.main_entity.entity))
                  .first;
    }
    if (!found->second) [[unlikely]] continue;
    const vtd::TextureSet& set = *found->second;
    // The insert is queued, so the ViewTarget is on the entity only once the commands have been
    // applied. Textures and index come from the shared set; the clear colour and output attachment
    // are the view's own.
    commands.entity(entity).insert(ViewTarget{.main_texture_a = texture::ColorAttachment(set.a, set.multisampled, clear),
                                              .main_texture_b = texture::ColorAttachment(set.b, set.multisampled, clear),
                                              .main_texture_index = set.index,
                                              .main_texture_format = format,
                                              .output_attachment = *output});
  }
}

// ---- Installation

void add_view_target_systems(kelvra_app::SubApp& render_app) {
  using kelvra_ecs::into_configs;
  using kelvra_ecs::into_system;
  using kelvra_ecs::system_type_set;
  // The map is cleared before create_surfaces so that no attachment of the last frame still holds
  // a view of a window's texture by then. It is filled after prepare_windows, which the lookup of
  // window views relies on, and before prepare_view_targets reads it. That system also waits for
  // the GpuImage assets. ambiguous_with tells the scheduler that its order against sort_cameras
  // does not matter.
  const RenderSystems manage_views(RenderSystems::ManageViews);
  render_app.add_systems(
      Render{},
      kelvra_ecs::group(
          into_configs(into_system<&clear_view_attachments>())
              .in_set(manage_views)
              .before(system_type_set<&window::create_surfaces>()),
          into_configs(into_system<&prepare_view_attachments>())
              .in_set(manage_views)
              .after(system_type_set<&window::prepare_windows>())
              .before(system_type_set<&prepare_view_targets>()),
          into_configs(into_system<&prepare_view_targets>())
              .in_set(manage_views)
              .after(system_type_set<&window::prepare_windows>())
              .after(system_type_set<&render_asset::prepare_assets<texture::GpuImage>>())
              .ambiguous_with(system_type_set<&camera::sort_cameras>())));
}

void init_view_target_attachments(kelvra_ecs::World& render_world) {
  // The three systems above take this resource without an optional, so it has to exist before
  // Render first runs.
  render_world.init_resource<ViewTargetAttachments>();
}

}  // namespace kelvra_render::view
