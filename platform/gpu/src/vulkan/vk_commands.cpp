// Command lists as Vulkan commands.
//
// One walk over the list. Images are moved to the layout each command needs: a render pass looks
// ahead to its end and moves every view its bind groups name (barriers are not allowed inside
// dynamic rendering) and resets the queries it will write; a dispatch moves the views of the groups
// its pipeline uses; copies move their subresources to the transfer layouts. Bind groups are bound
// at the next draw or dispatch with the pipeline layout then current, so a group set before its
// pipeline binds correctly. Passes, dispatches and copies are followed by a full memory barrier so
// later commands see earlier writes. Nothing here allocates per command.

#include <algorithm>
#include <array>
#include <bit>

#include "platform/gpu/format.hpp"
#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

// Cannot grow past 32 without widening `dirty_`, which keeps one bit per group in a 32-bit number
// and is shifted by the group index.
constexpr std::uint32_t MAX_RECORDED_GROUPS = 32;
constexpr std::uint32_t MAX_RECORDED_COLOR_ATTACHMENTS = 8;

// These four casts are unchecked: `raw` must be set and must have been made by this back end. The
// caller has to pass objects whose creation succeeded.
VkBuffer vk_buffer_of(const BufferState* buffer) { return static_cast<VkBufferObject&>(*buffer->raw).buffer; }
VkTextureObject& vk_texture_of(const TextureState& texture) { return static_cast<VkTextureObject&>(*texture.raw); }
VkImageView vk_view_of(const TextureViewState& view) { return static_cast<VkViewObject&>(*view.raw).view; }
VkQueryPool vk_pool_of(const QuerySetState& set) { return static_cast<VkQuerySetObject&>(*set.raw).pool; }

void record_full_barrier(VkCommandBuffer commands) {
  VkMemoryBarrier2 everything{};
  everything.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  // Waits for all earlier work and makes its writes visible to later reads and writes. The source
  // names writes alone because a write after a read needs just the ordering, which the stage masks
  // give. A memory barrier leaves image layouts alone; those are moved by the transitions.
  everything.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  everything.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  everything.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  everything.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &everything;
  vkCmdPipelineBarrier2(commands, &dependency);
}

// Vulkan wants a query reset before it is written again, and does not allow this command inside a
// rendering scope. Queries used in a render pass are therefore reset before the pass begins.
void reset_query(VkCommandBuffer commands, const QuerySetState& set, std::uint32_t index) {
  vkCmdResetQueryPool(commands, vk_pool_of(set), index, 1);
}

// Taken at ALL_COMMANDS, so the time is written once the commands recorded before it have
// finished, not when they start.
void write_timestamp(VkCommandBuffer commands, const QuerySetState& set, std::uint32_t index) {
  vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, vk_pool_of(set), index);
}

void transition_view(VulkanDevice& device, VkCommandBuffer commands, const TextureViewState& view,
                     VkImageLayout layout) {
  device.transition(commands, vk_texture_of(*view.texture), view.base_mip_level, view.mip_level_count,
                    view.base_array_layer, view.array_layer_count, layout);
}

// Moves every texture view of the group to the layout its binding reads it in.
void transition_group_views(VulkanDevice& device, VkCommandBuffer commands, const BindGroupState& group) {
  // Group and layout entries are matched by index, so entry i of the group must be the binding
  // described by entry i of the layout: its kind picks the image layout. The loop stops at the
  // shorter list.
  const auto& entries = group.layout->entries;
  for (std::size_t i = 0; i < group.entries.size() && i < entries.size(); ++i) {
    for (const auto& view : group.entries[i].views) transition_view(device, commands, *view, bound_image_layout(*view, entries[i].ty.kind));
  }
}

// The clear value is a union, and Vulkan reads the member that fits the format. Fractions are cut
// toward zero for integer formats: 2.9 clears to 2, and -1.7 to -1 in a signed format.
VkClearColorValue clear_color(TextureFormat format, const Color& color) {
  VkClearColorValue value{};
  const auto type = sample_type(format);
  if (type == TextureSampleType::Sint) {
    value.int32[0] = static_cast<std::int32_t>(color.r);
    value.int32[1] = static_cast<std::int32_t>(color.g);
    value.int32[2] = static_cast<std::int32_t>(color.b);
    value.int32[3] = static_cast<std::int32_t>(color.a);
  } else if (type == TextureSampleType::Uint) {
    // Negative numbers are raised to 0 first, since converting a negative floating-point number to
    // an unsigned integer is undefined in C++.
    value.uint32[0] = static_cast<std::uint32_t>(std::max(color.r, 0.0));
    value.uint32[1] = static_cast<std::uint32_t>(std::max(color.g, 0.0));
    value.uint32[2] = static_cast<std::uint32_t>(std::max(color.b, 0.0));
    value.uint32[3] = static_cast<std::uint32_t>(std::max(color.a, 0.0));
  } else {
    value.float32[0] = static_cast<float>(color.r);
    value.float32[1] = static_cast<float>(color.g);
    value.float32[2] = static_cast<float>(color.b);
    value.float32[3] = static_cast<float>(color.a);
  }
  return value;
}

