// The text form of recorded commands, one line per command: objects by label, ranges as
// "start..end". Tests compare these lines, so the forms stay fixed.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core.hpp"

namespace platform::gpu {

namespace detail {

namespace {

// Turns a command list into text by walking its commands in order and handing each to one switch
// on its op. The op decides which union member of the command is read and whether its x is a value
// to print or an index into one of the list's side tables, such as the render pass records or
// texel copies. Small helpers render the repeated pieces (labels, load and store operations, texel
// positions, sizes), so the same piece reads alike in different commands. Nothing here checks a
// command: indices and object pointers are followed as recorded.
std::string text_label(const std::string& label) { return label.empty() ? std::string("(unlabelled)") : "'" + label + "'"; }

// Declared ahead of its body so that the Color specialization can stand before text_ops, the first
// code to instantiate it. A specialization declared after that use would be ill-formed.
template <class V>
std::string text_load(const LoadOp<V>& load);
// Color is a struct of channels, so they are printed one by one. The general form below passes the
// value straight to fmt, which suits the float of depth and the integer of stencil.
template <>
std::string text_load(const LoadOp<Color>& load) {
  if (load.kind == LoadOpKind::Load) return "load";
  return fmt::format("clear({}, {}, {}, {})", load.value.r, load.value.g, load.value.b, load.value.a);
}
// A stencil clear to 0 gives "clear(0)". The value is left out for a load, where it has no effect.
template <class V>
std::string text_load(const LoadOp<V>& load) {
  if (load.kind == LoadOpKind::Load) return "load";
  return fmt::format("clear({})", load.value);
}

template <class V>
std::string text_ops(const Operations<V>& ops) {
  // Load comes first, then store, as in "load store" or "clear(0) discard". Any store op other
  // than Store reads as "discard".
  return fmt::format("{} {}", text_load(ops.load), ops.store == StoreOp::Store ? "store" : "discard");
}

// The result carries its own leading space and is empty without a query set, so callers append it
// unconditionally. With a set 'q', begin 0 and no end it gives " timestamps 'q' begin 0 end none".
std::string text_timestamps(const std::shared_ptr<QuerySetState>& set, std::optional<std::uint32_t> begin,
                            std::optional<std::uint32_t> end) {
  if (set == nullptr) return {};
  return fmt::format(" timestamps {} begin {} end {}", text_label(set->label),
                     begin ? std::to_string(*begin) : std::string("none"), end ? std::to_string(*end) : std::string("none"));
}

std::string text_render_pass(const RenderPassRecord& pass) {
  std::string line = "begin_render_pass " + text_label(pass.label);
  for (std::size_t i = 0; i < pass.color_attachments.size(); ++i) {
    const auto& attachment = pass.color_attachments[i];
    // Empty slots are skipped but still counted: with slot 0 empty and slot 1 filled, the line
    // shows only color[1], so the number stays the attachment's slot.
    if (!attachment) continue;
    line += fmt::format(" color[{}] {} {}", i, text_label(attachment->view->label), text_ops(attachment->ops));
    if (attachment->resolve_target) line += " resolve " + text_label(attachment->resolve_target->label);
  }
  if (pass.depth_stencil) {
    const auto& ds = *pass.depth_stencil;
    line += " depth_stencil " + text_label(ds.view->label);
    // The view's format decides whether an aspect is mentioned at all, and absent operations then
    // mean it is read-only. A depth-only format therefore prints no stencil part, even if stencil
    // operations were recorded.
    if (has_depth_aspect(ds.view->format)) line += " depth " + (ds.depth_ops ? text_ops(*ds.depth_ops) : "read-only");
    if (has_stencil_aspect(ds.view->format)) {
      line += " stencil " + (ds.stencil_ops ? text_ops(*ds.stencil_ops) : "read-only");
    }
  }
  line += text_timestamps(pass.timestamp_set, pass.timestamp_begin, pass.timestamp_end);
  if (pass.occlusion_set) line += " occlusion " + text_label(pass.occlusion_set->label);
  return line;
}

std::string text_stages(ShaderStages stages) {
  std::string text;
  // std::pair deduces const char* for the names, which gives all three pairs one type, as the
  // braced list requires. The list's order fixes the output order: COMPUTE combined with VERTEX
  // reads "VERTEX|COMPUTE" however the mask was built.
  for (const auto& [bit, name] : {std::pair{ShaderStages::VERTEX, "VERTEX"}, std::pair{ShaderStages::FRAGMENT, "FRAGMENT"},
                                  std::pair{ShaderStages::COMPUTE, "COMPUTE"}}) {
    if (!contains(stages, bit)) continue;
    if (!text.empty()) text += '|';
    text += name;
  }
  // Also the answer for a mask holding none of the three stages listed above.
  return text.empty() ? std::string("NONE") : text;
}

std::string text_texel(const std::string& label, std::uint32_t mip, Origin3d origin) {
  return fmt::format("{} mip {} origin ({}, {}, {})", text_label(label), mip, origin.x, origin.y, origin.z);
}

// Unset strides are left out rather than shown as 0, so a line tells an unset stride from a given
// one. Offset 256 with only bytes_per_row 512 gives "'b' offset 256 bytes_per_row 512".
std::string text_layout(const std::string& label, const TexelCopyBufferLayout& layout) {
  auto text = fmt::format("{} offset {}", text_label(label), layout.offset);
  if (layout.bytes_per_row) text += fmt::format(" bytes_per_row {}", *layout.bytes_per_row);
  if (layout.rows_per_image) text += fmt::format(" rows_per_image {}", *layout.rows_per_image);
  return text;
}

std::string text_size(Extent3d size) {
  return fmt::format("size {}x{}x{}", size.width, size.height, size.depth_or_array_layers);
}

// Only the union member that belongs to the op may be read, so a case must match the fields the
// recorder filled for it; the comments on Op name them. The switch has no default, which lets
// compilers warn when a new op has no case here.
std::string text_command(const CommandList& list, const Command& c) {
  switch (c.op) {
    case Op::BeginRenderPass: return text_render_pass(list.render_passes[c.x]);
    case Op::EndRenderPass: return "end_render_pass";
    case Op::BeginComputePass: {
      const auto& pass = list.compute_passes[c.x];
      return "begin_compute_pass " + text_label(pass.label) +
             text_timestamps(pass.timestamp_set, pass.timestamp_begin, pass.timestamp_end);
    }
    case Op::EndComputePass: return "end_compute_pass";
    case Op::SetRenderPipeline: return "set_pipeline " + text_label(c.render_pipeline->label);
    case Op::SetComputePipeline: return "set_pipeline " + text_label(c.compute_pipeline->label);
    case Op::SetBindGroup: {
      auto line = fmt::format("set_bind_group {} {}", c.x, text_label(c.bind_group.group->label));
      // Dynamic offsets live in the list's shared words array, and the command keeps only their
      // start and count. Two offsets 256 and 512 add " offsets [256, 512]"; with none, the
      // brackets are left out.
      if (c.bind_group.offset_count != 0) {
        const auto* first = list.words.data() + c.bind_group.first_offset;
        line += fmt::format(" offsets [{}]", fmt::join(first, first + c.bind_group.offset_count, ", "));
      }
      return line;
    }
    // Ranges are half-open, the end being offset plus size: offset 64 and size 128 print as
    // "64..192".
    case Op::SetVertexBuffer:
      return fmt::format("set_vertex_buffer {} {} {}..{}", c.x, text_label(c.buffer.buffer->label), c.buffer.offset,
                         c.buffer.offset + c.buffer.size);
    case Op::SetIndexBuffer:
      return fmt::format("set_index_buffer {} {} {}..{}", text_label(c.buffer.buffer->label),
                         c.x == static_cast<std::uint32_t>(IndexFormat::Uint16) ? "uint16" : "uint32", c.buffer.offset,
                         c.buffer.offset + c.buffer.size);
    case Op::SetViewport:
      return fmt::format("set_viewport {} {} {} {} depth {}..{}", c.viewport.x, c.viewport.y, c.viewport.width,
                         c.viewport.height, c.viewport.min_depth, c.viewport.max_depth);
    case Op::SetScissorRect:
      return fmt::format("set_scissor_rect {} {} {} {}", c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    case Op::SetStencilReference: return fmt::format("set_stencil_reference {}", c.x);
    // The range is in bytes: offset 16 and size 64 give "16..80". The constants themselves are not
    // printed, so two commands that differ only in their data read the same.
    case Op::SetPushConstants:
      return fmt::format("set_push_constants {} {}..{}", text_stages(c.push_constants.stages), c.push_constants.offset,
                         std::uint64_t{c.push_constants.offset} + c.push_constants.size);
    // The first index is widened to 64 bits before the count is added, because a 32-bit sum could
    // wrap: first 4294967295 with count 2 ends at 4294967297, not at 1.
    case Op::Draw:
      return fmt::format("draw vertices {}..{} instances {}..{}", c.draw.first_vertex,
                         std::uint64_t{c.draw.first_vertex} + c.draw.vertex_count, c.draw.first_instance,
                         std::uint64_t{c.draw.first_instance} + c.draw.instance_count);
    // base_vertex is signed and printed apart; it is not added into the index range.
    case Op::DrawIndexed:
      return fmt::format("draw_indexed indices {}..{} base_vertex {} instances {}..{}", c.draw_indexed.first_index,
                         std::uint64_t{c.draw_indexed.first_index} + c.draw_indexed.index_count,
                         c.draw_indexed.base_vertex, c.draw_indexed.first_instance,
                         std::uint64_t{c.draw_indexed.first_instance} + c.draw_indexed.instance_count);
    case Op::DrawIndirect:
      return fmt::format("draw_indirect {} {}", text_label(c.indirect.buffer->label), c.indirect.offset);
    case Op::DrawIndexedIndirect:
      return fmt::format("draw_indexed_indirect {} {}", text_label(c.indirect.buffer->label), c.indirect.offset);
    case Op::MultiDrawIndirect:
      return fmt::format("multi_draw_indirect {} {} count {}", text_label(c.indirect.buffer->label), c.indirect.offset,
                         c.x);
    case Op::MultiDrawIndexedIndirect:
      return fmt::format("multi_draw_indexed_indirect {} {} count {}", text_label(c.indirect.buffer->label),
                         c.indirect.offset, c.x);
    // Both ops fill the same argument record and differ only in the printed name. The number after
    // "max" is x, the upper bound on the draws, while the real count is read from the count
    // buffer.
    case Op::MultiDrawIndirectCount:
    case Op::MultiDrawIndexedIndirectCount:
      return fmt::format("{} {} {} count {} {} max {}",
                         c.op == Op::MultiDrawIndirectCount ? "multi_draw_indirect_count"
                                                            : "multi_draw_indexed_indirect_count",
                         text_label(c.indirect_count.buffer->label), c.indirect_count.offset,
                         text_label(c.indirect_count.count_buffer->label), c.indirect_count.count_offset, c.x);
    // The command holds just the query index; the query set is named once, on the
    // begin_render_pass line.
    case Op::BeginOcclusionQuery: return fmt::format("begin_occlusion_query {}", c.x);
    case Op::EndOcclusionQuery: return "end_occlusion_query";
    case Op::WriteTimestamp: return fmt::format("write_timestamp {} {}", text_label(c.query_set->label), c.x);
    case Op::BeginPipelineStatistics:
      return fmt::format("begin_pipeline_statistics_query {} {}", text_label(c.query_set->label), c.x);
    case Op::EndPipelineStatistics: return "end_pipeline_statistics_query";
    case Op::Dispatch: return fmt::format("dispatch {} {} {}", c.dispatch.x, c.dispatch.y, c.dispatch.z);
    case Op::DispatchIndirect:
      return fmt::format("dispatch_indirect {} {}", text_label(c.indirect.buffer->label), c.indirect.offset);
    // The byte count comes from the command's own size field, since the copy_buffer record has
    // only the two buffers and their offsets.
    case Op::CopyBufferToBuffer:
      return fmt::format("copy_buffer_to_buffer {} {} -> {} {} size {}", text_label(c.copy_buffer.source->label),
                         c.copy_buffer.source_offset, text_label(c.copy_buffer.destination->label),
                         c.copy_buffer.destination_offset, c.size);
    // One record type serves all three texel copies. Here buffer and layout describe the source
    // and texture the destination; the next case reads the same fields the other way round. The
    // aspect is not part of the text.
    case Op::CopyBufferToTexture: {
      const auto& copy = list.texel_copies[c.x];
      return fmt::format("copy_buffer_to_texture {} -> {} {}", text_layout(copy.buffer->label, copy.layout),
                         text_texel(copy.texture->label, copy.mip_level, copy.origin), text_size(copy.size));
    }
    case Op::CopyTextureToBuffer: {
      const auto& copy = list.texel_copies[c.x];
      return fmt::format("copy_texture_to_buffer {} -> {} {}", text_texel(copy.texture->label, copy.mip_level, copy.origin),
                         text_layout(copy.buffer->label, copy.layout), text_size(copy.size));
    }
    // Between textures, the texture fields are the source and the destination fields are the
    // target; buffer is not touched.
    case Op::CopyTextureToTexture: {
      const auto& copy = list.texel_copies[c.x];
      return fmt::format("copy_texture_to_texture {} -> {} {}",
                         text_texel(copy.texture->label, copy.mip_level, copy.origin),
                         text_texel(copy.destination->label, copy.destination_mip_level, copy.destination_origin),
                         text_size(copy.size));
    }
    case Op::ClearBuffer:
      return fmt::format("clear_buffer {} {}..{}", text_label(c.buffer.buffer->label), c.buffer.offset,
                         c.buffer.offset + c.buffer.size);
    // x is the first query, so x 2 with a count of 3 prints "2..5".
    case Op::ResolveQuerySet:
      return fmt::format("resolve_query_set {} {}..{} -> {} {}", text_label(c.resolve.set->label), c.x,
                         std::uint64_t{c.x} + c.resolve.query_count, text_label(c.resolve.destination->label),
                         c.resolve.destination_offset);
    case Op::PushDebugGroup: return "push_debug_group " + text_label(list.debug_labels[c.x]);
    case Op::PopDebugGroup: return "pop_debug_group";
  }
  // Reached only by an op value outside the enumerators, since each of them returns above.
  return "unknown";
}

}  // namespace

// Line i describes command i, because no command is skipped or merged.
std::vector<std::string> describe_commands(const CommandList& list) {
  std::vector<std::string> lines;
  lines.reserve(list.commands.size());
  for (const auto& command : list.commands) lines.push_back(text_command(list, command));
  return lines;
}

}  // namespace detail

std::vector<std::string> CommandBuffer::describe() const {
  // A handle without state gives no lines, the same answer as a list without commands.
  if (state_ == nullptr) return {};
  return detail::describe_commands(state_->list);
}

}  // namespace platform::gpu
