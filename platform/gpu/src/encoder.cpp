// Command encoders: the checks of copies, clears, query resolution and pass beginnings, and
// finishing into a command buffer. An encoder's first error makes it invalid; it then records
// nothing more and finishes into an invalid command buffer.

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core.hpp"
#include <platform/base/never_destroyed.hpp>

namespace platform::gpu {

namespace detail {

// Turns a message into a validation error of the encoder's device and makes the encoder invalid.
// validation_error runs for every call, but only the first error is stored, so finish quotes the
// root cause and not a later consequence of it.
void fail_encoder(EncoderState& encoder, std::string message) {
  auto error = validation_error(*encoder.device, std::move(message));
  if (!encoder.error) encoder.error = std::move(error);
}

// Checks one query of a set before a timestamp is recorded, and answers the reason for refusal or
// an empty string. The other problem functions here share that convention, so callers chain them
// by testing empty(). The order matters: the null check comes before the state is read, and the
// kind is checked before the index.
std::string query_problem(const DeviceState& device, const QuerySet& set, QueryKind kind, std::uint32_t index) {
  // Indexed by the numeric value of QueryKind, so the entries must stay in the order of that
  // enumeration and grow with it. Each entry carries its article because the message reads "is
  // not" followed by the entry.
  static constexpr const char* kinds[] = {"an occlusion", "a pipeline statistics", "a timestamp"};
  const auto* state = set.state();
  if (state == nullptr) return "the query set is null";
  // A lambda, so that the description is formatted only when a check fails; the successful path
  // builds no name.
  const auto name = [&] { return describe_object("QuerySet", state->label); };
  if (!state->valid()) return fmt::format("{} is invalid", name());
  if (state->device.get() != &device) return fmt::format("{} belongs to another device", name());
  if (state->descriptor.kind != kind) {
    return fmt::format("{} is not {} query set", name(), kinds[static_cast<int>(kind)]);
  }
  // Indices run from 0 to count - 1: in a set of 8 queries, index 7 passes and index 8 is refused.
  if (index >= state->descriptor.count) {
    return fmt::format("the query index {} is not below the count {} of {}", index, state->descriptor.count, name());
  }
  return {};
}

namespace {

// Command storage of dropped command buffers, reused by new encoders so a frame's commands land
// in memory already touched instead of fresh pages.
struct CommandStoragePool {
  // Guards free. Encoders are created and command buffers dropped on different threads, so both
  // the destructor below and create_command_encoder hold it while they touch the list.
  std::mutex mutex;
  // Each entry is an empty vector whose capacity is what is being saved. It is used as a stack:
  // the storage returned last is handed out first.
  std::vector<std::vector<Command>> free;
};

// Never destroyed: the render thread may still record and drop command buffers while the
// program's exit handlers run.
CommandStoragePool& command_storage_pool() {
  // A function-local static is initialised on first use, and the language makes that
  // initialisation happen once even when two threads arrive together.
  static platform::base::NeverDestroyed<CommandStoragePool> pool;
  return pool.get();
}

// At most 4 storages of 131,072 commands (6 MiB each) stay for reuse.
constexpr std::size_t POOLED_STORAGES = 4;
// Counted in commands of capacity, not of size: a vector that once grew past this limit is
// released even if its last use recorded only a few commands.
constexpr std::size_t POOLED_COMMANDS = 1U << 17;

}  // namespace

// Hands the command vector back to the pool when the last owner of the command buffer lets go.
// Only the vector of commands is reused; the other members of the list are destroyed as usual.
CommandBufferState::~CommandBufferState() {
  auto& commands = list.commands;
  // A capacity of 0 means there is nothing worth keeping, as in the command buffer of a failed
  // finish, whose list was not filled. Keeping it would take a place in the pool from real
  // storage. An oversized vector would pin its memory, so it is freed normally.
  if (commands.capacity() == 0 || commands.capacity() > POOLED_COMMANDS) return;
  // Emptying happens before the lock is taken, which keeps the locked section short. It leaves the
  // capacity in place and upholds the rule that pooled vectors hold no commands, on which
  // create_command_encoder relies.
  commands.clear();
  auto& pool = command_storage_pool();
  const std::scoped_lock lock(pool.mutex);
  // With 4 storages already waiting, a fifth is not moved from and is freed with the rest of this
  // object.
  if (pool.free.size() < POOLED_STORAGES) pool.free.push_back(std::move(commands));
}

}  // namespace detail

namespace {

using detail::describe_object;

// Whether the encoder takes a call now: an invalid one ignores it, a finished or locked one
// refuses it with an error.
bool encoder_takes(detail::EncoderState& encoder, const char* call) {
  // The first error is already stored, so further calls on an invalid encoder stay silent instead
  // of adding follow-up errors.
  if (!encoder.valid()) return false;
  // This branch calls validation_error directly and not fail_encoder, so encoder.error stays
  // unset. The commands already went to a command buffer, and a late call must not change the
  // encoder's own state.
  if (encoder.finished) {
    detail::validation_error(*encoder.device, fmt::format("{}: {} is finished", call,
                                                          describe_object("CommandEncoder", encoder.label)));
    return false;
  }
  // Commands of the encoder may not be mixed into an open pass. Unlike the finished case, this
  // stores the error in the encoder, so the later finish yields an invalid command buffer.
  if (encoder.render_pass || encoder.compute_pass) {
    detail::fail_encoder(encoder, fmt::format("{}: {} is locked while a pass is open", call,
                                              describe_object("CommandEncoder", encoder.label)));
    return false;
  }
  return true;
}

// Why a buffer or texture cannot take part in a command, or empty.
template <typename Resource, typename Usages>
std::string encoder_resource_problem(const detail::EncoderState& encoder, const Resource& resource, const char* kind,
                                     const char* object_kind, const char* role, Usages usage,
                                     const char* usage_name) {
  // One body serves buffers and textures, since both states offer label, device, destroyed and
  // descriptor.usage. A passing result also tells the caller that state() is not null, which the
  // later range and layout checks depend on when they dereference it without testing.
  const auto* state = resource.state();
  if (state == nullptr) return fmt::format("the {} {} is null", role, kind);
  const auto name = [&] { return describe_object(object_kind, state->label); };
  if (!state->valid()) return fmt::format("the {} {} is invalid", role, name());
  if (state->device != encoder.device) return fmt::format("the {} {} belongs to another device", role, name());
  if (state->destroyed) return fmt::format("the {} {} is destroyed", role, name());
  // The usage must have been given when the resource was created; usage_name is only the text for
  // the message and has to match the flag passed beside it.
  if (!contains(state->descriptor.usage, usage)) {
    return fmt::format("the {} {} lacks the usage {}", role, name(), usage_name);
  }
  return {};
}

// Fixes the words for a buffer; role says which side of the command it is, such as "source" or
// "cleared", so that the message tells two buffers of one call apart.
std::string encoder_buffer_problem(const detail::EncoderState& encoder, const Buffer& buffer, const char* role,
                                   BufferUsages usage, const char* usage_name) {
  return encoder_resource_problem(encoder, buffer, "buffer", "Buffer", role, usage, usage_name);
}

std::string encoder_texture_problem(const detail::EncoderState& encoder, const Texture& texture, const char* role,
                                    TextureUsages usage, const char* usage_name) {
  return encoder_resource_problem(encoder, texture, "texture", "Texture", role, usage, usage_name);
}

// Registers a buffer with the command list in two ways. The shared pointer in keep_alive owns it,
// while used_buffers holds a plain pointer that is only valid because of that owner. The two must
// be added together, and the same buffer may be added many times, as finish removes the repeats
// from used_buffers.
void encoder_use_buffer(detail::CommandList& list, const std::shared_ptr<detail::BufferState>& buffer) {
  list.keep_alive.push_back(buffer);
  list.used_buffers.push_back(buffer.get());
}

// The counterpart for textures, with the same pairing of an owning and a plain pointer. Render
// pass attachments come through here as well as copies.
void encoder_use_texture(detail::CommandList& list, const std::shared_ptr<detail::TextureState>& texture) {
  list.keep_alive.push_back(texture);
  list.used_textures.push_back(texture.get());
}

// The physical size of a mip of a texture: rounded up to whole blocks.
Extent3d encoder_mip_extent(const TextureDescriptor& d, std::uint32_t mip) {
  // Blocks are 1x1 for uncompressed formats, which makes the rounding below change nothing for
  // them.
  const auto [bw, bh] = block_dimensions(d.format);
  // Each level halves the size, with a floor of 1. A shift by 32 or more on a 32-bit value is
  // undefined, so such a level is treated as 0 and lifted to 1. Array layers do not shrink, but
  // the depth of a 3D texture does, and a 1D texture keeps height 1.
  auto shrink = [mip](std::uint32_t v) { return std::max<std::uint32_t>(1, mip < 32 ? v >> mip : 0); };
  Extent3d extent{shrink(d.size.width), d.dimension == TextureDimension::D1 ? 1 : shrink(d.size.height),
                  d.dimension == TextureDimension::D3 ? shrink(d.size.depth_or_array_layers)
                                                      : d.size.depth_or_array_layers};
  // Example with 4x4 blocks: a width of 100 at mip 4 shrinks to 6, and (6 + 3) / 4 * 4 gives 8. A
  // copy of that whole mip is therefore 8 texels wide, although only 6 of them are visible.
  extent.width = (extent.width + bw - 1) / bw * bw;
  extent.height = (extent.height + bh - 1) / bh * bh;
  return extent;
}

// Checks the texture side of a copy; answers the block copy size of the copied aspect.
std::string encoder_texel_problem(const TexelCopyTextureInfo& info, const Extent3d& size, const char* role,
                                  std::uint32_t& block_size) {
  // The texture state is read without a null test, so encoder_texture_problem must have accepted
  // the texture first.
  const auto& d = info.texture.state()->descriptor;
  const auto name = [&] { return describe_object("Texture", info.texture.state()->label); };
  // This comes before the extent is computed, as the size of a level that does not exist would be
  // meaningless.
  if (info.mip_level >= d.mip_level_count) {
    return fmt::format("the {} mip level {} is not below the mip level count {} of {}", role, info.mip_level,
                       d.mip_level_count, name());
  }
  if (!has_aspect(d.format, info.aspect)) {
    return fmt::format("the {} {} has no such aspect in the format {}", role, name(), format_name(d.format));
  }
  // Some aspects have no defined layout for a copy, and for them no size is answered.
  const auto copy_size = block_copy_size(d.format, info.aspect);
  if (!copy_size) {
    return fmt::format("the {} aspect of {} (format {}) cannot be copied", role, name(), format_name(d.format));
  }
  // Written only once the level and aspect are accepted. If an earlier check fails the caller's
  // value stays as it was, so callers must look at the problem before they use it.
  block_size = *copy_size;
  const auto mip = encoder_mip_extent(d, info.mip_level);
  // The sum is made in 64 bits because origin and extent come from the caller: an origin of
  // 4,294,967,295 plus an extent of 1 would wrap to 0 in 32 bits and appear to fit. A region that
  // ends exactly at the limit is accepted.
  const auto fits = [](std::uint32_t origin, std::uint32_t extent, std::uint32_t limit) {
    return std::uint64_t{origin} + extent <= limit;
  };
  if (!fits(info.origin.x, size.width, mip.width) || !fits(info.origin.y, size.height, mip.height) ||
      !fits(info.origin.z, size.depth_or_array_layers, mip.depth_or_array_layers)) {
    return fmt::format("the {} region origin ({}, {}, {}) size {}x{}x{} lies outside mip {} of {} ({}x{}x{})", role,
                       info.origin.x, info.origin.y, info.origin.z, size.width, size.height,
                       size.depth_or_array_layers, info.mip_level, name(), mip.width, mip.height,
                       mip.depth_or_array_layers);
  }
  const auto [bw, bh] = block_dimensions(d.format);
  // Partial blocks cannot be copied. With 4x4 blocks and a mip of visible width 6, a width of 8
  // passes, since the limit above was rounded up, while a width of 6 is refused here.
  if (info.origin.x % bw != 0 || info.origin.y % bh != 0 || size.width % bw != 0 || size.height % bh != 0) {
    return fmt::format("the {} region of {} is not aligned to its {}x{} blocks", role, name(), bw, bh);
  }
  return {};
}

// Checks where the texels lie in the buffer of a buffer-texture copy.
std::string encoder_layout_problem(const TexelCopyBufferInfo& info, const Texture& texture, TextureAspect aspect,
                                   const Extent3d& size, std::uint32_t block_size) {
  // Runs after encoder_texel_problem, which supplies block_size and has shown that width and
  // height are whole blocks. The divisions below are therefore exact. block_size must not be 0, as
  // it is a divisor.
  const auto& d = texture.state()->descriptor;
  const auto& layout = info.layout;
  if (d.sample_count > 1) {
    return fmt::format("{} is multisampled and cannot be copied to or from a buffer",
                       describe_object("Texture", texture.state()->label));
  }
  if (layout.offset % block_size != 0) {
    return fmt::format("the buffer offset {} is not a multiple of the block copy size {}", layout.offset, block_size);
  }
  // An aspect with a block copy size of 1 or 2 bytes would let an offset such as 2 through the
  // previous check, so depth and stencil copies get this stricter rule on top.
  if (is_depth_stencil_format(d.format) && layout.offset % 4 != 0) {
    return fmt::format("the buffer offset {} of a depth or stencil copy is not a multiple of 4", layout.offset);
  }
  (void)aspect;
  const auto [bw, bh] = block_dimensions(d.format);
  // Measured in blocks, not texels: a region of 16x8 texels with 4x4 blocks of 8 bytes has rows of
  // 4 * 8 = 32 bytes, and 2 rows per image.
  const std::uint64_t row_bytes = std::uint64_t{size.width / bw} * block_size;
  const std::uint64_t rows = size.height / bh;
  const std::uint64_t images = size.depth_or_array_layers;
  // A given stride is checked even when the copy has a single row and would not use it. It may be
  // larger than a row, which leaves padding between rows, but not smaller, since rows would then
  // overlap in the buffer.
  if (layout.bytes_per_row) {
    if (*layout.bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT != 0) {
      return fmt::format("bytes_per_row {} is not a multiple of {}", *layout.bytes_per_row,
                         COPY_BYTES_PER_ROW_ALIGNMENT);
    }
    if (*layout.bytes_per_row < row_bytes) {
      return fmt::format("bytes_per_row {} is less than the {} bytes of a row", *layout.bytes_per_row, row_bytes);
    }
  } else if (rows > 1 || images > 1) {
    // With one row and one image there is no second row to find, so only then may the stride be
    // left out.
    return "bytes_per_row is required for a copy of more than one row of blocks";
  }
  // Counted in rows of blocks, like rows above, and not in texels. For the 16x8 region with 4x4
  // blocks, 2 is the smallest value accepted.
  if (layout.rows_per_image) {
    if (*layout.rows_per_image < rows) {
      return fmt::format("rows_per_image {} is less than the {} rows of blocks of an image", *layout.rows_per_image,
                         rows);
    }
  } else if (images > 1) {
    return "rows_per_image is required for a copy of more than one image";
  }
  // The fallback is reached only when there is at most one row and one image, so a tight stride
  // describes the copy fully. In the same way, the rows fallback is reached only for at most one
  // image.
  const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
  const std::uint64_t rows_per_image = layout.rows_per_image.value_or(static_cast<std::uint32_t>(rows));
  const auto footprint = detail::copy_footprint(row_bytes, rows, images, bytes_per_row, rows_per_image);
  if (!footprint) return "the copy's footprint in the buffer overflows";
  const std::uint64_t needed = *footprint;
  const auto buffer_size = info.buffer.state()->descriptor.size;
  // The offset is compared first so that the subtraction cannot wrap. Writing it as offset +
  // needed <= size could overflow for huge offsets. With a buffer of 1024 bytes and an offset of
  // 768, 256 bytes remain, so a copy that needs 300 is refused.
  if (layout.offset > buffer_size || needed > buffer_size - layout.offset) {
    // The end shown in the message is capped at the largest 64-bit value, because here the sum may
    // really overflow and a wrapped end would mislead the reader.
    return fmt::format("the copy needs bytes {}..{} but {} has {}", layout.offset,
                       layout.offset > std::numeric_limits<std::uint64_t>::max() - needed
                           ? std::numeric_limits<std::uint64_t>::max()
                           : layout.offset + needed,
                       describe_object("Buffer", info.buffer.state()->label), buffer_size);
  }
  return {};
}

// Tells whether an aspect covers everything the format holds. DepthOnly is enough for a format
// without stencil, and StencilOnly for one without depth. It does not test that the aspect exists,
// so copy_texture_to_texture has encoder_texel_problem check that first. Other aspects answer
// false.
bool encoder_full_aspect(TextureFormat format, TextureAspect aspect) {
  if (aspect == TextureAspect::All) return true;
  if (aspect == TextureAspect::DepthOnly) return !has_stencil_aspect(format);
  if (aspect == TextureAspect::StencilOnly) return !has_depth_aspect(format);
  return false;
}

// Records any of the three copies that involve a texture. The details go into a side table, which
// keeps Command small, and the command carries their position in it. The caller has already
// checked everything; nothing is refused here.
void encoder_texel_copy(detail::EncoderState& encoder, detail::Op op, detail::TexelCopyRecord record) {
  auto& list = encoder.list;
  detail::Command command{};
  command.op = op;
  // Taken before the record is appended, so it is the position the record is about to get: 0 for
  // the first copy in the list, 1 for the second.
  command.x = static_cast<std::uint32_t>(list.texel_copies.size());
  // The buffer is set only for copies between a buffer and a texture, and destination only for
  // copies between textures. These uses must be registered before the record is moved from, after
  // which its pointers are empty.
  if (record.buffer) encoder_use_buffer(list, record.buffer);
  encoder_use_texture(list, record.texture);
  if (record.destination) encoder_use_texture(list, record.destination);
  list.texel_copies.push_back(std::move(record));
  list.commands.push_back(command);
}

// Puts the call and the encoder's label before the problem, so a message reads as call, encoder,
// reason. It makes the encoder invalid through fail_encoder.
void encoder_fail(detail::EncoderState& encoder, const char* call, const std::string& problem) {
  detail::fail_encoder(encoder, fmt::format("{}: {}: {}", call, describe_object("CommandEncoder", encoder.label), problem));
}

// The checks of a copy between a buffer and a texture, either way, the source checked first.
std::string encoder_buffer_texture_problem(const detail::EncoderState& encoder, const TexelCopyBufferInfo& buffer,
                                           const TexelCopyTextureInfo& texture, const Extent3d& size,
                                           bool buffer_is_source) {
  // The roles follow the direction of the copy, and with them the usage each side needs: the
  // source needs COPY_SRC, the destination COPY_DST.
  const char* buffer_role = buffer_is_source ? "source" : "destination";
  const char* texture_role = buffer_is_source ? "destination" : "source";
  const auto buffer_problem = [&] {
    return buffer_is_source
               ? encoder_buffer_problem(encoder, buffer.buffer, buffer_role, BufferUsages::COPY_SRC, "COPY_SRC")
               : encoder_buffer_problem(encoder, buffer.buffer, buffer_role, BufferUsages::COPY_DST, "COPY_DST");
  };
  const auto texture_problem = [&] {
    return buffer_is_source
               ? encoder_texture_problem(encoder, texture.texture, texture_role, TextureUsages::COPY_DST, "COPY_DST")
               : encoder_texture_problem(encoder, texture.texture, texture_role, TextureUsages::COPY_SRC, "COPY_SRC");
  };
  // Both lambdas are called on demand, so the second resource is examined only if the first has
  // passed. When both are wrong, the error names the source.
  auto problem = buffer_is_source ? buffer_problem() : texture_problem();
  if (problem.empty()) problem = buffer_is_source ? texture_problem() : buffer_problem();
  std::uint32_t block_size = 0;
  // From here on the states of both resources are known to exist. The texel check has to come
  // before the layout check, because it fills in the block_size that the latter divides by.
  if (problem.empty()) problem = encoder_texel_problem(texture, size, texture_role, block_size);
  if (problem.empty()) problem = encoder_layout_problem(buffer, texture.texture, texture.aspect, size, block_size);
  return problem;
}

// Gathers a checked copy into a record that has the same shape in both directions; the operation
// passed to encoder_texel_copy tells which way the data flows. Shared pointers are taken, so the
// record itself also owns its resources.
detail::TexelCopyRecord encoder_buffer_texture_record(const TexelCopyBufferInfo& buffer,
                                                      const TexelCopyTextureInfo& texture, const Extent3d& size) {
  detail::TexelCopyRecord record;
  record.buffer = buffer.buffer.shared_state();
  record.layout = buffer.layout;
  record.texture = texture.texture.shared_state();
  record.mip_level = texture.mip_level;
  record.origin = texture.origin;
  record.aspect = texture.aspect;
  record.size = size;
  return record;
}

// The timestamp writes of a pass: the feature, a timestamp set, distinct indices inside it.
std::string encoder_pass_timestamps_problem(const detail::EncoderState& encoder, const PassTimestampWrites& writes) {
  if (!encoder.device->features.contains(FeaturesWebGpu::TIMESTAMP_QUERY)) {
    return "timestamp writes need the feature TIMESTAMP_QUERY";
  }
  // Either index may be missing, but a request with neither would write nothing and is treated as
  // a mistake by the caller.
  if (!writes.beginning_of_pass_write_index && !writes.end_of_pass_write_index) {
    return "the timestamp writes name neither a beginning nor an end index";
  }
  for (const auto& index : {writes.beginning_of_pass_write_index, writes.end_of_pass_write_index}) {
    // A missing index is skipped, while each one given is checked against the set, so an error of
    // the set itself is found at the first index present.
    if (!index) continue;
    if (auto problem = detail::query_problem(*encoder.device, writes.query_set, QueryKind::Timestamp, *index); !problem.empty()) return problem;
  }
  // Testing one index for presence is enough: if it is present and equal to the other, the other
  // is present too, which is why the message may dereference the end index. A begin of 3 with an
  // end of 3 is refused, as the second write would replace the first.
  if (writes.beginning_of_pass_write_index && writes.beginning_of_pass_write_index == writes.end_of_pass_write_index) {
    return fmt::format("the beginning and end timestamp indices are both {}", *writes.end_of_pass_write_index);
  }
  return {};
}

// Copies accepted timestamp writes into a render or compute pass record; a template because the
// two record types only share these member names. Without writes the record keeps its defaults.
// Call it after encoder_pass_timestamps_problem has passed, as nothing is checked here.
template <class Record>
void encoder_record_timestamps(detail::CommandList& list, Record& record,
                               const std::optional<PassTimestampWrites>& writes) {
  if (!writes) return;
  record.timestamp_set = writes->query_set.shared_state();
  record.timestamp_begin = writes->beginning_of_pass_write_index;
  record.timestamp_end = writes->end_of_pass_write_index;
  list.keep_alive.push_back(record.timestamp_set);
}

// Checks an attachment view: valid, of the device, renderable, one mip and one layer.
std::string encoder_view_problem(const detail::EncoderState& encoder, const TextureView& view, const char* role) {
  const auto* state = view.state();
  // A view is unusable without its texture, so both pointers are tested before any of the checks
  // below reads through them.
  if (state == nullptr || state->texture == nullptr) return fmt::format("the {} view is null", role);
  const auto name = [&] { return describe_object("TextureView", state->label); };
  if (!state->valid() || !state->texture->valid()) return fmt::format("the {} {} is invalid", role, name());
  if (state->texture->device != encoder.device) return fmt::format("the {} {} belongs to another device", role, name());
  if (state->texture->destroyed) return fmt::format("the texture of the {} {} is destroyed", role, name());
  // A view can have a narrower usage than its texture, so both must allow rendering.
  if (!contains(state->texture->descriptor.usage, TextureUsages::RENDER_ATTACHMENT) ||
      !contains(state->usage, TextureUsages::RENDER_ATTACHMENT)) {
    return fmt::format("the {} {} lacks the usage RENDER_ATTACHMENT", role, name());
  }
  // An array view is fine as long as it holds a single layer, which lets one layer of a texture
  // array or one mip of a chain be a target.
  if (state->mip_level_count != 1 || state->array_layer_count != 1 ||
      (state->dimension != TextureViewDimension::D2 && state->dimension != TextureViewDimension::D2Array)) {
    return fmt::format("the {} {} is not a 2D view of one mip and one layer", role, name());
  }
  return {};
}

// The size of the view's base mip, as used to compare attachments. Unlike encoder_mip_extent it
// does not round up to blocks. Depth is fixed at 1, so that comparing two extents compares width
// and height only. A texture of 1920x1080 seen at mip 1 gives 960x540.
Extent3d encoder_view_extent(const detail::TextureViewState& view) {
  const auto& d = view.texture->descriptor;
  const auto mip = view.base_mip_level;
  auto shrink = [mip](std::uint32_t v) { return std::max<std::uint32_t>(1, mip < 32 ? v >> mip : 0); };
  return {shrink(d.size.width), shrink(d.size.height), 1};
}

// Checks a render pass descriptor and fills the record as it goes. On failure the record may be
// half filled, and the caller must drop it. The encoder is only read, so a refused pass leaves no
// trace in the command list except the error its caller stores.
std::string render_pass_problem(const detail::EncoderState& encoder, const RenderPassDescriptor& descriptor,
                                detail::RenderPassRecord& record) {
  const auto& device = *encoder.device;
  const auto& limits = device.limits;
  if (descriptor.color_attachments.size() > limits.max_color_attachments) {
    return fmt::format("{} colour attachments exceed the limit max_color_attachments ({})",
                       descriptor.color_attachments.size(), limits.max_color_attachments);
  }
  // Set by the first attachment that is present, whether colour or depth-stencil, and then the
  // measure for all that follow.
  std::optional<Extent3d> extent;
  std::optional<std::uint32_t> samples;
  // Every attachment has the size and sample count of the first.
  auto agree = [&](const detail::TextureViewState& view, const std::string& role) -> std::string {
    const auto size = encoder_view_extent(view);
    const auto count = view.texture->descriptor.sample_count;
    // For example, a first attachment of 800x600 with 4 samples passes and sets the rule; a depth
    // attachment of 800x600 with 1 sample is then refused for its sample count.
    if (!extent) {
      extent = size;
      samples = count;
      return {};
    }
    if (size != *extent) {
      return fmt::format("the {} is {}x{} but the attachments before it are {}x{}", role, size.width, size.height,
                         extent->width, extent->height);
    }
    if (count != *samples) {
      return fmt::format("the {} has {} samples but the attachments before it have {}", role, count, *samples);
    }
    return {};
  };
  std::uint32_t bytes_per_sample = 0;
  bool any = false;
  for (std::size_t i = 0; i < descriptor.color_attachments.size(); ++i) {
    const auto& slot = descriptor.color_attachments[i];
    // An empty slot is legal and must still be recorded: with slots 0 and 2 in use, dropping slot
    // 1 would move the third attachment to index 1.
    if (!slot) {
      record.color_attachments.emplace_back();
      continue;
    }
    any = true;
    const auto role = fmt::format("colour attachment {}", i);
    if (auto problem = encoder_view_problem(encoder, slot->view, role.c_str()); !problem.empty()) return problem;
    // Can be dereferenced because encoder_view_problem has just refused null views.
    const auto& view = *slot->view.state();
    // The format of the view is asked about, not that of the texture, since the pass renders
    // through the view. The same features answer the resolve question further down.
    const auto features = detail::format_features(device, view.format);
    if (is_depth_stencil_format(view.format) || !contains(features.allowed_usages, TextureUsages::RENDER_ATTACHMENT)) {
      return fmt::format("the {} has the format {}, which is not colour-renderable", role, format_name(view.format));
    }
    if (auto problem = agree(view, role); !problem.empty()) return problem;
    // A running total over the slots in use. With a limit of 32 and four attachments of 12 bytes
    // each, the totals are 12, 24 and 36, so the third one is refused and the message shows 36.
    bytes_per_sample += target_pixel_byte_cost(view.format).value_or(0);
    if (bytes_per_sample > limits.max_color_attachment_bytes_per_sample) {
      return fmt::format("the colour attachments need {} bytes per sample, above the limit "
                         "max_color_attachment_bytes_per_sample ({})",
                         bytes_per_sample, limits.max_color_attachment_bytes_per_sample);
    }
    // The resolve target starts as null and is filled in only after all its checks have passed.
    detail::RenderPassRecord::ColorAttachment attachment{slot->view.shared_state(), nullptr, slot->ops};
    if (slot->resolve_target) {
      const auto resolve_role = fmt::format("resolve target of colour attachment {}", i);
      if (auto problem = encoder_view_problem(encoder, *slot->resolve_target, resolve_role.c_str()); !problem.empty()) {
        return problem;
      }
      const auto& target = *slot->resolve_target->state();
      // Resolving turns many samples into one, so the attachment must be multisampled and its
      // target must not be. The target does not go through agree, whose sample count it would
      // break by design.
      if (view.texture->descriptor.sample_count == 1) {
        return fmt::format("colour attachment {} has a resolve target but is not multisampled", i);
      }
      if (target.texture->descriptor.sample_count != 1) {
        return fmt::format("the {} is multisampled", resolve_role);
      }
      if (target.format != view.format) {
        return fmt::format("the {} has the format {}, not the attachment's {}", resolve_role,
                           format_name(target.format), format_name(view.format));
      }
      // Each pixel of the attachment is resolved into the pixel at the same place, hence the equal
      // sizes.
      if (encoder_view_extent(target) != encoder_view_extent(view)) {
        return fmt::format("the {} differs in size from the attachment", resolve_role);
      }
      if (!contains(features.flags, TextureFormatFeatureFlags::MULTISAMPLE_RESOLVE)) {
        return fmt::format("the format {} of colour attachment {} cannot be resolved", format_name(view.format), i);
      }
      attachment.resolve_target = slot->resolve_target->shared_state();
    }
    record.color_attachments.emplace_back(std::move(attachment));
  }
  if (const auto& ds = descriptor.depth_stencil_attachment) {
    any = true;
    if (auto problem = encoder_view_problem(encoder, ds->view, "depth-stencil attachment"); !problem.empty()) {
      return problem;
    }
    const auto& view = *ds->view.state();
    if (!is_depth_stencil_format(view.format)) {
      return fmt::format("the depth-stencil attachment has the format {}, which is not a depth or stencil format",
                         format_name(view.format));
    }
    if (auto problem = agree(view, "depth-stencil attachment"); !problem.empty()) return problem;
    // An aspect counts only if the format has it and the view does not leave it out. A view
    // limited to DepthOnly on a combined format gives depth true and stencil false, so stencil
    // operations on it are refused. Operations missing for an aspect that is there are accepted.
    const bool depth = has_depth_aspect(view.format) && view.aspect != TextureAspect::StencilOnly;
    const bool stencil = has_stencil_aspect(view.format) && view.aspect != TextureAspect::DepthOnly;
    if (ds->depth_ops && !depth) {
      return fmt::format("depth operations are given but the format {} has no depth", format_name(view.format));
    }
    if (ds->stencil_ops && !stencil) {
      return fmt::format("stencil operations are given but the format {} has no stencil", format_name(view.format));
    }
    // The range test is written as a negation so that NaN is refused too: both comparisons are
    // false for NaN, and the negation turns that into an error. A test for below 0 or above 1
    // would let it pass.
    if (ds->depth_ops && ds->depth_ops->load.kind == LoadOpKind::Clear &&
        !(ds->depth_ops->load.value >= 0.0F && ds->depth_ops->load.value <= 1.0F)) {
      return fmt::format("the clear depth {} is outside [0, 1]", ds->depth_ops->load.value);
    }
    record.depth_stencil = detail::RenderPassRecord::DepthStencilAttachment{ds->view.shared_state(), ds->depth_ops,
                                                                            ds->stencil_ops};
  }
  // A list made only of empty slots counts as no attachment, which is why any is tracked instead
  // of looking at the number of slots.
  if (!any) return "the pass has no attachment";
  if (descriptor.timestamp_writes) {
    if (auto problem = encoder_pass_timestamps_problem(encoder, *descriptor.timestamp_writes); !problem.empty()) {
      return problem;
    }
  }
  // The descriptor names a set but no query of it, so there is no index to hand to query_problem
  // and the set is checked here step by step.
  if (descriptor.occlusion_query_set) {
    const auto* set = descriptor.occlusion_query_set->state();
    if (set == nullptr || !set->valid()) return "the occlusion query set is null or invalid";
    if (set->device != encoder.device) return "the occlusion query set belongs to another device";
    if (set->descriptor.kind != QueryKind::Occlusion) {
      return fmt::format("{} is not an occlusion query set", describe_object("QuerySet", set->label));
    }
    record.occlusion_set = descriptor.occlusion_query_set->shared_state();
  }
  // Both optionals hold a value here: whenever any became true, agree was called on that
  // attachment or the function returned with a problem.
  record.extent = *extent;
  record.sample_count = *samples;
  return {};
}

}  // namespace

// Makes an encoder tied to this device, with its command vector taken from the pool if one is
// waiting. Otherwise the vector starts empty and grows as commands arrive.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& descriptor) const {
  auto encoder = std::make_shared<detail::EncoderState>();
  encoder->label = descriptor.label.value_or("");
  encoder->device = state_;
  auto& pool = detail::command_storage_pool();
  // The lock is held to the end of the function, so the test for an empty pool and the removal are
  // one step; two threads cannot take the same storage.
  const std::scoped_lock lock(pool.mutex);
  if (!pool.free.empty()) {
    // The vector arrives with no commands in it but with its old capacity. The moved-from entry is
    // then removed, so it is not handed out again.
    encoder->list.commands = std::move(pool.free.back());
    pool.free.pop_back();
  }
  return CommandEncoder(std::move(encoder));
}

