// Vulkan textures, views, samplers and query pools.
//
// Every image is cleared to zero when it is made (the layer promises zeroed textures): colour and
// depth-stencil images by a clear, compressed and multi-planar ones by a copy of zero bytes, both
// recorded into the pending queue writes. Each subresource's layout is tracked in
// `VkTextureObject::layouts`, always under the queue mutex (creation, queue writes and recording at
// submit hold it), so a barrier moves exactly what is not yet where a command needs it.

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

// The switch names its cases without a default, so the return after it is reached only by a value
// that matches none of them; such a value is treated as 2D.
VkImageType vtex_image_type(TextureDimension dimension) noexcept {
  switch (dimension) {
    case TextureDimension::D1: return VK_IMAGE_TYPE_1D;
    case TextureDimension::D2: return VK_IMAGE_TYPE_2D;
    case TextureDimension::D3: return VK_IMAGE_TYPE_3D;
  }
  return VK_IMAGE_TYPE_2D;
}

// Cube and CubeArray views are valid only on images made with the cube-compatible flag, which
// `create_texture` sets from the texture's shape, before it knows whether such a view will be
// asked for.
VkImageViewType vtex_view_type(TextureViewDimension dimension) noexcept {
  switch (dimension) {
    case TextureViewDimension::D1: return VK_IMAGE_VIEW_TYPE_1D;
    case TextureViewDimension::D2: return VK_IMAGE_VIEW_TYPE_2D;
    case TextureViewDimension::D2Array: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case TextureViewDimension::Cube: return VK_IMAGE_VIEW_TYPE_CUBE;
    case TextureViewDimension::CubeArray: return VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    case TextureViewDimension::D3: return VK_IMAGE_VIEW_TYPE_3D;
  }
  return VK_IMAGE_VIEW_TYPE_2D;
}

