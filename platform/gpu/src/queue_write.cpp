// Queue writes: bytes into buffers, at once or staged through a view, and texels into textures.
// The checks are the layer's; the back end gets the write in queue order (the null device applies
// it at once, a real one stages it before the next submission).

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

std::optional<std::uint64_t> detail::copy_footprint(std::uint64_t row_bytes, std::uint64_t rows, std::uint64_t images,
                                                    std::uint64_t bytes_per_row, std::uint64_t rows_per_image) noexcept {
  // An empty region needs no bytes at all. Returning here also keeps the subtractions of 1 below
  // from wrapping around.
  if (row_bytes == 0 || rows == 0 || images == 0) return 0;
  // Full images come first, then the full rows of the last image, then the bare bytes of its last
  // row, which needs no padding. With rows of 16 bytes, 4 rows, 2 images, 256 bytes per row and 4
  // rows per image, that is 1024 + 768 + 16 = 1808. An overflow in any step gives none.
  return checked_mul(bytes_per_row, rows_per_image)
      .and_then([&](std::uint64_t image) { return checked_mul(image, images - 1); })
      .and_then([&](std::uint64_t head) {
        return checked_mul(bytes_per_row, rows - 1).and_then([&](std::uint64_t body) {
          return checked_add(head, body);
        });
      })
      .and_then([&](std::uint64_t head) { return checked_add(head, row_bytes); });
}