CommandEncoder Device::create_command_encoder() const { return create_command_encoder(CommandEncoderDescriptor{}); }

// Opens a render pass after checking the whole descriptor. On failure it answers a default
// RenderPass, and the reason is kept in the encoder until finish. The list is touched only after
// the checks have passed, so a pass is recorded completely or not at all.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) const {
  auto& encoder = *state_;
  if (!encoder_takes(encoder, "begin_render_pass")) return RenderPass();
  detail::RenderPassRecord record;
  record.label = descriptor.label.value_or("");
  if (auto problem = render_pass_problem(encoder, descriptor, record); !problem.empty()) {
    detail::fail_encoder(encoder, fmt::format("begin_render_pass: {} is invalid: {}",
                                              describe_object("RenderPass", record.label), problem));
    return RenderPass();
  }
  auto& list = encoder.list;
  // The textures are registered as used, and the views are kept alive besides them, since the
  // record refers to views. Resolve targets are written by the pass and so count as used textures
  // too.
  for (const auto& attachment : record.color_attachments) {
    if (!attachment) continue;
    encoder_use_texture(list, attachment->view->texture);
    list.keep_alive.push_back(attachment->view);
    if (attachment->resolve_target) {
      encoder_use_texture(list, attachment->resolve_target->texture);
      list.keep_alive.push_back(attachment->resolve_target);
    }
  }
  if (record.depth_stencil) {
    encoder_use_texture(list, record.depth_stencil->view->texture);
    list.keep_alive.push_back(record.depth_stencil->view);
  }
  encoder_record_timestamps(list, record, descriptor.timestamp_writes);
  if (record.occlusion_set) list.keep_alive.push_back(record.occlusion_set);
  // The index is read before the record is appended, and all reading from the record is done by
  // then, because the next line moves it away.
  const auto index = static_cast<std::uint32_t>(list.render_passes.size());
  list.render_passes.push_back(std::move(record));
  detail::open_render_pass(encoder, index);
  // The pass shares the encoder's state instead of having its own, so its commands and errors land
  // in the same place.
  return RenderPass(state_);
}