bool integer_format(TextureFormat format) {
  const auto type = sample_type(format);
  return type == TextureSampleType::Sint || type == TextureSampleType::Uint;
}

// One aspect of a depth-stencil attachment: its clear value goes into `clear`.
template <class V>
void depth_stencil_ops(VkRenderingAttachmentInfo& info, const std::optional<Operations<V>>& ops) {
  // Without operations the aspect must keep its contents: LOAD reads them and STORE_OP_NONE
  // promises not to write them, which fits an attachment in a read-only layout. STORE would count
  // as a write.
  if (!ops) {  // read-only in the pass
    info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
    return;
  }
  info.loadOp = ops->load.kind == LoadOpKind::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  info.storeOp = ops->store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

// The texel region of a copy between a buffer and one texture.
VkBufferImageCopy buffer_image_region(const TexelCopyRecord& copy) {
  const auto& texture = copy.texture->descriptor;
  const auto [block_width, block_height] = block_dimensions(texture.format);
  const auto block_bytes = block_copy_size(texture.format, copy.aspect).value_or(1);
  VkBufferImageCopy region{};
  region.bufferOffset = copy.layout.offset;
  // Vulkan counts rows in texels, the record in bytes. With 4x4 blocks of 8 bytes, 256 bytes per
  // row are 32 blocks, so 128 texels; 16 block rows per image are 64 texel rows. A length left at
  // 0 tells Vulkan that the data is tightly packed to the extent of the copy.
  if (copy.layout.bytes_per_row) region.bufferRowLength = *copy.layout.bytes_per_row / block_bytes * block_width;
  if (copy.layout.rows_per_image) region.bufferImageHeight = *copy.layout.rows_per_image * block_height;
  region.imageSubresource.aspectMask = aspects_of(texture.format, copy.aspect);
  region.imageSubresource.mipLevel = copy.mip_level;
  // The third coordinate means a depth slice in a 3D image and an array layer elsewhere. A copy of
  // 4 from z = 2 becomes offset 2 and depth 4 with one layer, or base layer 2 with 4 layers and
  // depth 1.
  const bool volume = texture.dimension == TextureDimension::D3;
  region.imageSubresource.baseArrayLayer = volume ? 0 : copy.origin.z;
  region.imageSubresource.layerCount = volume ? 1 : copy.size.depth_or_array_layers;
  region.imageOffset = {static_cast<std::int32_t>(copy.origin.x), static_cast<std::int32_t>(copy.origin.y),
                        static_cast<std::int32_t>(volume ? copy.origin.z : 0)};
  region.imageExtent = {copy.size.width, copy.size.height, volume ? copy.size.depth_or_array_layers : 1};
  return region;
}

// Moves the subresources a copy touches of `texture` at `mip` from `origin_z` to `layout`.
void transition_copied(VulkanDevice& device, VkCommandBuffer commands, const TextureState& texture, std::uint32_t mip,
                       std::uint32_t origin_z, std::uint32_t layers, VkImageLayout layout) {
  // A 3D image has a single layer as far as layouts go, so the whole mip is moved even when the
  // copy touches a few slices.
  const bool volume = texture.descriptor.dimension == TextureDimension::D3;
  device.transition(commands, vk_texture_of(texture), mip, 1, volume ? 0 : origin_z, volume ? 1 : layers, layout);
}

// Turns one command list into Vulkan commands in a single pass, keeping the state that later
// commands depend on: groups waiting to be bound, the current pipeline layout and the open pass
// and queries. It holds pointers into the list, which must stay unchanged until run returns.
class Recorder {
 public:
  Recorder(VulkanDevice& device, VkCommandBuffer commands, const CommandList& list)
      : device_(device), commands_(commands), list_(list) {}

  void run() {
    const auto& ops = list_.commands;
    // The index goes along because a render pass reads ahead in the list from its own position.
    for (std::size_t i = 0; i < ops.size(); ++i) record(ops[i], i);
  }

 private:
  // What SetBindGroup stored for one slot until a draw or dispatch needs it. The dynamic offsets
  // stay in the list's words; `first_offset` and `offset_count` say where.
  struct Bound {
    VkDescriptorSet set = VK_NULL_HANDLE;
    const BindGroupState* group = nullptr;
    std::uint32_t first_offset = 0;
    std::uint32_t offset_count = 0;
  };

  // The meaning of `command.x` depends on the op: an index into one of the list's record tables, a
  // group or vertex buffer slot, a draw count, an index format, a stencil reference or a query
  // index.
  void record(const Command& command, std::size_t at) {
    switch (command.op) {
      case Op::BeginRenderPass: begin_render_pass(list_.render_passes[command.x], at); break;
      case Op::EndRenderPass: end_render_pass(); break;
      case Op::BeginComputePass: begin_compute_pass(list_.compute_passes[command.x]); break;
      case Op::EndComputePass: end_compute_pass(); break;
      case Op::SetRenderPipeline: {
        const auto& pipeline = *command.render_pipeline;
        vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          static_cast<VkPipelineObject&>(*pipeline.raw).pipeline);
        use_layout(pipeline.layout.get());
        break;
      }
      case Op::SetComputePipeline: {
        const auto& pipeline = *command.compute_pipeline;
        vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_COMPUTE,
                          static_cast<VkPipelineObject&>(*pipeline.raw).pipeline);
        use_layout(pipeline.layout.get());
        break;
      }
      case Op::SetBindGroup: {
        // Guards both the array access and the shift below, which would be undefined for an index
        // of 32 or more.
        if (command.x >= MAX_RECORDED_GROUPS) break;
        const auto& args = command.bind_group;
        groups_[command.x] = {static_cast<VkBindGroupObject&>(*args.group->raw).set, args.group, args.first_offset,
                              args.offset_count};
        // Marked even if the same group was already there, because its dynamic offsets may differ.
        // Nothing is bound until flush_groups runs.
        dirty_ |= 1U << command.x;
        break;
      }
      case Op::SetVertexBuffer: {
        const auto& args = command.buffer;
        // A zero-length binding is never read (draws are checked against the bound size); Vulkan
        // wants an offset inside the buffer.
        const VkDeviceSize offset = args.size == 0 ? 0 : args.offset;
        const VkDeviceSize size = args.size == 0 ? VK_WHOLE_SIZE : args.size;
        const VkBuffer buffer = vk_buffer_of(args.buffer);
        vkCmdBindVertexBuffers2(commands_, command.x, 1, &buffer, &offset, &size, nullptr);
        break;
      }
      case Op::SetIndexBuffer: {
        const auto& args = command.buffer;
        // Any format other than Uint16 is bound as 32-bit indices.
        const auto type = static_cast<IndexFormat>(command.x) == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16
                                                                                      : VK_INDEX_TYPE_UINT32;
        vkCmdBindIndexBuffer(commands_, vk_buffer_of(args.buffer), args.size == 0 ? 0 : args.offset, type);
        break;
      }
      case Op::SetViewport: {
        const auto& v = command.viewport;
        set_viewport(v.x, v.y, v.width, v.height, v.min_depth, v.max_depth);
        break;
      }
      case Op::SetScissorRect: {
        const auto& r = command.rect;
        const VkRect2D scissor{{static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y)}, {r.width, r.height}};
        vkCmdSetScissor(commands_, 0, 1, &scissor);
        break;
      }
      case Op::SetStencilReference:
        vkCmdSetStencilReference(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, command.x);
        break;
      case Op::SetPushConstants: {
        const auto& args = command.push_constants;
        // Vulkan pushes constants against a pipeline layout, so without a pipeline set in this
        // pass the command is dropped.
        if (layout_ == nullptr) break;
        vkCmdPushConstants(commands_, pipeline_layout(), to_vk(args.stages), args.offset, args.size,
                           list_.words.data() + args.first_word);
        break;
      }
      case Op::Draw: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const auto& d = command.draw;
        vkCmdDraw(commands_, d.vertex_count, d.instance_count, d.first_vertex, d.first_instance);
        break;
      }
      case Op::DrawIndexed: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const auto& d = command.draw_indexed;
        vkCmdDrawIndexed(commands_, d.index_count, d.instance_count, d.first_index, d.base_vertex, d.first_instance);
        break;
      }
      case Op::DrawIndirect:
      case Op::MultiDrawIndirect: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const std::uint32_t count = command.op == Op::DrawIndirect ? 1 : command.x;
        if (count == 0) break;
        // The stride of 16 is the size of VkDrawIndirectCommand, four 32-bit numbers: draw i is
        // read at offset + 16 * i. The indexed variants use 20, as their command has five.
        vkCmdDrawIndirect(commands_, vk_buffer_of(command.indirect.buffer), command.indirect.offset, count, 16);
        break;
      }
      case Op::DrawIndexedIndirect:
      case Op::MultiDrawIndexedIndirect: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const std::uint32_t count = command.op == Op::DrawIndexedIndirect ? 1 : command.x;
        if (count == 0) break;
        vkCmdDrawIndexedIndirect(commands_, vk_buffer_of(command.indirect.buffer), command.indirect.offset, count, 20);
        break;
      }
      case Op::MultiDrawIndirectCount: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const auto& a = command.indirect_count;
        // Here `command.x` is an upper bound: the number of draws is read from the count buffer on
        // the GPU and limited to it.
        vkCmdDrawIndirectCount(commands_, vk_buffer_of(a.buffer), a.offset, vk_buffer_of(a.count_buffer),
                               a.count_offset, command.x, 16);
        break;
      }
      case Op::MultiDrawIndexedIndirectCount: {
        flush_groups(VK_PIPELINE_BIND_POINT_GRAPHICS);
        const auto& a = command.indirect_count;
        vkCmdDrawIndexedIndirectCount(commands_, vk_buffer_of(a.buffer), a.offset, vk_buffer_of(a.count_buffer),
                                      a.count_offset, command.x, 20);
        break;
      }
      case Op::BeginOcclusionQuery:
        // Begun without the precise flag, so a query tells whether any sample passed, but its
        // number need not be the exact count. The index is remembered because the end op takes it
        // from here.
        if (occlusion_ != nullptr) vkCmdBeginQuery(commands_, vk_pool_of(*occlusion_), command.x, 0);
        occlusion_index_ = command.x;
        break;
      case Op::EndOcclusionQuery:
        if (occlusion_ != nullptr) vkCmdEndQuery(commands_, vk_pool_of(*occlusion_), occlusion_index_);
        break;
      case Op::WriteTimestamp:
        if (!in_render_pass_) reset_query(commands_, *command.query_set, command.x);  // else reset ahead of the pass
        write_timestamp(commands_, *command.query_set, command.x);
        break;
      case Op::BeginPipelineStatistics:
        // Inside a render pass the reset would be illegal; prepare_render_pass has already done it
        // there by looking ahead. The two places must agree on which ops need a reset.
        if (!in_render_pass_) reset_query(commands_, *command.query_set, command.x);
        statistics_ = command.query_set;
        statistics_index_ = command.x;
        vkCmdBeginQuery(commands_, vk_pool_of(*statistics_), statistics_index_, 0);
        break;
      case Op::EndPipelineStatistics:
        if (statistics_ != nullptr) vkCmdEndQuery(commands_, vk_pool_of(*statistics_), statistics_index_);
        statistics_ = nullptr;
        break;
      case Op::Dispatch:
        // Must come before the dispatch, as it moves images to the layouts the shader reads them
        // in and binds the waiting groups.
        prepare_dispatch();
        vkCmdDispatch(commands_, command.dispatch.x, command.dispatch.y, command.dispatch.z);
        record_full_barrier(commands_);
        break;
      case Op::DispatchIndirect:
        prepare_dispatch();
        vkCmdDispatchIndirect(commands_, vk_buffer_of(command.indirect.buffer), command.indirect.offset);
        record_full_barrier(commands_);
        break;
      case Op::CopyBufferToBuffer: {
        const VkBufferCopy region{command.copy_buffer.source_offset, command.copy_buffer.destination_offset,
                                  command.size};
        // Vulkan does not allow a copy region of size 0, nor a fill of size 0 as in ClearBuffer
        // below. An empty command still records its barrier.
        if (command.size > 0) {
          vkCmdCopyBuffer(commands_, vk_buffer_of(command.copy_buffer.source),
                          vk_buffer_of(command.copy_buffer.destination), 1, &region);
        }
        record_full_barrier(commands_);
        break;
      }
      case Op::ClearBuffer:
        if (command.buffer.size > 0) {
          vkCmdFillBuffer(commands_, vk_buffer_of(command.buffer.buffer), command.buffer.offset, command.buffer.size,
                          0);
        }
        record_full_barrier(commands_);
        break;
      case Op::CopyBufferToTexture: copy_buffer_texture(list_.texel_copies[command.x], true); break;
      case Op::CopyTextureToBuffer: copy_buffer_texture(list_.texel_copies[command.x], false); break;
      case Op::CopyTextureToTexture: copy_texture_texture(list_.texel_copies[command.x]); break;
      case Op::ResolveQuerySet: resolve_queries(command); break;
      // The device is made without the debug-utils extension: group labels stay in the command
      // stream's text form only.
      case Op::PushDebugGroup:
      case Op::PopDebugGroup: break;
    }
  }

  // ---- Passes ----

  void begin_render_pass(const RenderPassRecord& pass, std::size_t at) {
    // Has to be the first step: the transitions and query resets are not allowed once
    // vkCmdBeginRendering is recorded. It also puts them ahead of the begin timestamp.
    prepare_render_pass(pass, at);
    if (pass.timestamp_set && pass.timestamp_begin) {
      reset_query(commands_, *pass.timestamp_set, *pass.timestamp_begin);
      write_timestamp(commands_, *pass.timestamp_set, *pass.timestamp_begin);
    }
    // The end query is reset now, although it is written after the pass, so the write in
    // end_render_pass needs no reset of its own. The record is remembered for that write.
    if (pass.timestamp_set && pass.timestamp_end) reset_query(commands_, *pass.timestamp_set, *pass.timestamp_end);
    pass_timestamps_ = &pass;

    // Zeroed, so an attachment left as a hole keeps a null view, which Vulkan treats as unused.
    // The hole still takes up its slot, and the attachments after it keep the index their shader
    // outputs use.
    std::array<VkRenderingAttachmentInfo, MAX_RECORDED_COLOR_ATTACHMENTS> colors{};
    const auto color_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(pass.color_attachments.size(), colors.size()));
    for (std::uint32_t i = 0; i < color_count; ++i) {
      auto& info = colors[i];
      info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
      const auto& attachment = pass.color_attachments[i];
      if (!attachment) continue;  // a hole: no view, nothing written
      info.imageView = vk_view_of(*attachment->view);
      info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      const auto format = attachment->view->format;
      if (attachment->resolve_target) {
        // Vulkan does not average integer formats, so those take the value of sample 0; other
        // formats average their samples.
        info.resolveMode = integer_format(format) ? VK_RESOLVE_MODE_SAMPLE_ZERO_BIT : VK_RESOLVE_MODE_AVERAGE_BIT;
        info.resolveImageView = vk_view_of(*attachment->resolve_target);
        info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      }
      const auto& ops = attachment->ops;
      info.loadOp = ops.load.kind == LoadOpKind::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
      info.storeOp = ops.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // Filled in even when the attachment is loaded; Vulkan reads the value just for a load op of
      // CLEAR.
      info.clearValue.color = clear_color(format, ops.load.value);
    }

    // `rendering` points at these two and at `colors`, so they must live until vkCmdBeginRendering
    // has been recorded.
    VkRenderingAttachmentInfo depth{};
    VkRenderingAttachmentInfo stencil{};
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {pass.extent.width, pass.extent.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = color_count;
    rendering.pColorAttachments = colors.data();
    if (pass.depth_stencil) {
      const auto& attachment = *pass.depth_stencil;
      const auto format = attachment.view->texture->descriptor.format;
      const auto layout = depth_stencil_layout(attachment);
      // Both aspects use the same view and the same layout, the one prepare_render_pass moved the
      // image to. Both infos are filled, but the checks below hand over just those whose aspect
      // the format has.
      for (auto* info : {&depth, &stencil}) {
        info->sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        info->imageView = vk_view_of(*attachment.view);
        info->imageLayout = layout;
      }
      depth_stencil_ops(depth, attachment.depth_ops);
      if (attachment.depth_ops) depth.clearValue.depthStencil.depth = attachment.depth_ops->load.value;
      depth_stencil_ops(stencil, attachment.stencil_ops);
      if (attachment.stencil_ops) stencil.clearValue.depthStencil.stencil = attachment.stencil_ops->load.value;
      if (has_depth_aspect(format)) rendering.pDepthAttachment = &depth;
      if (has_stencil_aspect(format)) rendering.pStencilAttachment = &stencil;
    }
    vkCmdBeginRendering(commands_, &rendering);
    in_render_pass_ = true;
    // Null when the pass has no occlusion set, and the occlusion ops then record nothing to
    // Vulkan.
    occlusion_ = pass.occlusion_set.get();

    // The state every pass starts with.
    set_viewport(0.0F, 0.0F, static_cast<float>(pass.extent.width), static_cast<float>(pass.extent.height), 0.0F,
                 1.0F);
    // Viewport, scissor, stencil reference and blend constants are set anew here, so nothing
    // carries over from the pass before. A pass that sets none of them draws to its full extent.
    const VkRect2D scissor{{0, 0}, {pass.extent.width, pass.extent.height}};
    vkCmdSetScissor(commands_, 0, 1, &scissor);
    vkCmdSetStencilReference(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    const float blend[4] = {0.0F, 0.0F, 0.0F, 0.0F};
    vkCmdSetBlendConstants(commands_, blend);
  }

  // The layer's viewport: its framebuffer y runs down like Vulkan's, but its clip-space y runs up
  // (+1 at the top) where Vulkan's runs down, and the shaders write positions as computed. A
  // viewport of negative height (its origin at the bottom edge) maps clip +1 to the top row.
  // Winding is judged in framebuffer coordinates, which agree, so front faces stay as given.
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    // For y = 0 and height 600 this gives an origin of 600 and a height of -600, so clip +1 lands
    // at 600 - 600 = 0, the top, and clip -1 at 600.
    const VkViewport viewport{x, y + height, width, -height, min_depth, max_depth};
    vkCmdSetViewport(commands_, 0, 1, &viewport);
  }

  static VkImageLayout depth_stencil_layout(const RenderPassRecord::DepthStencilAttachment& attachment) {
    const auto format = attachment.view->texture->descriptor.format;
    // An aspect the format lacks counts as read-only. A depth-only format without depth operations
    // therefore gets the read-only layout, and one writable aspect is enough for the writable
    // layout. Used both for the transition and for the attachment info, so the two cannot
    // disagree.
    const bool depth_read_only = !attachment.depth_ops || !has_depth_aspect(format);
    const bool stencil_read_only = !attachment.stencil_ops || !has_stencil_aspect(format);
    return depth_read_only && stencil_read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  }

  // Everything that cannot happen inside dynamic rendering, for the pass beginning at `at`: the
  // views its bind groups name in their shader layouts, the attachments in theirs, and the
  // queries it writes reset.
  void prepare_render_pass(const RenderPassRecord& pass, std::size_t at) {
    const auto& ops = list_.commands;
    // Stops at the first EndRenderPass, so it reads the commands of this pass alone. They are
    // visited again by `run`, which then records them without these steps.
    for (std::size_t i = at + 1; i < ops.size() && ops[i].op != Op::EndRenderPass; ++i) {
      const auto& command = ops[i];
      switch (command.op) {
        case Op::SetBindGroup: transition_group_views(device_, commands_, *command.bind_group.group); break;
        case Op::WriteTimestamp:
        case Op::BeginPipelineStatistics: reset_query(commands_, *command.query_set, command.x); break;
        case Op::BeginOcclusionQuery:
          // Occlusion commands carry just an index; their query set belongs to the pass, unlike
          // the timestamp and statistics ops, which name their own.
          if (pass.occlusion_set) reset_query(commands_, *pass.occlusion_set, command.x);
          break;
        default: break;
      }
    }
    for (const auto& attachment : pass.color_attachments) {
      if (!attachment) continue;
      // Attachments are moved after the groups, so a view that is both bound and attached ends up
      // in its attachment layout, which the attachment info names.
      transition_view(device_, commands_, *attachment->view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      if (attachment->resolve_target) {
        transition_view(device_, commands_, *attachment->resolve_target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
      }
    }
    if (pass.depth_stencil) {
      transition_view(device_, commands_, *pass.depth_stencil->view, depth_stencil_layout(*pass.depth_stencil));
    }
  }

  void end_render_pass() {
    // Comes first: the timestamp would otherwise fall inside the pass it closes, and the full
    // barrier in end_pass may not be recorded inside dynamic rendering.
    vkCmdEndRendering(commands_);
    in_render_pass_ = false;
    occlusion_ = nullptr;
    if (pass_timestamps_ != nullptr && pass_timestamps_->timestamp_set && pass_timestamps_->timestamp_end) {
      write_timestamp(commands_, *pass_timestamps_->timestamp_set, *pass_timestamps_->timestamp_end);
    }
    pass_timestamps_ = nullptr;
    end_pass();
  }

  void begin_compute_pass(const ComputePassRecord& pass) {
    compute_pass_ = &pass;
    // A compute pass opens no scope in Vulkan, so its queries can be reset right before they are
    // written, here and at the end, without looking ahead.
    if (pass.timestamp_set && pass.timestamp_begin) {
      reset_query(commands_, *pass.timestamp_set, *pass.timestamp_begin);
      write_timestamp(commands_, *pass.timestamp_set, *pass.timestamp_begin);
    }
  }

  void end_compute_pass() {
    if (compute_pass_ != nullptr && compute_pass_->timestamp_set && compute_pass_->timestamp_end) {
      reset_query(commands_, *compute_pass_->timestamp_set, *compute_pass_->timestamp_end);
      write_timestamp(commands_, *compute_pass_->timestamp_set, *compute_pass_->timestamp_end);
    }
    compute_pass_ = nullptr;
    end_pass();
  }

  // Bindings do not outlive a pass in the layer.
  void end_pass() {
    // A group set in one pass is thus never bound in the next, and push constants are dropped
    // until a pipeline is set again. The barrier is recorded even for a pass that drew nothing.
    groups_ = {};
    dirty_ = 0;
    layout_ = nullptr;
    record_full_barrier(commands_);
  }

  // ---- Bindings ----

  VkPipelineLayout pipeline_layout() const { return static_cast<VkPipelineLayoutObject&>(*layout_->raw).layout; }

  void use_layout(const PipelineLayoutState* layout) {
    // Another layout may disturb the sets bound so far: bind them again at the next draw.
    if (layout != layout_) {
      for (std::uint32_t i = 0; i < MAX_RECORDED_GROUPS; ++i) {
        if (groups_[i].group != nullptr) dirty_ |= 1U << i;
      }
    }
    // Set even when equal. The comparison above goes by object, so two layouts with the same
    // contents still count as different and cause a harmless second binding.
    layout_ = layout;
  }

  std::uint32_t layout_group_count() const {
    return static_cast<std::uint32_t>(std::min<std::size_t>(layout_->bind_group_layouts.size(), MAX_RECORDED_GROUPS));
  }

  void flush_groups(VkPipelineBindPoint point) {
    // With no layout the groups stay marked and wait for a pipeline, which is what lets a group be
    // set before it.
    if (dirty_ == 0 || layout_ == nullptr) return;
    const auto count = layout_group_count();
    for (std::uint32_t i = 0; i < count; ++i) {
      // Bits at or above the group count of the layout stay set. With groups 0 and 2 waiting and a
      // layout of two groups, the mask goes from 101 to 100, and group 2 is bound once a pipeline
      // with three groups is used.
      if ((dirty_ & (1U << i)) == 0 || groups_[i].group == nullptr) continue;
      const auto& bound = groups_[i];
      // Vulkan takes the dynamic offsets from the list's words directly, without a copy. The bit
      // is cleared afterwards, so the next draw does not bind an unchanged group again.
      vkCmdBindDescriptorSets(commands_, point, pipeline_layout(), i, 1, &bound.set, bound.offset_count,
                              bound.offset_count == 0 ? nullptr : list_.words.data() + bound.first_offset);
      dirty_ &= ~(1U << i);
    }
  }

  void prepare_dispatch() {
    if (layout_ != nullptr) {
      const auto count = layout_group_count();
      for (std::uint32_t i = 0; i < count; ++i) {
        // Done for groups that are not marked as well: another dispatch in between may have moved
        // the same image to a different layout, and a group that is still bound would then be read
        // in the wrong one.
        if (groups_[i].group != nullptr) transition_group_views(device_, commands_, *groups_[i].group);
      }
    }
    flush_groups(VK_PIPELINE_BIND_POINT_COMPUTE);
  }

  // ---- Copies and queries ----

  void copy_buffer_texture(const TexelCopyRecord& copy, bool to_texture) {
    const auto region = buffer_image_region(copy);
    const auto layout = to_texture ? VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Recorded for an empty copy too; what an empty extent skips is the Vulkan copy itself.
    // `layout` is used for both the move and the copy, so they always match.
    transition_copied(device_, commands_, *copy.texture, copy.mip_level, copy.origin.z, copy.size.depth_or_array_layers,
                      layout);
    const auto empty = copy.size.width == 0 || copy.size.height == 0 || copy.size.depth_or_array_layers == 0;
    if (!empty) {
      auto& texture = vk_texture_of(*copy.texture);
      if (to_texture) {
        vkCmdCopyBufferToImage(commands_, vk_buffer_of(copy.buffer.get()), texture.image, layout, 1, &region);
      } else {
        vkCmdCopyImageToBuffer(commands_, texture.image, layout, vk_buffer_of(copy.buffer.get()), 1, &region);
      }
    }
    record_full_barrier(commands_);
  }

  void copy_texture_texture(const TexelCopyRecord& copy) {
    const auto& from = copy.texture->descriptor;
    const auto& to = copy.destination->descriptor;
    const auto layers = copy.size.depth_or_array_layers;
    // Source and destination are moved separately, as their mips, origins and dimensions can
    // differ.
    transition_copied(device_, commands_, *copy.texture, copy.mip_level, copy.origin.z, layers,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    transition_copied(device_, commands_, *copy.destination, copy.destination_mip_level, copy.destination_origin.z,
                      layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    if (copy.size.width != 0 && copy.size.height != 0 && layers != 0) {
      const bool from_volume = from.dimension == TextureDimension::D3;
      const bool to_volume = to.dimension == TextureDimension::D3;
      VkImageCopy region{};
      region.srcSubresource = {aspects_of(from.format, copy.aspect), copy.mip_level, from_volume ? 0 : copy.origin.z,
                               from_volume ? 1 : layers};
      region.srcOffset = {static_cast<std::int32_t>(copy.origin.x), static_cast<std::int32_t>(copy.origin.y),
                          static_cast<std::int32_t>(from_volume ? copy.origin.z : 0)};
      region.dstSubresource = {aspects_of(to.format, copy.destination_aspect), copy.destination_mip_level,
                               to_volume ? 0 : copy.destination_origin.z, to_volume ? 1 : layers};
      region.dstOffset = {static_cast<std::int32_t>(copy.destination_origin.x),
                          static_cast<std::int32_t>(copy.destination_origin.y),
                          static_cast<std::int32_t>(to_volume ? copy.destination_origin.z : 0)};
      // The depth counts when either side is 3D. Copying 4 layers of an array into a volume uses
      // layerCount 4 at the source, layerCount 1 at the destination and an extent of depth 4;
      // between two arrays the depth is 1 and the layer counts carry the 4.
      region.extent = {copy.size.width, copy.size.height, from_volume || to_volume ? layers : 1};
      vkCmdCopyImage(commands_, vk_texture_of(*copy.texture).image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     vk_texture_of(*copy.destination).image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    record_full_barrier(commands_);
  }

  void resolve_queries(const Command& command) {
    const auto& args = command.resolve;
    // The layer checked that the destination holds every value. No waiting for availability: a
    // query never written would otherwise stall the queue for good; its value is left as it was.
    const auto stride = query_result_size(args.set->descriptor);
    // Vulkan does not allow a query count of 0. Results are copied as 64-bit numbers, with
    // `stride` bytes from one query to the next, starting at query `command.x`.
    if (args.query_count > 0) {
      vkCmdCopyQueryPoolResults(commands_, vk_pool_of(*args.set), command.x, args.query_count,
                                vk_buffer_of(args.destination), args.destination_offset, stride,
                                VK_QUERY_RESULT_64_BIT);
    }
    record_full_barrier(commands_);
  }

  VulkanDevice& device_;
  VkCommandBuffer commands_;
  const CommandList& list_;
  std::array<Bound, MAX_RECORDED_GROUPS> groups_{};
  // Bit i is set while group i waits to be bound. Set by SetBindGroup and by a change of layout,
  // cleared when the group is bound or the pass ends.
  std::uint32_t dirty_ = 0;
  const PipelineLayoutState* layout_ = nullptr;
  bool in_render_pass_ = false;
  // Points at the record of the open render pass, or is null outside one; end_render_pass needs it
  // because its op is handled without a record.
  const RenderPassRecord* pass_timestamps_ = nullptr;
  const ComputePassRecord* compute_pass_ = nullptr;
  const QuerySetState* occlusion_ = nullptr;
  std::uint32_t occlusion_index_ = 0;
  // The end op names no query here, so the set and index of the last begin are kept. One
  // statistics query can be open at a time.
  const QuerySetState* statistics_ = nullptr;
  std::uint32_t statistics_index_ = 0;
};

}  // namespace

// Expects `commands` to be in the recording state and leaves beginning, ending and submitting to
// the caller. The objects named in the list must stay alive until the GPU has finished, as Vulkan
// keeps no references to them.
void record_commands(VulkanDevice& device, VkCommandBuffer commands, const CommandList& list) {
  Recorder(device, commands, list).run();
}

}  // namespace platform::gpu::detail::vk