namespace {

using detail::checked_add;

// Why the buffer cannot take a write of `size` bytes at `offset`; empty when it can. Under the
// device's mutex.
std::string buffer_write_problem(const detail::DeviceState& device, const Buffer& buffer,
                                 std::uint64_t offset, std::uint64_t size) {
  // The null test has to come first, since every later check and the name itself read the state.
  const auto* state = buffer.state();
  if (state == nullptr) return "the buffer is a null handle";
  // The buffer's name is only put together for a write that fails: most writes are valid.
  const auto name = [&] { return detail::describe_object("Buffer", state->label); };
  if (state->device.get() != &device) return fmt::format("{} belongs to another device", name());
  if (!state->valid()) return fmt::format("{} is invalid", name());
  if (state->destroyed) return fmt::format("{} is destroyed", name());
  if (!contains(state->descriptor.usage, BufferUsages::COPY_DST))
    return fmt::format("{} lacks the usage COPY_DST", name());
  if (offset % COPY_BUFFER_ALIGNMENT != 0) {
    return fmt::format("the offset {} is not a multiple of {}", offset, COPY_BUFFER_ALIGNMENT);
  }
  if (size % COPY_BUFFER_ALIGNMENT != 0) {
    return fmt::format("the size {} is not a multiple of {}", size, COPY_BUFFER_ALIGNMENT);
  }
  const auto buffer_size = state->descriptor.size;
  // Subtracting instead of adding avoids an overflow of offset + size, and testing the offset
  // first keeps the subtraction from wrapping. In a buffer of 64 bytes, offset 60 with size 8
  // fails because 8 > 4. A write of 0 bytes at the very end passes.
  if (offset > buffer_size || size > buffer_size - offset) {
    return fmt::format("the range {}..{} lies outside {} of {} bytes", offset,
                       checked_add(offset, size).value_or(UINT64_MAX), name(), buffer_size);
  }
  if (state->map_state != MapState::Unmapped)
    return fmt::format("{} is mapped or a mapping is pending", name());
  return {};
}

// Callers find the problem under the device's mutex but report it here after letting go of it, so
// that reporting does not run inside the locked section.
void raise_write_error(detail::DeviceState& device, const char* call, const std::string& problem) {
  (void)detail::validation_error(device, fmt::format("{}: {}", call, problem));
}


// Why the write cannot be made; empty when it can. Under the device's mutex.
std::string texture_write_problem(const detail::DeviceState& device, const TexelCopyTextureInfo& info,
                                  std::size_t data_size, const TexelCopyBufferLayout& layout,
                                  const Extent3d& size) {
  const auto* state = info.texture.state();
  if (state == nullptr) return "the texture is a null handle";
  const auto name = [&] { return detail::describe_object("Texture", state->label); };
  if (state->device.get() != &device) return fmt::format("{} belongs to another device", name());
  if (!state->valid()) return fmt::format("{} is invalid", name());
  if (state->destroyed) return fmt::format("{} is destroyed", name());
  const auto& d = state->descriptor;
  if (!contains(d.usage, TextureUsages::COPY_DST)) return fmt::format("{} lacks the usage COPY_DST", name());
  if (d.sample_count != 1) return fmt::format("{} is multisampled ({} samples)", name(), d.sample_count);
  // Checked before the level is used as a shift count for the mip's extent below.
  if (info.mip_level >= d.mip_level_count) {
    return fmt::format("the mip level {} is not below the {} mips of {}", info.mip_level, d.mip_level_count,
                       name());
  }
  if (!has_aspect(d.format, info.aspect)) {
    return fmt::format("the format {} of {} has no aspect {}", format_name(d.format), name(),
                       detail::aspect_name(info.aspect));
  }
  const auto block_bytes = block_copy_size(d.format, info.aspect);
  if (!block_bytes) {
    return fmt::format("the aspect {} of the format {} cannot be copied", detail::aspect_name(info.aspect),
                       format_name(d.format));
  }

  // The mip's extent, in whole blocks.
  const auto [block_width, block_height] = block_dimensions(d.format);
  const auto shrink = [&](std::uint32_t extent) {
    // Each level halves the extent but never below 1: a height of 1 at level 2 would otherwise
    // shift to 0.
    return std::max<std::uint32_t>(1, extent >> info.mip_level);
  };
  // Rounded up because a small mip still stores whole blocks. A width of 10 at level 1 is 5, which
  // with blocks 4 wide becomes 8, so a write 8 texels wide is accepted there.
  const std::uint64_t mip_width =
      (std::uint64_t{shrink(d.size.width)} + block_width - 1) / block_width * block_width;
  const std::uint64_t mip_height =
      (std::uint64_t{shrink(d.size.height)} + block_height - 1) / block_height * block_height;
  // Only a 3D texture gets shallower with each mip; array layers keep their number.
  const std::uint64_t mip_depth = d.dimension == TextureDimension::D3 ? shrink(d.size.depth_or_array_layers)
                                                                      : d.size.depth_or_array_layers;
  const auto& origin = info.origin;
  if (origin.x % block_width != 0 || origin.y % block_height != 0) {
    return fmt::format("the origin ({}, {}) is not on the {}x{} blocks of {}", origin.x, origin.y,
                       block_width, block_height, format_name(d.format));
  }
  if (size.width % block_width != 0 || size.height % block_height != 0) {
    return fmt::format("the size {}x{} is not a multiple of the {}x{} blocks of {}", size.width, size.height,
                       block_width, block_height, format_name(d.format));
  }
  // The sums are made in 64 bits, so an origin near the top of the 32-bit range cannot wrap back
  // into the texture.
  if (std::uint64_t{origin.x} + size.width > mip_width ||
      std::uint64_t{origin.y} + size.height > mip_height ||
      std::uint64_t{origin.z} + size.depth_or_array_layers > mip_depth) {
    return fmt::format("the region at ({}, {}, {}) of {}x{}x{} lies outside mip {} of {} ({}x{}x{})",
                       origin.x, origin.y, origin.z, size.width, size.height, size.depth_or_array_layers,
                       info.mip_level, name(), mip_width, mip_height, mip_depth);
  }

  const std::uint64_t width_blocks = size.width / block_width;
  const std::uint64_t height_blocks = size.height / block_height;
  const std::uint64_t images = size.depth_or_array_layers;
  const std::uint64_t row_bytes = width_blocks * *block_bytes;  // below 2^32 * 16: no overflow
  // The distance between rows matters only when a second row or image follows, so a single row may
  // leave it out.
  if (!layout.bytes_per_row && (height_blocks > 1 || images > 1)) {
    return fmt::format("bytes_per_row is needed for {} rows of blocks in {} images", height_blocks, images);
  }
  // A shorter distance would make the rows overlap in the data.
  if (layout.bytes_per_row && *layout.bytes_per_row < row_bytes) {
    return fmt::format("bytes_per_row {} is below the {} bytes of a row", *layout.bytes_per_row, row_bytes);
  }
  if (!layout.rows_per_image && images > 1)
    return fmt::format("rows_per_image is needed for {} images", images);
  if (layout.rows_per_image && *layout.rows_per_image < height_blocks) {
    return fmt::format("rows_per_image {} is below the {} rows of blocks", *layout.rows_per_image,
                       height_blocks);
  }

  // The fallbacks do not affect the footprint: they are used only where no further row or image
  // follows, and there copy_footprint multiplies them by 0.
  const std::uint64_t bytes_per_row = layout.bytes_per_row ? std::uint64_t{*layout.bytes_per_row} : row_bytes;
  const std::uint64_t rows_per_image = layout.rows_per_image ? std::uint64_t{*layout.rows_per_image} : height_blocks;
  // The layout's offset counts as well, so even an empty region needs an offset that is not past
  // the end of the data.
  const auto end = detail::copy_footprint(row_bytes, height_blocks, images, bytes_per_row, rows_per_image)
                       .and_then([&](std::uint64_t bytes) { return checked_add(layout.offset, bytes); });
  if (!end || *end > data_size) {
    return end ? fmt::format("the data holds {} bytes but the layout needs {}", data_size, *end)
               : fmt::format("the data holds {} bytes but the layout needs more than 2^64", data_size);
  }
  return {};
}

}  // namespace