// Opens a compute pass in the same manner. There are no attachments to check, so a bad set of
// timestamp writes is the only thing that can make the descriptor fail.
ComputePass CommandEncoder::begin_compute_pass(const ComputePassDescriptor& descriptor) const {
  auto& encoder = *state_;
  if (!encoder_takes(encoder, "begin_compute_pass")) return ComputePass();
  detail::ComputePassRecord record;
  record.label = descriptor.label.value_or("");
  if (descriptor.timestamp_writes) {
    if (auto problem = encoder_pass_timestamps_problem(encoder, *descriptor.timestamp_writes); !problem.empty()) {
      detail::fail_encoder(encoder, fmt::format("begin_compute_pass: {} is invalid: {}",
                                                describe_object("ComputePass", record.label), problem));
      return ComputePass();
    }
  }
  // Must come before the record is moved into the list, as it writes the timestamp fields into it.
  encoder_record_timestamps(encoder.list, record, descriptor.timestamp_writes);
  const auto index = static_cast<std::uint32_t>(encoder.list.compute_passes.size());
  encoder.list.compute_passes.push_back(std::move(record));
  detail::open_compute_pass(encoder, index);
  return ComputePass(state_);
}

// Records a copy between buffers. The checks run from the resources to alignment, ranges and
// overlap, and the first failure is the one reported. A copy of size 0 still has to pass them all.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination, std::uint64_t destination_offset,
                                           std::uint64_t size) const {
  auto& encoder = *state_;
  constexpr const char* call = "copy_buffer_to_buffer";
  if (!encoder_takes(encoder, call)) return;
  auto problem = encoder_buffer_problem(encoder, source, "source", BufferUsages::COPY_SRC, "COPY_SRC");
  if (problem.empty()) {
    problem = encoder_buffer_problem(encoder, destination, "destination", BufferUsages::COPY_DST, "COPY_DST");
  }
  if (problem.empty()) {
    const auto source_size = source.state()->descriptor.size;
    const auto destination_size = destination.state()->descriptor.size;
    // The order of this chain matters: the range tests come before the overlap test, which adds
    // offset and size and can do so without wrapping only because both ranges are known to lie
    // inside their buffers.
    if (source_offset % COPY_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the source offset {} is not a multiple of {}", source_offset, COPY_BUFFER_ALIGNMENT);
    } else if (destination_offset % COPY_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the destination offset {} is not a multiple of {}", destination_offset,
                            COPY_BUFFER_ALIGNMENT);
    } else if (size % COPY_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the size {} is not a multiple of {}", size, COPY_BUFFER_ALIGNMENT);
    } else if (source_offset > source_size || size > source_size - source_offset) {
      problem = fmt::format("the source range starting at {} with {} bytes lies outside {} of {} bytes", source_offset,
                            size, describe_object("Buffer", source.label()), source_size);
    } else if (destination_offset > destination_size || size > destination_size - destination_offset) {
      problem = fmt::format("the destination range starting at {} with {} bytes lies outside {} of {} bytes",
                            destination_offset, size, describe_object("Buffer", destination.label()),
                            destination_size);
    } else if (source == destination && source_offset < destination_offset + size &&
               destination_offset < source_offset + size) {
      // Ranges are half open, so touching ones do not overlap. Within one buffer, copying 16 bytes
      // from 0 to 16 passes, because 16 < 0 + 16 is false. Copying them from 0 to 8 is refused, as
      // 0 < 24 and 8 < 16 both hold.
      problem = fmt::format("the source and destination ranges of {} overlap", describe_object("Buffer", source.label()));
    }
  }
  if (!problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  auto& list = encoder.list;
  // If source and destination are the same buffer it is registered twice, which finish tidies up.
  encoder_use_buffer(list, source.shared_state());
  encoder_use_buffer(list, destination.shared_state());
  detail::Command command{};
  command.op = detail::Op::CopyBufferToBuffer;
  // The command holds plain pointers. They stay valid because the two calls above put owners into
  // keep_alive, which travels with the command list.
  command.copy_buffer = {source.state(), destination.state(), source_offset, destination_offset};
  command.size = size;
  list.commands.push_back(command);
}