VkSamplerAddressMode vtex_address_mode(AddressMode mode) noexcept {
  switch (mode) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::ClampToBorder: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter vtex_filter(FilterMode mode) noexcept {
  return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// An absent colour, TransparentBlack and Zero all end as the same transparent black. Vulkan reads
// the value only where an address mode clamps to the border, so the choice for an absent colour
// does not matter to other samplers.
VkBorderColor vtex_border_color(std::optional<SamplerBorderColor> color) noexcept {
  if (!color) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  switch (*color) {
    case SamplerBorderColor::TransparentBlack:
    case SamplerBorderColor::Zero: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case SamplerBorderColor::OpaqueBlack: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case SamplerBorderColor::OpaqueWhite: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  }
  return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
}

// The aspects that name the whole image in barriers and clears: the format's depth and stencil, or
// colour (also for a multi-planar format, whose planes are one image).
VkImageAspectFlags vtex_image_aspects(TextureFormat format) noexcept {
  if (is_multi_planar(format)) return VK_IMAGE_ASPECT_COLOR_BIT;
  return aspects_of(format, TextureAspect::All);
}

// Halves the extent once per mip, rounding down and never below 1: 13 at mip 2 gives 3, at mip 4
// the shift gives 0 and the result is 1. Shifting a 32-bit value by 32 or more is undefined in
// C++, hence the test of `mip`.
std::uint32_t vtex_mip_extent(std::uint32_t extent, std::uint32_t mip) noexcept {
  return std::max<std::uint32_t>(1, mip < 32 ? extent >> mip : 0);
}

// Rounds up to a multiple of 16: 17 becomes 32, while 32 and 0 stay as they are. The mask works
// only because 16 is a power of two.
VkDeviceSize vtex_align16(VkDeviceSize value) noexcept { return (value + 15) & ~VkDeviceSize{15}; }

// Zeroes an image that clears cannot reach (compressed or multi-planar formats) with copies of
// zero bytes, leaving every subresource in TRANSFER_DST_OPTIMAL.
void vtex_upload_zeros(VulkanDevice& device, VkTextureObject& object, const TextureDescriptor& d) {
  // Offsets are first counted from the start of the zero bytes, because the place of those bytes
  // in the staging buffer is known only once `stage` calls back.
  std::vector<VkBufferImageCopy> regions;
  VkDeviceSize total = 0;
  const bool is_3d = d.dimension == TextureDimension::D3;
  // `bytes` is the size of one layer. One region covers all layers of a mip, and since its row
  // length and image height stay zero, Vulkan reads the layers tightly packed one after another.
  // Rounding `total` up afterwards starts the next region on a multiple of 16, as Vulkan wants
  // buffer offsets that are multiples of the block size.
  const auto add_region = [&](VkImageAspectFlags aspect, std::uint32_t mip, VkExtent3D extent,
                              std::uint64_t bytes) {
    VkBufferImageCopy region{};
    region.bufferOffset = total;
    region.imageSubresource = {aspect, mip, 0, object.layers};
    region.imageExtent = extent;
    regions.push_back(region);
    total = vtex_align16(total + bytes * object.layers);
  };
  if (is_multi_planar(d.format)) {
    // Two planes of 8-bit samples: full-size luma, chroma pairs at half width and height.
    const std::uint32_t width = d.size.width;
    const std::uint32_t height = d.size.height;
    // Halves round up so that an odd last column or row still has its chroma sample. A 6x4 texture
    // takes 24 bytes of luma, the chroma region starts at offset 32 and takes 3 * 2 * 2 = 12
    // bytes, and `total` ends at 48.
    const std::uint32_t half_width = (width + 1) / 2;
    const std::uint32_t half_height = (height + 1) / 2;
    add_region(VK_IMAGE_ASPECT_PLANE_0_BIT, 0, {width, height, 1}, std::uint64_t{width} * height);
    add_region(VK_IMAGE_ASPECT_PLANE_1_BIT, 0, {half_width, half_height, 1},
               std::uint64_t{half_width} * half_height * 2);
  } else {
    const auto [block_width, block_height] = block_dimensions(d.format);
    // A format without a single copy size is counted at 16 bytes per block.
    const std::uint64_t block_bytes = block_copy_size(d.format).value_or(16);
    for (std::uint32_t mip = 0; mip < object.mip_levels; ++mip) {
      const std::uint32_t width = vtex_mip_extent(d.size.width, mip);
      const std::uint32_t height = vtex_mip_extent(d.size.height, mip);
      const std::uint32_t depth = is_3d ? vtex_mip_extent(d.size.depth_or_array_layers, mip) : 1;
      // Blocks cut by the edge still take their full bytes in the buffer, so both divisions round
      // up: a 10x6 mip of 4x4 blocks has 3 * 2 = 6 blocks. The first factor is 64 bits wide, which
      // keeps the whole product from overflowing 32 bits.
      const std::uint64_t blocks = std::uint64_t{(width + block_width - 1) / block_width} *
                                   ((height + block_height - 1) / block_height) * depth;
      // The extent stays in texels and is not rounded up to whole blocks; Vulkan accepts a partial
      // block where the region ends at the mip's edge.
      add_region(VK_IMAGE_ASPECT_COLOR_BIT, mip, {width, height, depth}, blocks * block_bytes);
    }
  }
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(total), 0);
  (void)device.stage(zeros, [&](VkCommandBuffer commands, VkBuffer staging, VkDeviceSize at) {
    device.transition(commands, object, 0, object.mip_levels, 0, object.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Moves the offsets to where the bytes landed: with `at` = 256, regions at 0 and 32 go to 256
    // and 288. This changes `regions` in place, so the callback may run only once.
    for (auto& region : regions) region.bufferOffset += at;
    vkCmdCopyBufferToImage(commands, staging, object.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<std::uint32_t>(regions.size()), regions.data());
  });
}

Error vtex_internal(std::string message) { return Error{ErrorFilter::Internal, std::move(message)}; }

}  // namespace

// ---- Textures ----------------------------------------------------------------------------------

VkTextureObject::~VkTextureObject() {
  // `create_texture` sets `device` only after the image exists, so an object whose image could not
  // be made has nothing to release here.
  if (device == nullptr) return;
  auto* owner = device;
  // An image that is not owned, such as one of a swap chain, is left to its owner; only memory
  // held by the object would still be freed.
  const VkImage held_image = owned ? image : VK_NULL_HANDLE;
  auto held_memory = memory;
  if (held_image == VK_NULL_HANDLE && held_memory.memory == VK_NULL_HANDLE) return;
  // The handles are captured by value because this object is gone when the deferred call runs. The
  // device is captured as a plain pointer and has to outlive that call. The image is destroyed
  // before the memory it is bound to is freed.
  owner->defer([owner, held_image, held_memory]() mutable {
    if (held_image != VK_NULL_HANDLE) vkDestroyImage(owner->handle(), held_image, nullptr);
    owner->free(held_memory);
  });
}

// Works in a fixed order: describe the image, ask the driver whether it takes that description,
// create the image, bind memory to it, then record its zeroing. Once `object->device` is set, an
// early return needs no cleanup of its own, since dropping `object` defers the release of what it
// holds.
RawResult VulkanDevice::create_texture(TextureState& texture) {
  constexpr const char* CALL = "create_texture";
  const auto& d = texture.descriptor;
  const VkFormat format = to_vk(d.format);
  if (format == VK_FORMAT_UNDEFINED) {
    return base::Unexpected(vtex_internal(fmt::format("{}: the format {} has no Vulkan form", CALL, format_name(d.format))));
  }
  const bool is_3d = d.dimension == TextureDimension::D3;
  // The third size is a depth for 3D textures and a layer count for the others: 64x64x8 becomes
  // one layer of depth 8 in 3D, but eight layers of depth 1 in 2D. Vulkan allows 3D images a
  // single layer only.
  const std::uint32_t layers = is_3d ? 1 : d.size.depth_or_array_layers;

  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = vtex_image_type(d.dimension);
  info.format = format;
  // Vulkan requires a 1D image to have height 1, so the descriptor's height is not passed on.
  info.extent = {d.size.width, d.dimension == TextureDimension::D1 ? 1 : d.size.height,
                 is_3d ? d.size.depth_or_array_layers : 1};
  info.mipLevels = d.mip_level_count;
  info.arrayLayers = layers;
  // The cast holds because each Vulkan sample bit has the value of its count: 4 samples are
  // VK_SAMPLE_COUNT_4_BIT, which is 4.
  info.samples = static_cast<VkSampleCountFlagBits>(d.sample_count);
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = to_vk(d.usage, d.format);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // The flag cannot be added once the image exists, so every 2D texture that could serve cube
  // views gets it: square, single-sampled, with 6, 12, 18 and so on layers. Eight layers do not
  // qualify.
  if (d.dimension == TextureDimension::D2 && layers >= 6 && layers % 6 == 0 && d.size.width == d.size.height &&
      d.sample_count == 1) {
    info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  }
  // The list starts with the texture's own format and skips repeats, so more than one entry means
  // that a view may really differ in format. A texture that lists only its own format again stays
  // without the mutable flag, which can cost the driver optimisations.
  std::vector<VkFormat> view_formats{format};
  for (const auto view_format : d.view_formats) {
    const auto vk_format = to_vk(view_format);
    if (vk_format != VK_FORMAT_UNDEFINED &&
        std::find(view_formats.begin(), view_formats.end(), vk_format) == view_formats.end()) {
      view_formats.push_back(vk_format);
    }
  }
  VkImageFormatListCreateInfo format_list{};
  if (view_formats.size() > 1) {
    info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // The list and the vector it points into are locals of the whole function, because
    // `info.pNext` must still be valid when `vkCreateImage` reads it.
    format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
    format_list.viewFormatCount = static_cast<std::uint32_t>(view_formats.size());
    format_list.pViewFormats = view_formats.data();
    info.pNext = &format_list;
  }
  // Views of single planes take the plane's own format.
  if (is_multi_planar(d.format)) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;

  // What the layer allowed from the guaranteed format features the driver may still refuse.
  VkImageFormatProperties properties{};
  // The answer holds only for this exact mix of format, type, tiling, usage and flags, so the
  // query comes after the last change to `info.flags`. An unsupported mix is reported with the
  // format's name; other failures go through `error_of`.
  if (const auto result = vkGetPhysicalDeviceImageFormatProperties(physical_, format, info.imageType, info.tiling,
                                                                   info.usage, info.flags, &properties);
      result != VK_SUCCESS) {
    if (result != VK_ERROR_FORMAT_NOT_SUPPORTED) return base::Unexpected(error_of(result, CALL));
    return base::Unexpected(vtex_internal(
        fmt::format("{}: the driver cannot make textures of the format {} with these usages", CALL,
                    format_name(d.format))));
  }
  // These limits belong to the combination just queried and can be tighter than the device's
  // general ones. `sampleCounts` is a bit mask, so 4 samples test the bit of value 4.
  if (info.extent.width > properties.maxExtent.width || info.extent.height > properties.maxExtent.height ||
      info.extent.depth > properties.maxExtent.depth || info.mipLevels > properties.maxMipLevels ||
      info.arrayLayers > properties.maxArrayLayers || (properties.sampleCounts & info.samples) == 0) {
    return base::Unexpected(vtex_internal(fmt::format(
        "{}: the driver cannot make a {}x{}x{} texture of the format {} with {} mips and {} samples", CALL,
        d.size.width, d.size.height, d.size.depth_or_array_layers, format_name(d.format), d.mip_level_count,
        d.sample_count)));
  }

  // Until `vkCreateImage` succeeds `device` is still null, so dropping the object on failure does
  // nothing.
  auto object = std::make_unique<VkTextureObject>();
  if (const auto result = vkCreateImage(device_, &info, nullptr, &object->image); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, CALL));
  }
  object->device = this;  // from here on the object's destructor releases what it holds
  object->format = format;
  object->aspects = vtex_image_aspects(d.format);
  object->mip_levels = d.mip_level_count;
  object->layers = layers;
  // One entry per subresource, a row of layers for each mip: entry `mip * layers + layer`. With 3
  // mips and 2 layers there are 6 entries, and mip 2, layer 1 is entry 5. `transition` relies on
  // this order.
  object->layouts.assign(std::size_t{object->mip_levels} * layers, VK_IMAGE_LAYOUT_UNDEFINED);

  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(device_, object->image, &requirements);
  auto memory = allocate(requirements, false, CALL);
  if (!memory) return base::Unexpected(memory.error());
  object->memory = *memory;
  // The image sits at offset 0 of the memory it got, so `allocate` has to return memory whose
  // start is free for this image alone.
  if (const auto result = vkBindImageMemory(device_, object->image, object->memory.memory, 0); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, CALL));
  }

  // The queue mutex is taken here only for the clear; the zero upload goes through `stage` without
  // this method holding it. Either way the image ends in TRANSFER_DST_OPTIMAL, and the tracked
  // layouts let the next user move it on from there.
  if (is_compressed(d.format) || is_multi_planar(d.format)) {
    vtex_upload_zeros(*this, *object, d);
  } else {
    const std::scoped_lock lock(queue_mutex_);
    auto* commands = pending_writes();
    transition(commands, *object, 0, object->mip_levels, 0, layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceRange range{object->aspects, 0, object->mip_levels, 0, layers};
    // One clear covers depth and stencil together, as `range` names every aspect the format has.
    // Both kinds of clear need the transfer destination usage on the image, so `to_vk` must have
    // put it into `info.usage`.
    if ((object->aspects & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) != 0) {
      const VkClearDepthStencilValue zero{0.0F, 0};
      vkCmdClearDepthStencilImage(commands, object->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    } else {
      // Zeroing the whole union suits float, signed and unsigned formats alike, because zero has
      // the same bits in all three.
      const VkClearColorValue zero{};
      vkCmdClearColorImage(commands, object->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    }
  }
  return std::unique_ptr<RawObject>(std::move(object));
}

// Turns the caller's layout into one buffer-to-image copy, repacking the rows first if Vulkan
// cannot express their pitch. A destroyed texture, an empty size, an aspect without a copy size or
// data too short for the layout end the call quietly: nothing is written and no error is returned.
std::optional<Error> VulkanDevice::write_texture(TextureState& texture, std::uint32_t mip_level, Origin3d origin,
                                                 TextureAspect aspect,
                                 std::span<const std::uint8_t> data, const TexelCopyBufferLayout& layout,
                                 Extent3d size) {
  if (!texture.raw) return std::nullopt;
  auto& object = static_cast<VkTextureObject&>(*texture.raw);
  const auto& d = texture.descriptor;
  const auto block_bytes = block_copy_size(d.format, aspect);
  if (!block_bytes || size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return std::nullopt;
  const auto [block_width, block_height] = block_dimensions(d.format);
  // Sizes are widened to 64 bits before the rounding is added, so a width near the 32-bit limit
  // cannot wrap. A width of 10 with 4-texel blocks gives 3 blocks.
  const std::uint64_t width_blocks = (std::uint64_t{size.width} + block_width - 1) / block_width;
  const std::uint64_t height_blocks = (std::uint64_t{size.height} + block_height - 1) / block_height;
  const std::uint64_t images = size.depth_or_array_layers;
  const std::uint64_t row_bytes = width_blocks * *block_bytes;
  const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(row_bytes);
  const std::uint64_t rows_per_image = layout.rows_per_image.value_or(height_blocks);
  const auto footprint = copy_footprint(row_bytes, height_blocks, images, bytes_per_row, rows_per_image);
  // The offset is compared first, since the subtraction after it is unsigned: with 100 bytes and
  // an offset of 120 it would wrap to a huge number and let the read through.
  if (!footprint || layout.offset > data.size() || *footprint > data.size() - layout.offset) return std::nullopt;
  auto source = data.subspan(static_cast<std::size_t>(layout.offset), static_cast<std::size_t>(*footprint));

  // Vulkan measures the buffer's rows and images in texels, so a pitch that is not whole blocks
  // (or beyond what its fields hold) is repacked tightly first. Unused pitches are left at zero.
  std::uint64_t row_length = height_blocks > 1 || images > 1 ? bytes_per_row / *block_bytes * block_width : 0;
  // The image height matters only from the second image on; for a single one it stays 0, which
  // tells Vulkan that the images are tightly packed.
  std::uint64_t image_height = images > 1 ? rows_per_image * block_height : 0;
  std::vector<std::uint8_t> packed;
  // With 4-byte texels a pitch of 256 is 64 texels and goes through unchanged, while 258 leaves 2
  // bytes over and forces the repacking. If `row_length` is 0 the pitch is never used, so its
  // remainder does not matter.
  if ((row_length != 0 && bytes_per_row % *block_bytes != 0) || row_length > INT32_MAX || image_height > INT32_MAX) {
    packed.resize(static_cast<std::size_t>(row_bytes * height_blocks * images));
    for (std::uint64_t image = 0; image < images; ++image) {
      for (std::uint64_t row = 0; row < height_blocks; ++row) {
        // The target counts tight rows, the source keeps the caller's pitches. With 4 rows of 16
        // bytes per image, a pitch of 18 and 5 rows per image, image 1, row 2 is read from byte 1
        // * 5 * 18 + 2 * 18 = 126 and written to byte 6 * 16 = 96.
        std::memcpy(packed.data() + (image * height_blocks + row) * row_bytes,
                    source.data() + image * rows_per_image * bytes_per_row + row * bytes_per_row,
                    static_cast<std::size_t>(row_bytes));
      }
    }
    // `source` now only points into `packed`, which is why `packed` is declared outside this
    // block: it must live until `stage` has taken the bytes. Both lengths go to 0 because the rows
    // and images are now tight.
    source = packed;
    row_length = 0;
    image_height = 0;
  }

  // A region reaching past the edge of a mip smaller than a block ends at the edge.
  const bool is_3d = d.dimension == TextureDimension::D3;
  const std::uint32_t mip_width = vtex_mip_extent(d.size.width, mip_level);
  const std::uint32_t mip_height = vtex_mip_extent(d.size.height, mip_level);
  VkBufferImageCopy region{};
  region.bufferRowLength = static_cast<std::uint32_t>(row_length);
  region.bufferImageHeight = static_cast<std::uint32_t>(image_height);
  // For 3D textures `origin.z` and the third size select depth slices of the single layer; for the
  // others they select array layers. The offset and extent below make the same split.
  region.imageSubresource = {aspects_of(d.format, aspect), mip_level, is_3d ? 0 : origin.z,
                             is_3d ? 1 : size.depth_or_array_layers};
  region.imageOffset = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                        static_cast<std::int32_t>(is_3d ? origin.z : 0)};
  // A 4-texel-wide write to a mip 2 texels wide, in a format of 4x4 blocks, copies an extent of 2,
  // while the buffer still holds the whole block. The origin is tested first because `mip_width -
  // origin.x` is unsigned and would wrap for an origin past the edge.
  region.imageExtent = {origin.x < mip_width ? std::min(size.width, mip_width - origin.x) : size.width,
                        origin.y < mip_height ? std::min(size.height, mip_height - origin.y) : size.height,
                        is_3d ? size.depth_or_array_layers : 1};
  const std::uint32_t base_layer = is_3d ? 0 : origin.z;
  const std::uint32_t layer_count = is_3d ? 1 : size.depth_or_array_layers;
  // The callback captures locals by reference, so it has to run before `stage` returns. Only the
  // mip and layers being written change layout; the rest of the texture keeps what it has.
  return stage(source, [&](VkCommandBuffer commands, VkBuffer staging, VkDeviceSize at) {
    transition(commands, object, mip_level, 1, base_layer, layer_count, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    region.bufferOffset = at;
    vkCmdCopyBufferToImage(commands, staging, object.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  });
}

// Drops the object, whose destructor defers the Vulkan calls. The null `raw` left behind is what
// `write_texture`, `create_texture_view` and the surface's `present` test for.
void VulkanDevice::destroy_texture(TextureState& texture) { texture.raw.reset(); }

// Compares each subresource's tracked layout with the wanted one, records barriers for those that
// differ and updates the tracking. Subresources already in `layout` get no barrier, and so no
// ordering either: a caller that needs one between two uses in the same layout gets none from
// here.
void VulkanDevice::transition(VkCommandBuffer commands, VkTextureObject& texture, std::uint32_t base_mip,
                              std::uint32_t mips, std::uint32_t base_layer, std::uint32_t layers,
                              VkImageLayout layout) {
  // Vulkan does not allow a move into either of these layouts.
  if (layout == VK_IMAGE_LAYOUT_UNDEFINED || layout == VK_IMAGE_LAYOUT_PREINITIALIZED) return;
  // The bases are checked before the counts are cut down, so the subtractions cannot wrap. A count
  // reaching past the end is shortened: with 4 mips, base 3 and count 5 leave 1.
  if (base_mip >= texture.mip_levels || base_layer >= texture.layers) return;
  mips = std::min(mips, texture.mip_levels - base_mip);
  layers = std::min(layers, texture.layers - base_layer);
  const std::size_t subresources = std::size_t{texture.mip_levels} * texture.layers;
  if (texture.layouts.size() != subresources) texture.layouts.resize(subresources, VK_IMAGE_LAYOUT_UNDEFINED);

  // Barriers go out in batches from the stack; runs of layers with one old layout share a barrier,
  // and so do equal runs of consecutive mips.
  constexpr std::size_t BATCH = 16;
  std::array<VkImageMemoryBarrier2, BATCH> barriers;
  std::uint32_t count = 0;
  // Vulkan reads the barrier array during the call, so the same stack slots can be filled again as
  // soon as the count is back at 0.
  const auto flush = [&] {
    if (count == 0) return;
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = count;
    dependency.pImageMemoryBarriers = barriers.data();
    vkCmdPipelineBarrier2(commands, &dependency);
    count = 0;
  };
  for (std::uint32_t mip = base_mip; mip < base_mip + mips; ++mip) {
    VkImageLayout* row = texture.layouts.data() + std::size_t{mip} * texture.layers;
    std::uint32_t layer = base_layer;
    while (layer < base_layer + layers) {
      const VkImageLayout old = row[layer];
      std::uint32_t end = layer + 1;
      while (end < base_layer + layers && row[end] == old) ++end;
      if (old != layout) {
        auto* last = count > 0 ? &barriers[count - 1] : nullptr;
        // Only the latest barrier is a candidate, and it must have the same old layout, the same
        // layers and end right before this mip. For 3 mips of 2 layers, all undefined, mip 0 opens
        // a barrier and mips 1 and 2 raise its level count to 3, so one barrier moves all 6
        // subresources.
        if (last != nullptr && last->oldLayout == old && last->subresourceRange.baseArrayLayer == layer &&
            last->subresourceRange.layerCount == end - layer &&
            last->subresourceRange.baseMipLevel + last->subresourceRange.levelCount == mip) {
          ++last->subresourceRange.levelCount;
        } else {
          // Flushing before the slot is taken keeps the index in range: the seventeenth barrier
          // sends the first 16 and lands in slot 0.
          if (count == BATCH) flush();
          auto& barrier = barriers[count++];
          // The array starts uninitialised and its slots are reused after a flush, so clearing the
          // slot keeps stray values out of fields not set below, such as `pNext`.
          barrier = {};
          barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
          // Only layouts are tracked, not which stage used the image last, so the barrier waits
          // for all earlier work and makes all memory accesses visible. Narrower masks would need
          // to know the previous and the next use.
          barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
          barrier.srcAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
          barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
          barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
          barrier.oldLayout = old;
          barrier.newLayout = layout;
          barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
          barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
          barrier.image = texture.image;
          barrier.subresourceRange = {texture.aspects, mip, 1, layer, end - layer};
        }
        // The tracking changes when the barrier is recorded, not when it runs. Command buffers
        // must therefore reach the queue in the order they were recorded, or the old layouts in
        // their barriers would be wrong.
        std::fill(row + layer, row + end, layout);
      }
      layer = end;
    }
  }
  flush();
}

// ---- Views -------------------------------------------------------------------------------------

VkViewObject::~VkViewObject() {
  // A view that could not be created leaves `device` null, so there is nothing to hand to `defer`.
  if (device == nullptr || view == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = view;
  owner->defer([owner, handle] { vkDestroyImageView(owner->handle(), handle, nullptr); });
}

RawResult VulkanDevice::create_texture_view(TextureViewState& view) {
  constexpr const char* CALL = "create_texture_view";
  // `destroy_texture` empties `raw` while the texture's state lives on, so a view can still be
  // asked of a destroyed texture; it gets an error here.
  if (!view.texture || !view.texture->raw) {
    return base::Unexpected(vtex_internal(fmt::format("{}: the texture has no image", CALL)));
  }
  auto& texture = static_cast<VkTextureObject&>(*view.texture->raw);
  const auto& t = view.texture->descriptor;
  // A view serves only its own usages, so a format that lacks some of the texture's (an sRGB view
  // of a storage texture) is fine.
  VkImageViewUsageCreateInfo usage{};
  usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
  // Vulkan requires a view's usage to be a subset of its image's, hence the intersection. Without
  // this structure the view would take on all of the image's usages.
  usage.usage = to_vk(view.usage, t.format) & to_vk(t.usage, t.format);
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.pNext = &usage;
  info.image = texture.image;
  info.viewType = vtex_view_type(view.dimension);
  info.format = to_vk(view.format);
  // For all aspects the view uses the same mask as barriers and clears, which is colour for a
  // multi-planar format; a single plane, depth or stencil is named by its own aspect.
  info.subresourceRange.aspectMask = view.aspect == TextureAspect::All ? vtex_image_aspects(t.format)
                                                                       : aspects_of(t.format, view.aspect);
  info.subresourceRange.baseMipLevel = view.base_mip_level;
  info.subresourceRange.levelCount = view.mip_level_count;
  info.subresourceRange.baseArrayLayer = view.base_array_layer;
  info.subresourceRange.layerCount = view.array_layer_count;
  auto object = std::make_unique<VkViewObject>();
  if (const auto result = vkCreateImageView(device_, &info, nullptr, &object->view); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, CALL));
  }
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

// ---- Samplers ----------------------------------------------------------------------------------

VkSamplerObject::~VkSamplerObject() {
  if (device == nullptr || sampler == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = sampler;
  owner->defer([owner, handle] { vkDestroySampler(owner->handle(), handle, nullptr); });
}

RawResult VulkanDevice::create_sampler(SamplerState& sampler) {
  // The first sampler reads the device's limits and the later ones reuse them; threads that arrive
  // meanwhile wait until the value is there. Without the anisotropy feature the maximum is 1,
  // which turns anisotropic filtering off below.
  std::call_once(sampler_limits_once_, [this] {
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(physical_, &features);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical_, &properties);
    max_anisotropy_ = features.samplerAnisotropy == VK_TRUE ? properties.limits.maxSamplerAnisotropy : 1.0F;
  });
  const auto& d = sampler.descriptor;
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = vtex_filter(d.mag_filter);
  info.minFilter = vtex_filter(d.min_filter);
  info.mipmapMode =
      d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = vtex_address_mode(d.address_mode_u);
  info.addressModeV = vtex_address_mode(d.address_mode_v);
  info.addressModeW = vtex_address_mode(d.address_mode_w);
  info.minLod = d.lod_min_clamp;
  info.maxLod = d.lod_max_clamp;
  // A clamp of 16 on a device that allows 8 gives 8; where the maximum is 1 it gives 1 and the
  // feature stays off. A clamp of 0 also leaves it off, with `maxAnisotropy` raised to 1.
  const float anisotropy = std::min(static_cast<float>(d.anisotropy_clamp), max_anisotropy_);
  info.anisotropyEnable = anisotropy > 1.0F ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = std::max(anisotropy, 1.0F);
  info.compareEnable = d.compare ? VK_TRUE : VK_FALSE;
  // The operation is ignored while comparing is disabled, but the field still needs some valid
  // value.
  info.compareOp = d.compare ? to_vk(*d.compare) : VK_COMPARE_OP_NEVER;
  info.borderColor = vtex_border_color(d.border_color);
  auto object = std::make_unique<VkSamplerObject>();
  if (const auto result = vkCreateSampler(device_, &info, nullptr, &object->sampler); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, "create_sampler"));
  }
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

// ---- Query sets --------------------------------------------------------------------------------

VkQuerySetObject::~VkQuerySetObject() {
  if (device == nullptr || pool == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = pool;
  owner->defer([owner, handle] { vkDestroyQueryPool(owner->handle(), handle, nullptr); });
}

RawResult VulkanDevice::create_query_set(QuerySetState& set) {
  const auto& d = set.descriptor;
  VkQueryPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  // Vulkan refuses a pool without queries, so an empty set still gets one.
  info.queryCount = std::max<std::uint32_t>(d.count, 1);
  switch (d.kind) {
    case QueryKind::Occlusion: info.queryType = VK_QUERY_TYPE_OCCLUSION; break;
    case QueryKind::Timestamp: info.queryType = VK_QUERY_TYPE_TIMESTAMP; break;
    case QueryKind::PipelineStatistics: {
      info.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
      // Results come out in the order of the bits, which is the layer's order of the statistics.
      using P = PipelineStatisticsTypes;
      // Pairs each of the layer's statistics with its Vulkan bit. The bits are merely combined, so
      // the order of the rows here has no effect on the order of the results.
      constexpr std::pair<P, VkQueryPipelineStatisticFlagBits> STATISTICS[] = {
          {P::VERTEX_SHADER_INVOCATIONS, VK_QUERY_PIPELINE_STATISTIC_VERTEX_SHADER_INVOCATIONS_BIT},
          {P::CLIPPER_INVOCATIONS, VK_QUERY_PIPELINE_STATISTIC_CLIPPING_INVOCATIONS_BIT},
          {P::CLIPPER_PRIMITIVES_OUT, VK_QUERY_PIPELINE_STATISTIC_CLIPPING_PRIMITIVES_BIT},
          {P::FRAGMENT_SHADER_INVOCATIONS, VK_QUERY_PIPELINE_STATISTIC_FRAGMENT_SHADER_INVOCATIONS_BIT},
          {P::COMPUTE_SHADER_INVOCATIONS, VK_QUERY_PIPELINE_STATISTIC_COMPUTE_SHADER_INVOCATIONS_BIT},
      };
      for (const auto& [statistic, bit] : STATISTICS) {
        if (contains(d.statistics, statistic)) info.pipelineStatistics |= bit;
      }
      break;
    }
  }
  auto object = std::make_unique<VkQuerySetObject>();
  if (const auto result = vkCreateQueryPool(device_, &info, nullptr, &object->pool); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, "create_query_set"));
  }
  // Set only after the pool exists, so the destructor of an object without a pool returns early.
  object->device = this;
  // Queries must be reset before their first use; the host does it once, here.
  vkResetQueryPool(device_, object->pool, 0, info.queryCount);
  return std::unique_ptr<RawObject>(std::move(object));
}

}  // namespace platform::gpu::detail::vk