// ---- Buffers -----------------------------------------------------------------------------------

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data) const {
  auto& device = *state_;
  std::string problem;
  std::optional<Error> failed;
  {
    // Check and write share one locked section, so the buffer's state cannot be changed in between
    // by code that takes the same mutex.
    const std::scoped_lock lock(device.mutex);
    problem = buffer_write_problem(device, buffer, offset, data.size());
    // An empty write is still checked in full but does not reach the back end. At most one of
    // problem and failed is set.
    if (problem.empty() && !data.empty()) failed = device.backend->write_buffer(*buffer.state(), offset, data);
  }
  if (!problem.empty()) raise_write_error(device, "write_buffer", problem);
  if (failed) detail::raise(device, std::move(*failed));
}

std::optional<QueueWriteBufferView> Queue::write_buffer_with(const Buffer& buffer, std::uint64_t offset,
                                                             std::uint64_t size) const {
  auto& device = *state_;
  std::string problem;
  // Unlike write_buffer, a size of 0 is refused here, and that before the buffer is looked at.
  if (size == 0) {
    problem = "the size is 0";
  } else {
    const std::scoped_lock lock(device.mutex);
    problem = buffer_write_problem(device, buffer, offset, size);
  }
  if (!problem.empty()) {
    raise_write_error(device, "write_buffer_with", problem);
    return std::nullopt;
  }
  auto write = std::make_unique<detail::StagedWrite>();
  // The lock is already released, so the buffer may be destroyed or mapped while the view is in
  // use. flush_staged_write tests for both again.
  write->buffer = buffer.shared_state();
  write->offset = offset;
  // Starts as zeros, so bytes the caller leaves untouched are written to the buffer as 0.
  write->bytes.assign(static_cast<std::size_t>(size), 0);
  return QueueWriteBufferView(std::move(write));
}

QueueWriteBufferView::QueueWriteBufferView(std::unique_ptr<detail::StagedWrite> write) noexcept
    : write_(std::move(write)) {}

// Moving the pointer leaves the source empty, so its destructor sends nothing and the write goes
// out once.
QueueWriteBufferView::QueueWriteBufferView(QueueWriteBufferView&& other) noexcept = default;

namespace {

// Sends a staged write to the back end, unless its buffer changed in a way that forbids it.
void flush_staged_write(std::unique_ptr<detail::StagedWrite> write) {
  // A view that was moved from has nothing to send.
  if (write == nullptr) return;
  auto& buffer = *write->buffer;
  auto& device = *buffer.device;
  std::string problem;
  std::optional<Error> failed;
  {
    const std::scoped_lock lock(device.mutex);
    const auto name = [&] { return detail::describe_object("Buffer", buffer.label); };
    // Only what can change after write_buffer_with is tested again; usage, alignment and range
    // were settled when the view was made.
    if (buffer.destroyed) {
      problem = fmt::format("{} was destroyed before the staged write reached it", name());
    } else if (buffer.map_state != MapState::Unmapped) {
      problem = fmt::format("{} was mapped before the staged write reached it", name());
    } else {
      // The staged bytes are read only now, so whatever the caller put into data() up to this
      // point is what gets written.
      failed = device.backend->write_buffer(buffer, write->offset, write->bytes);
    }
  }
  if (!problem.empty()) raise_write_error(device, "write_buffer_with", problem);
  if (failed) detail::raise(device, std::move(*failed));
}

}  // namespace

QueueWriteBufferView& QueueWriteBufferView::operator=(QueueWriteBufferView&& other) noexcept {
  // Without this test, moving a view onto itself would send its write and leave it empty.
  if (this != &other) {
    // The write this view already holds is sent first, not dropped, and so goes ahead of the one
    // it takes over.
    flush_staged_write(std::move(write_));
    write_ = std::move(other.write_);
  }
  return *this;
}

// The end of the view is what sends the write, so writes go out in the order in which their views
// are destroyed.
QueueWriteBufferView::~QueueWriteBufferView() { flush_staged_write(std::move(write_)); }

std::span<std::uint8_t> QueueWriteBufferView::data() noexcept {
  // A moved-from view gives an empty span. Otherwise the span points into the staged write, which
  // stays in place when the view is moved, but is gone once the write has been sent.
  if (write_ == nullptr) return {};
  return write_->bytes;
}

// ---- Textures ----------------------------------------------------------------------------------

void Queue::write_texture(const TexelCopyTextureInfo& texture, std::span<const std::uint8_t> data,
                          const TexelCopyBufferLayout& layout, const Extent3d& size) const {
  auto& device = *state_;
  std::string problem;
  std::optional<Error> failed;
  {
    const std::scoped_lock lock(device.mutex);
    problem = texture_write_problem(device, texture, data.size(), layout, size);
    // A region with any extent of 0 is checked like the rest, so mistakes in it are still
    // reported, but it does not reach the back end.
    const bool empty_region = size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0;
    if (problem.empty() && !empty_region) {
      failed = device.backend->write_texture(*texture.texture.state(), texture.mip_level, texture.origin,
                                    texture.aspect, data, layout, size);
    }
  }
  // Both kinds of error are raised after the lock's scope has ended, as in write_buffer.
  if (!problem.empty()) raise_write_error(device, "write_texture", problem);
  if (failed) detail::raise(device, std::move(*failed));
}

}  // namespace platform::gpu