// Records a clear of part of a buffer, or of everything from the offset on if no size is given. It
// is a write, so the buffer needs COPY_DST.
void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset, std::optional<std::uint64_t> size) const {
  auto& encoder = *state_;
  constexpr const char* call = "clear_buffer";
  if (!encoder_takes(encoder, call)) return;
  auto problem = encoder_buffer_problem(encoder, buffer, "cleared", BufferUsages::COPY_DST, "COPY_DST");
  std::uint64_t length = 0;
  if (problem.empty()) {
    const auto buffer_size = buffer.state()->descriptor.size;
    // For a buffer of 256 bytes and an offset of 64, an absent size becomes 192. An offset past
    // the end gives 0 instead of a wrapped subtraction, and the range check below then refuses the
    // offset itself. The derived length must meet the alignment rule just like a given one.
    length = size.value_or(offset <= buffer_size ? buffer_size - offset : 0);
    if (offset % COPY_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the offset {} is not a multiple of {}", offset, COPY_BUFFER_ALIGNMENT);
    } else if (length % COPY_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the size {} is not a multiple of {}", length, COPY_BUFFER_ALIGNMENT);
    } else if (offset > buffer_size || length > buffer_size - offset) {
      problem = fmt::format("the range starting at {} with {} bytes lies outside {} of {} bytes", offset, length,
                            describe_object("Buffer", buffer.label()), buffer_size);
    }
  }
  if (!problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  encoder_use_buffer(encoder.list, buffer.shared_state());
  detail::Command command{};
  command.op = detail::Op::ClearBuffer;
  command.buffer = {buffer.state(), offset, length};
  encoder.list.commands.push_back(command);
}

// Leaves the checks and the record to the helpers shared with copy_texture_to_buffer; the true
// argument marks the buffer as the source.
void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                            const Extent3d& size) const {
  auto& encoder = *state_;
  constexpr const char* call = "copy_buffer_to_texture";
  if (!encoder_takes(encoder, call)) return;
  if (auto problem = encoder_buffer_texture_problem(encoder, source, destination, size, true); !problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  encoder_texel_copy(encoder, detail::Op::CopyBufferToTexture,
                     encoder_buffer_texture_record(source, destination, size));
}

// The helpers take the buffer side first whatever the direction, so the arguments are swapped
// here: destination comes before source, and false says that the buffer is being written.
void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            const Extent3d& size) const {
  auto& encoder = *state_;
  constexpr const char* call = "copy_texture_to_buffer";
  if (!encoder_takes(encoder, call)) return;
  if (auto problem = encoder_buffer_texture_problem(encoder, destination, source, size, false); !problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  encoder_texel_copy(encoder, detail::Op::CopyTextureToBuffer,
                     encoder_buffer_texture_record(destination, source, size));
}

// Records a copy between textures. Each side is first checked by itself against the same size,
// then the two are compared with each other. block_size is needed only to satisfy the signature of
// encoder_texel_problem.
void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& source,
                                             const TexelCopyTextureInfo& destination, const Extent3d& size) const {
  auto& encoder = *state_;
  constexpr const char* call = "copy_texture_to_texture";
  if (!encoder_takes(encoder, call)) return;
  std::uint32_t block_size = 0;
  auto problem = encoder_texture_problem(encoder, source.texture, "source", TextureUsages::COPY_SRC, "COPY_SRC");
  if (problem.empty()) {
    problem = encoder_texture_problem(encoder, destination.texture, "destination", TextureUsages::COPY_DST, "COPY_DST");
  }
  if (problem.empty()) problem = encoder_texel_problem(source, size, "source", block_size);
  if (problem.empty()) problem = encoder_texel_problem(destination, size, "destination", block_size);
  if (problem.empty()) {
    const auto& from = source.texture.state()->descriptor;
    const auto& to = destination.texture.state()->descriptor;
    // No samples are combined or invented by a copy, so the counts have to be equal.
    if (from.sample_count != to.sample_count) {
      problem = fmt::format("the source has {} samples and the destination {}", from.sample_count, to.sample_count);
    } else if (remove_srgb_suffix(from.format) != remove_srgb_suffix(to.format)) {
      // Formats that differ only in being sRGB or not count as equal, as the bytes are copied
      // without conversion.
      problem = fmt::format("the source format {} and the destination format {} differ", format_name(from.format),
                            format_name(to.format));
    } else if (!encoder_full_aspect(from.format, source.aspect) || !encoder_full_aspect(to.format, destination.aspect)) {
      problem = "a copy between textures copies every aspect";
    } else if (source.texture == destination.texture && source.mip_level == destination.mip_level &&
               (from.dimension == TextureDimension::D3 ||
                (source.origin.z < destination.origin.z + size.depth_or_array_layers &&
                 destination.origin.z < source.origin.z + size.depth_or_array_layers))) {
      // Only the same mip of the same texture can overlap. For layers the ranges are compared:
      // copying 2 layers from 0 to 2 passes, since 2 < 0 + 2 is false. The positions in x and y
      // are not considered, and a 3D texture refuses every copy within one mip, even between
      // separate slices.
      problem = fmt::format("the source and destination subresources of {} overlap",
                            describe_object("Texture", source.texture.label()));
    }
  }
  if (!problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  // No buffer is set in this record, which is how encoder_texel_copy knows to register two
  // textures and no buffer.
  detail::TexelCopyRecord record;
  record.texture = source.texture.shared_state();
  record.mip_level = source.mip_level;
  record.origin = source.origin;
  record.aspect = source.aspect;
  record.destination = destination.texture.shared_state();
  record.destination_mip_level = destination.mip_level;
  record.destination_origin = destination.origin;
  record.destination_aspect = destination.aspect;
  record.size = size;
  encoder_texel_copy(encoder, detail::Op::CopyTextureToTexture, std::move(record));
}

// Records the writing of a run of query results into a buffer. The set is checked by range and not
// through query_problem, which handles a single index and demands one kind, while a set of any
// kind can be resolved here.
void CommandEncoder::resolve_query_set(const QuerySet& set, std::uint32_t first_query, std::uint32_t query_count,
                                       const Buffer& destination, std::uint64_t destination_offset) const {
  auto& encoder = *state_;
  constexpr const char* call = "resolve_query_set";
  if (!encoder_takes(encoder, call)) return;
  std::string problem;
  const auto* query_set = set.state();
  if (query_set == nullptr || !query_set->valid()) {
    problem = "the query set is null or invalid";
  } else if (query_set->device != encoder.device) {
    problem = "the query set belongs to another device";
  } else if (std::uint64_t{first_query} + query_count > query_set->descriptor.count) {
    // The sum is made in 64 bits so that a large first_query cannot wrap round. In a set of 8,
    // starting at 6 with 2 queries gives 8 and passes; with 3 it gives 9 and ends here.
    problem = fmt::format("the queries {}..{} lie outside {} of {} queries", first_query,
                          std::uint64_t{first_query} + query_count, describe_object("QuerySet", query_set->label),
                          query_set->descriptor.count);
  }
  if (problem.empty()) {
    problem = encoder_buffer_problem(encoder, destination, "destination", BufferUsages::QUERY_RESOLVE, "QUERY_RESOLVE");
  }
  if (problem.empty()) {
    const auto size = destination.state()->descriptor.size;
    // The size of one result depends on the set's descriptor. The set is known to exist here,
    // because a null one left problem filled. The product is also made in 64 bits.
    const auto bytes = std::uint64_t{query_count} * detail::query_result_size(query_set->descriptor);
    if (destination_offset % QUERY_RESOLVE_BUFFER_ALIGNMENT != 0) {
      problem = fmt::format("the destination offset {} is not a multiple of {}", destination_offset,
                            QUERY_RESOLVE_BUFFER_ALIGNMENT);
    } else if (destination_offset > size || bytes > size - destination_offset) {
      problem = fmt::format("the {} bytes at {} lie outside {} of {} bytes", bytes, destination_offset,
                            describe_object("Buffer", destination.label()), size);
    }
  }
  if (!problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  auto& list = encoder.list;
  // The set has no list of used objects like buffers and textures, so keeping it alive is all
  // there is to register.
  list.keep_alive.push_back(set.shared_state());
  encoder_use_buffer(list, destination.shared_state());
  detail::Command command{};
  command.op = detail::Op::ResolveQuerySet;
  command.x = first_query;
  command.resolve = {set.state(), destination.state(), destination_offset, query_count};
  list.commands.push_back(command);
}

// Records a timestamp between passes. It asks for a feature of its own, apart from the
// TIMESTAMP_QUERY that the writes of a pass need, and the feature is tested before the set is
// looked at.
void CommandEncoder::write_timestamp(const QuerySet& set, std::uint32_t index) const {
  auto& encoder = *state_;
  constexpr const char* call = "write_timestamp";
  if (!encoder_takes(encoder, call)) return;
  std::string problem;
  if (!encoder.device->features.contains(FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS)) {
    problem = "timestamps on an encoder need the feature TIMESTAMP_QUERY_INSIDE_ENCODERS";
  } else {
    problem = detail::query_problem(*encoder.device, set, QueryKind::Timestamp, index);
  }
  if (!problem.empty()) {
    encoder_fail(encoder, call, problem);
    return;
  }
  encoder.list.keep_alive.push_back(set.shared_state());
  detail::Command command{};
  command.op = detail::Op::WriteTimestamp;
  command.x = index;
  command.query_set = set.state();
  encoder.list.commands.push_back(command);
}

// Opens a labelled group. The label goes into a side table and the command carries its position
// there, as with texel copies. The count of open groups is raised so that finish can refuse a list
// with unbalanced groups.
void CommandEncoder::push_debug_group(std::string_view label) const {
  auto& encoder = *state_;
  if (!encoder_takes(encoder, "push_debug_group")) return;
  detail::Command command{};
  command.op = detail::Op::PushDebugGroup;
  command.x = static_cast<std::uint32_t>(encoder.list.debug_labels.size());
  encoder.list.debug_labels.emplace_back(label);
  encoder.list.commands.push_back(command);
  ++encoder.open_debug_groups;
}

void CommandEncoder::pop_debug_group() const {
  auto& encoder = *state_;
  constexpr const char* call = "pop_debug_group";
  if (!encoder_takes(encoder, call)) return;
  // The counter is unsigned, so popping at 0 would wrap it to a huge number; the test keeps push
  // and pop in balance at every point and not only at the end.
  if (encoder.open_debug_groups == 0) {
    encoder_fail(encoder, call, "no debug group is open");
    return;
  }
  detail::Command command{};
  command.op = detail::Op::PopDebugGroup;
  encoder.list.commands.push_back(command);
  --encoder.open_debug_groups;
}

// Closes the encoder and moves its list into a new command buffer. A command buffer is answered in
// every case; on failure it carries the error and an empty list. The encoder cannot record again
// afterwards.
CommandBuffer CommandEncoder::finish(const CommandBufferDescriptor& descriptor) const {
  auto& encoder = *state_;
  auto buffer = std::make_shared<detail::CommandBufferState>();
  // Without a label of its own the command buffer takes that of the encoder.
  buffer->label = descriptor.label.value_or(encoder.label);
  buffer->device = encoder.device;
  // A second finish of a valid encoder gives an invalid command buffer but leaves the encoder
  // without an error, so the first command buffer is untouched. An encoder that was already
  // invalid goes on to the general failure path below.
  if (encoder.valid() && encoder.finished) {
    buffer->error = detail::validation_error(
        *encoder.device, fmt::format("finish: {} is already finished", describe_object("CommandEncoder", encoder.label)));
    return CommandBuffer(std::move(buffer));
  }
  // An open pass is reported before open debug groups. Once it has made the encoder invalid, the
  // next test is skipped, so one finish adds a single error of this sort.
  if (encoder.valid() && (encoder.render_pass || encoder.compute_pass)) {
    detail::fail_encoder(encoder, fmt::format("finish: {} still has a pass open",
                                              describe_object("CommandEncoder", encoder.label)));
  }
  if (encoder.valid() && encoder.open_debug_groups != 0) {
    detail::fail_encoder(encoder, fmt::format("finish: {} has {} debug group(s) still open",
                                              describe_object("CommandEncoder", encoder.label),
                                              encoder.open_debug_groups));
  }
  // Set on the failure path as well, so the encoder counts as finished whatever the outcome.
  encoder.finished = true;
  if (!encoder.valid()) {
    buffer->error = detail::validation_error(
        *encoder.device, fmt::format("finish: {} is invalid: {}", describe_object("CommandEncoder", encoder.label),
                                     encoder.error->message));
    // Drops what was recorded, and with it the owners in keep_alive, so that a failed encoder does
    // not hold on to buffers and textures for as long as it lives.
    encoder.list = {};
    return CommandBuffer(std::move(buffer));
  }
  // Moving keeps the addresses of the listed objects and their owners together, so the plain
  // pointers in the commands stay valid in the command buffer.
  buffer->list = std::move(encoder.list);
  auto& used = buffer->list.used_buffers;
  // unique removes only neighbouring repeats, so the pointers are sorted first: B, A, B becomes A,
  // B, B and then A, B. The order is by address and says nothing about the order of use.
  // keep_alive is left alone, as repeated owners do no harm.
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  auto& textures = buffer->list.used_textures;
  std::sort(textures.begin(), textures.end());
  textures.erase(std::unique(textures.begin(), textures.end()), textures.end());
  return CommandBuffer(std::move(buffer));
}

CommandBuffer CommandEncoder::finish() const { return finish(CommandBufferDescriptor{}); }

}  // namespace platform::gpu
