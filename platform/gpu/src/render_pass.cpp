// Render passes: the hot path of recording. A draw costs a few compares and one push_back: what
// a draw needs of the bound state (bind groups that fit the pipeline, vertex buffers bound, how
// many vertices and instances they hold) is worked out again only after a set-call changed it,
// and objects are kept alive only when a set-call names a different object than the slot holds.

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "pass_scope.hpp"

namespace platform::gpu {

namespace detail {

// Holds the state of one open render pass, from open_render_pass until end() resets it. The
// attachment facts are copied once from the pass record and do not change afterwards, so
// set_pipeline can compare against them without going back to the record. The bound objects are
// raw pointers: the set-calls push the matching shared pointer into the command list's keep_alive,
// and comparing raw pointers tells them when that push can be skipped.
struct RenderPassScope : PassScope {
  // What the attachments ask of pipelines.
  std::vector<std::optional<TextureFormat>> color_formats;
  // Empty when the pass has no depth-stencil attachment. set_pipeline compares it as an optional,
  // so a pipeline with depth-stencil state is refused in such a pass, and one without it is
  // refused when a format is present.
  std::optional<TextureFormat> depth_format;
  // True when the attachment's format has the aspect but the record gives no operations for it.
  // Pipelines that write that aspect are then refused in set_pipeline.
  bool depth_read_only = false;
  bool stencil_read_only = false;
  std::uint32_t sample_count = 1;
  Extent3d extent;
  // Null when the pass was begun without an occlusion query set; begin_occlusion_query then fails.
  QuerySetState* occlusion_set = nullptr;
  // Occlusion queries do not nest: begin refuses while this is true, and so does end() when it
  // closes the pass.
  bool occlusion_open = false;

  // Bound state.
  RenderPipelineState* pipeline = nullptr;
  // One bound vertex range. The size is the length of the range, not of the whole buffer, because
  // the draw limits are derived from what lies inside the range.
  struct VertexSlot {
    BufferState* buffer = nullptr;
    std::uint64_t size = 0;
  };
  std::vector<VertexSlot> vertex;  // max_vertex_buffers slots
  BufferState* index_buffer = nullptr;
  std::uint64_t index_count_limit = 0;  // indices the bound index range holds
  // The buffer most recently used for a draw count. It has its own slot beside last_indirect, so
  // draws that use one argument buffer and one count buffer in turn do not push both into
  // keep_alive each time.
  BufferState* last_count = nullptr;

  // What draws need beyond the bind groups, worked out again when `dirty`.
  std::uint64_t vertex_limit = 0;  // vertices every per-vertex buffer holds
  // The counterpart for buffers stepped per instance. Both limits hold the largest 64-bit value
  // when no bound buffer restricts them.
  std::uint64_t instance_limit = 0;
  // The slot that set the limit, kept for the error text. It has a meaning only once a buffer has
  // lowered the limit below its starting value.
  std::uint32_t vertex_limit_slot = 0;
  std::uint32_t instance_limit_slot = 0;
};

// Deleting needs the complete type, which is defined above. Code that sees just a declaration of
// RenderPassScope can still own one through this deleter.
void PassScopeDeleter::operator()(RenderPassScope* scope) const noexcept { delete scope; }

// Builds the scope for a record that must already stand in list.render_passes at record_index;
// nothing about the record is checked here. The reference to it stays good throughout, since the
// list that grows in begin_pass is the one of commands.
void open_render_pass(EncoderState& encoder, std::uint32_t record_index) {
  const auto& record = encoder.list.render_passes[record_index];
  auto scope = std::unique_ptr<RenderPassScope, PassScopeDeleter>(new RenderPassScope);
  for (const auto& attachment : record.color_attachments) {
    // A gap in the attachments is kept as an empty entry, so that position i here is still colour
    // target i of a pipeline.
    scope->color_formats.push_back(attachment ? std::optional(attachment->view->format) : std::nullopt);
  }
  if (record.depth_stencil) {
    const auto format = record.depth_stencil->view->format;
    scope->depth_format = format;
    // The aspect test keeps a missing aspect from counting as read-only. A format with depth but
    // no stencil has no stencil operations either, yet stencil_read_only stays false for it.
    scope->depth_read_only = has_depth_aspect(format) && !record.depth_stencil->depth_ops;
    scope->stencil_read_only = has_stencil_aspect(format) && !record.depth_stencil->stencil_ops;
  }
  scope->sample_count = record.sample_count;
  scope->extent = record.extent;
  scope->occlusion_set = record.occlusion_set.get();
  // The slots are made once, at the device limit, and start unbound. set_vertex_buffer therefore
  // uses the size of this vector as its limit.
  scope->vertex.assign(encoder.device->limits.max_vertex_buffers, {});
  begin_pass(*scope, encoder, "RenderPass", "RenderPipeline", record.label, Op::BeginRenderPass, record_index);
  // Handing over ownership does not move the scope itself. From here on render_scope finds the
  // pass through the encoder.
  encoder.render_pass = std::move(scope);
}

// Fills the part of the scope that does not depend on the kind of pass and records the opening
// command. The groups get one null entry per allowed bind group, which is why an index that
// bind_group_problem accepts can be used on them directly. The command carries the place of the
// pass record in x.
void begin_pass(PassScope& scope, EncoderState& encoder, const char* kind, const char* pipeline_kind,
                const std::string& label, Op op, std::uint32_t record_index) {
  scope.encoder = &encoder;
  scope.device = encoder.device.get();
  scope.name = describe_object(kind, label);
  scope.pipeline_kind = pipeline_kind;
  scope.groups.assign(encoder.device->limits.max_bind_groups, nullptr);
  Command command{};
  command.op = op;
  command.x = record_index;
  encoder.list.commands.push_back(command);
}

// Raises a problem on the encoder as call name, pass name and problem, in that order. Callers
// return right after it, so the failing call records no command.
void pass_fail(PassScope& scope, const char* call, const std::string& problem) {
  fail_encoder(*scope.encoder, fmt::format("{}: {}: {}", call, scope.name, problem));
}

// Reports the missing feature itself, so a caller has only to return on false. That lets the draw
// calls chain it with their other checks by ||.
bool pass_feature(PassScope& scope, const char* call, FeaturesNative feature, const char* name) {
  if (contains(scope.device->features.native, feature)) return true;
  pass_fail(scope, call, fmt::format("it needs the feature {}", name));
  return false;
}

// Returns the first reason why the buffer cannot be used in this pass, or an empty string. The
// null test has to come first because the later ones read the state. The name is built by a lambda
// so that a usable buffer costs no string formatting.
std::string pass_buffer_problem(const PassScope& scope, const Buffer& buffer, BufferUsages usage,
                                const char* usage_name) {
  const auto* state = buffer.state();
  if (state == nullptr) return "the buffer is null";
  const auto name = [&] { return describe_object("Buffer", state->label); };
  if (!state->valid()) return fmt::format("{} is invalid", name());
  if (state->device.get() != scope.device) return fmt::format("{} belongs to another device", name());
  if (state->destroyed) return fmt::format("{} is destroyed", name());
  if (!contains(state->descriptor.usage, usage)) return fmt::format("{} lacks the usage {}", name(), usage_name);
  return {};
}

// Keeps a buffer alive unless it is the one `last` already names, and updates `last` in the
// caller. Just one buffer is remembered: using A, B, A pushes A twice, which costs an entry but
// does no harm to lifetimes. Callers check the buffer first, so it is not null here.
void pass_use_buffer(PassScope& scope, const Buffer& buffer, BufferState*& last) {
  if (last == buffer.state()) return;
  last = buffer.state();
  scope.encoder->list.keep_alive.push_back(buffer.shared_state());
  scope.encoder->list.used_buffers.push_back(buffer.state());
}

// Checks the bound groups against the pipeline's layout and stores the first obstacle in readiness
// and readiness_slot, where later draws find it without repeating the walk. Groups bound at
// indices beyond the layout are not looked at, so leftovers from an earlier pipeline do not block
// a draw.
bool pass_refresh_groups(PassScope& scope) {
  using R = PassScope::Readiness;
  if (scope.layout == nullptr) {
    scope.readiness = R::NoPipeline;
    return false;
  }
  const auto& layouts = scope.layout->bind_group_layouts;
  for (std::uint32_t i = 0; i < layouts.size(); ++i) {
    // A layout index beyond the group slots is treated as a missing group instead of being read
    // out of range.
    const auto* group = i < scope.groups.size() ? scope.groups[i] : nullptr;
    if (group == nullptr || !bind_group_fits(*group, *layouts[i])) {
      scope.readiness = group == nullptr ? R::GroupMissing : R::GroupMismatch;
      scope.readiness_slot = i;
      return false;
    }
  }
  scope.readiness = R::Ready;
  return true;
}

// Turns the stored readiness into text, and gives an empty string for Ready. It trusts that the
// state has not changed since the refresh: GroupMismatch reads the group in readiness_slot without
// a null test, because the refresh reports a mismatch just for a slot that holds a group. Binding
// a different group sets `dirty`, which forces a new refresh before the next draw reads this.
std::string pass_readiness_problem(const PassScope& scope) {
  using R = PassScope::Readiness;
  switch (scope.readiness) {
    case R::Ready: break;
    case R::NoPipeline: return "no pipeline is set";
    case R::GroupMissing:
      return fmt::format("the pipeline {} needs a bind group at index {} and none is set",
                         describe_object(scope.pipeline_kind, scope.pipeline_object->label), scope.readiness_slot);
    case R::GroupMismatch:
      return fmt::format("the bind group {} at index {} was made against the wrong layout for the pipeline {}",
                         describe_object("BindGroup", scope.groups[scope.readiness_slot]->label),
                         scope.readiness_slot, describe_object(scope.pipeline_kind, scope.pipeline_object->label));
    case R::VertexMissing:
      return fmt::format("the pipeline {} reads vertex buffer slot {} and none is set",
                         describe_object(scope.pipeline_kind, scope.pipeline_object->label), scope.readiness_slot);
  }
  return {};
}

// Checks the group, binds it and records the command. A failed check leaves the earlier binding in
// place.
void pass_set_bind_group(PassScope& scope, std::uint32_t index, const BindGroup& group,
                         std::span<const std::uint32_t> dynamic_offsets) {
  if (auto problem = bind_group_problem(*scope.device, index, group, dynamic_offsets); !problem.empty()) {
    pass_fail(scope, "set_bind_group", problem);
    return;
  }
  auto& list = scope.encoder->list;
  // The index is within the groups because bind_group_problem tested it against the limit they
  // were sized by. Binding the same group again changes neither its layout nor its lifetime, so
  // both the keep-alive work and the refresh are skipped.
  if (scope.groups[index] != group.state()) {
    scope.groups[index] = group.state();
    use_bind_group(list, group.shared_state());
    scope.dirty = true;
  }
  // The command is recorded even for an unchanged group, since the dynamic offsets may differ from
  // those of the last call.
  Command command{};
  command.op = Op::SetBindGroup;
  command.x = index;
  // The offsets are copied into the list's word storage, and the command holds the index of the
  // first word and the count. Without offsets both are 0, and the count tells that there is
  // nothing to read.
  command.bind_group = {group.state(), dynamic_offsets.empty() ? 0 : append_words(list, dynamic_offsets),
                        static_cast<std::uint32_t>(dynamic_offsets.size())};
  pass_push(scope, command);
}

void pass_set_push_constants(PassScope& scope, ShaderStages stages, std::uint32_t offset,
                             std::span<const std::uint8_t> data) {
  std::string problem;
  // The ranges that are legal come from the pipeline's layout, so a pipeline has to be set before
  // push constants.
  if (scope.layout == nullptr) {
    problem = "no pipeline is set";
  } else {
    problem = push_constants_problem(*scope.layout, stages, offset, data.size());
  }
  if (!problem.empty()) {
    pass_fail(scope, "set_push_constants", problem);
    return;
  }
  auto& list = scope.encoder->list;
  Command command{};
  command.op = Op::SetPushConstants;
  // The bytes are copied, so the caller's data need not outlive the call. The size stored is in
  // bytes although the storage is in words.
  command.push_constants = {stages, offset, append_words(list, data), static_cast<std::uint32_t>(data.size())};
  pass_push(scope, command);
}

void pass_write_timestamp(PassScope& scope, const QuerySet& set, std::uint32_t index) {
  constexpr const char* call = "write_timestamp";
  if (!pass_feature(scope, call, FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES, "TIMESTAMP_QUERY_INSIDE_PASSES")) {
    return;
  }
  if (auto problem = query_problem(*scope.device, set, QueryKind::Timestamp, index); !problem.empty()) {
    pass_fail(scope, call, problem);
    return;
  }
  // Unlike buffers, query sets are pushed on each successful call, with no test for a repeat.
  scope.encoder->list.keep_alive.push_back(set.shared_state());
  Command command{};
  command.op = Op::WriteTimestamp;
  command.x = index;
  command.query_set = set.state();
  pass_push(scope, command);
}

void pass_begin_pipeline_statistics_query(PassScope& scope, const QuerySet& set, std::uint32_t index) {
  constexpr const char* call = "begin_pipeline_statistics_query";
  if (!pass_feature(scope, call, FeaturesNative::PIPELINE_STATISTICS_QUERY, "PIPELINE_STATISTICS_QUERY")) return;
  auto problem = query_problem(*scope.device, set, QueryKind::PipelineStatistics, index);
  // One statistics query may be open at a time in a pass. The flag is looked at after the query
  // itself has been found usable, so a bad set or index is the problem that gets named.
  if (problem.empty() && scope.statistics_open) problem = "a pipeline statistics query is already open";
  if (!problem.empty()) {
    pass_fail(scope, call, problem);
    return;
  }
  scope.statistics_open = true;
  scope.encoder->list.keep_alive.push_back(set.shared_state());
  Command command{};
  command.op = Op::BeginPipelineStatistics;
  command.x = index;
  command.query_set = set.state();
  pass_push(scope, command);
}

void pass_end_pipeline_statistics_query(PassScope& scope) {
  // An end without a begin is an error, so the begin and end commands in the list stay paired.
  // end() covers the opposite case, a query left open.
  if (!scope.statistics_open) {
    pass_fail(scope, "end_pipeline_statistics_query", "no pipeline statistics query is open");
    return;
  }
  scope.statistics_open = false;
  Command command{};
  command.op = Op::EndPipelineStatistics;
  pass_push(scope, command);
}

// Returns the first reason why the group cannot be bound at the index with these offsets, or an
// empty string. Whether it fits the pipeline is not asked here, because the pipeline may still
// change before the draw; pass_refresh_groups settles that.
std::string bind_group_problem(const DeviceState& device, std::uint32_t index, const BindGroup& group,
                               std::span<const std::uint32_t> dynamic_offsets) {
  if (index >= device.limits.max_bind_groups) {
    return fmt::format("the index {} exceeds the limit max_bind_groups ({})", index, device.limits.max_bind_groups);
  }
  const auto* state = group.state();
  if (state == nullptr) return "the bind group is null";
  const auto name = [&] { return describe_object("BindGroup", state->label); };
  if (!state->valid()) return fmt::format("{} is invalid", name());
  if (state->device.get() != &device) return fmt::format("{} belongs to another device", name());
  if (dynamic_offsets.size() != state->layout->dynamic_offset_count) {
    return fmt::format("{} takes {} dynamic offsets, not {}", name(), state->layout->dynamic_offset_count,
                       dynamic_offsets.size());
  }
  // Offset i belongs to dynamic binding i. Both sizes bound the loop, so neither list is read past
  // its end.
  for (std::size_t i = 0; i < dynamic_offsets.size() && i < state->dynamic_bindings.size(); ++i) {
    const auto& binding = state->dynamic_bindings[i];
    const auto offset = dynamic_offsets[i];
    const auto alignment = binding.storage ? device.limits.min_storage_buffer_offset_alignment
                                           : device.limits.min_uniform_buffer_offset_alignment;
    // The zero test guards the remainder against a division by zero.
    if (alignment != 0 && offset % alignment != 0) {
      return fmt::format("the dynamic offset {} ({}) is not a multiple of {}", i, offset, alignment);
    }
    // The dynamic offset is added to the offset the binding was made with. For a binding of 64
    // bytes at 256 in a buffer of 1024, the offset 512 ends at 832 and passes, while 768 ends at
    // 1088 and is refused.
    if (binding.offset + offset + binding.size > binding.buffer_size) {
      return fmt::format("the dynamic offset {} ({}) moves the binding of {} bytes at {} past the end of its buffer "
                         "of {} bytes",
                         i, offset, binding.size, binding.offset, binding.buffer_size);
    }
  }
  return {};
}

// The pointer comparison settles the usual case cheaply. Otherwise equal entries are enough, so a
// group made against a separate but identical layout still fits.
bool bind_group_fits(const BindGroupState& group, const BindGroupLayoutState& layout) noexcept {
  return group.layout.get() == &layout || group.layout->entries == layout.entries;
}

// Applies two rules to a write. Each stage named must have a range that covers the bytes, and each
// range the bytes touch must have all its stages named. With one range 0..16 for VERTEX and
// FRAGMENT, a write of 0..16 for VERTEX alone meets the first rule but fails the second.
std::string push_constants_problem(const PipelineLayoutState& layout, ShaderStages stages, std::uint32_t offset,
                                   std::size_t size) {
  if (empty(stages) || !empty(stages & ~(ShaderStages::VERTEX | ShaderStages::FRAGMENT | ShaderStages::COMPUTE))) {
    return "the stages must be some of VERTEX, FRAGMENT and COMPUTE";
  }
  if (offset % PUSH_CONSTANT_ALIGNMENT != 0 || size % PUSH_CONSTANT_ALIGNMENT != 0) {
    return fmt::format("the offset {} and size {} must be multiples of {}", offset, size, PUSH_CONSTANT_ALIGNMENT);
  }
  // Added in 64 bits, so an offset near the top of the 32-bit range cannot wrap round to a small
  // end.
  const std::uint64_t end = std::uint64_t{offset} + size;
  // Visits the stage bits one by one: 1 is VERTEX, 2 is FRAGMENT and the last is COMPUTE. The test
  // above has already ruled out other bits.
  for (std::uint32_t bit = 1; bit <= static_cast<std::uint32_t>(ShaderStages::COMPUTE); bit <<= 1) {
    const auto stage = static_cast<ShaderStages>(bit);
    if (!contains(stages, stage)) continue;
    // A single range has to hold the whole write; neighbours are not joined. With VERTEX ranges
    // 0..16 and 16..32, a write of 8..24 is refused.
    const bool covered = std::any_of(layout.push_constant_ranges.begin(), layout.push_constant_ranges.end(),
                                     [&](const PushConstantRange& range) {
                                       return contains(range.stages, stage) && range.start <= offset && end <= range.end;
                                     });
    if (!covered) {
      return fmt::format("the bytes {}..{} lie outside the push-constant ranges of the pipeline layout for the stage {}",
                         offset, end, bit == 1 ? "VERTEX" : bit == 2 ? "FRAGMENT" : "COMPUTE");
    }
  }
  for (const auto& range : layout.push_constant_ranges) {
    // The ends are exclusive, so a write of 0..16 does not touch a range that starts at 16.
    const bool overlaps = range.start < end && offset < range.end;
    if (overlaps && !empty(range.stages & ~stages)) {
      return fmt::format("the bytes {}..{} overlap the push-constant range {}..{} of stages not given", offset, end,
                         range.start, range.end);
    }
  }
  return {};
}

// Keeps the group alive and lists the buffers and textures it refers to. Those lists hold raw
// pointers taken from the group's entries, so they depend on the group in keep_alive. Nothing is
// filtered here: a buffer bound twice in the group is listed twice.
void use_bind_group(CommandList& list, const std::shared_ptr<BindGroupState>& group) {
  list.keep_alive.push_back(group);
  for (const auto& entry : group->entries) {
    for (const auto& bound : entry.buffers) list.used_buffers.push_back(bound.buffer.get());
    for (const auto& view : entry.views) list.used_textures.push_back(view->texture.get());
  }
}

// Appends bytes as whole words and returns the index of the first. An index is used because the
// vector may move its storage when it grows, which would leave a pointer dangling. Empty input
// adds nothing and returns the current end.
std::uint32_t append_words(CommandList& list, std::span<const std::uint8_t> bytes) {
  const auto first = static_cast<std::uint32_t>(list.words.size());
  // Rounds up to whole words and fills with zeros, so the padding is defined: 5 bytes take (5 + 3)
  // / 4 = 2 words, of which the last 3 bytes stay zero.
  list.words.resize(list.words.size() + (bytes.size() + 3) / 4, 0);
  if (!bytes.empty()) std::memcpy(list.words.data() + first, bytes.data(), bytes.size());
  return first;
}

std::uint32_t append_words(CommandList& list, std::span<const std::uint32_t> words) {
  const auto first = static_cast<std::uint32_t>(list.words.size());
  // The words given must not be a view into list.words, since the insert may reallocate what they
  // point at.
  list.words.insert(list.words.end(), words.begin(), words.end());
  return first;
}

}  // namespace detail

namespace {

using detail::Command;
using detail::Op;
using detail::RenderPassScope;

// The common gate of the recording methods. It gives null for a pass that has ended, whose
// encoder_ is empty, and for an encoder that is not valid; the calls then do nothing and raise
// nothing.
RenderPassScope* render_scope(const std::shared_ptr<detail::EncoderState>& encoder) noexcept {
  if (encoder == nullptr || !encoder->valid()) return nullptr;
  return encoder->render_pass.get();
}

using detail::pass_buffer_problem;
using detail::pass_fail;
using detail::pass_push;
using detail::pass_use_buffer;

// Works out what draws need of the bound state.
void render_refresh(RenderPassScope& scope) {
  using R = RenderPassScope::Readiness;
  // Cleared before the checks, so that an early return also counts as worked out. Repeated draws
  // with the same missing state then report the stored answer without walking the layouts again.
  scope.dirty = false;
  // The largest value stands for no limit. A pipeline that reads no vertex buffers keeps it and
  // can draw whatever counts it is given.
  scope.vertex_limit = std::numeric_limits<std::uint64_t>::max();
  scope.instance_limit = std::numeric_limits<std::uint64_t>::max();
  // Must pass before the pipeline is read below, since with no pipeline set scope.pipeline is
  // null.
  if (!detail::pass_refresh_groups(scope)) return;
  const auto* pipeline = scope.pipeline;
  for (std::uint32_t i = 0; i < pipeline->buffers.size(); ++i) {
    const auto& layout = pipeline->buffers[i];
    // A slot number beyond the device limit is reported as missing, in the same way as an empty
    // slot.
    const auto* slot = i < scope.vertex.size() ? &scope.vertex[i] : nullptr;
    if (slot == nullptr || slot->buffer == nullptr) {
      scope.readiness = R::VertexMissing;
      scope.readiness_slot = i;
      return;
    }
    // A layout without attributes still needs a buffer in its slot, as tested above, but reads
    // nothing from it and so sets no limit.
    if (layout.attributes.empty()) continue;
    // The end of the furthest attribute within one element. The last element needs just these
    // bytes, not a full stride.
    std::uint64_t attributes_end = 0;
    for (const auto& attribute : layout.attributes) {
      attributes_end = std::max(attributes_end, attribute.offset + vertex_format_size(attribute.format));
    }
    // Stays 0 when the range is too short for even one element. Otherwise the first element takes
    // attributes_end bytes and each further one a stride: 88 bytes with a stride of 32 and
    // attributes ending at 24 give (88 - 24) / 32 + 1 = 3, where 88 / 32 would give 2.
    std::uint64_t fits = 0;
    if (slot->size >= attributes_end) {
      // With a stride of 0 each element reads the same bytes, so one that fits means they all do.
      // This also keeps the division away from zero.
      fits = layout.array_stride == 0 ? std::numeric_limits<std::uint64_t>::max()
                                      : (slot->size - attributes_end) / layout.array_stride + 1;
    }
    auto& limit = layout.step_mode == VertexStepMode::Vertex ? scope.vertex_limit : scope.instance_limit;
    auto& limit_slot = layout.step_mode == VertexStepMode::Vertex ? scope.vertex_limit_slot : scope.instance_limit_slot;
    // The tightest buffer decides. On a tie the lower slot stays the one named in the error.
    if (fits < limit) {
      limit = fits;
      limit_slot = i;
    }
  }
  scope.readiness = R::Ready;
}

// Whether a draw may run with the bound state; raises the problem when not.
bool render_ready(RenderPassScope& scope, const char* call) {
  // The limits may be read only after this call, because a set-call just marks them stale. That is
  // why the draws call it ahead of their range checks.
  if (scope.dirty) render_refresh(scope);
  if (scope.readiness == RenderPassScope::Readiness::Ready) [[likely]] return true;
  pass_fail(scope, call, detail::pass_readiness_problem(scope));
  return false;
}

// Kept apart and marked cold so that the formatting stays out of the draw path. The arguments are
// 64-bit, so first + count cannot wrap in the message.
[[gnu::cold]] void render_range_fail(RenderPassScope& scope, const char* call, const char* what, std::uint64_t first,
                                     std::uint64_t count, std::uint64_t limit, std::uint32_t slot) {
  pass_fail(scope, call,
              fmt::format("the {} {}..{} lie past the end of the buffer in vertex slot {}, which holds {}", what, first,
                          first + count, slot, limit));
}

// An empty draw passes whatever `first` is. The sum is taken in 64 bits: with a limit of 10,
// instances 8 and 9 pass as 8 + 2 = 10, while a count of 3 gives 11 and fails.
bool render_instances_fit(RenderPassScope& scope, const char* call, std::uint32_t first, std::uint32_t count) {
  if (count == 0 || std::uint64_t{first} + count <= scope.instance_limit) [[likely]] return true;
  render_range_fail(scope, call, "instances", first, count, scope.instance_limit, scope.instance_limit_slot);
  return false;
}

// The indirect buffer of a draw: usage, alignment and `count` draws of `stride` bytes inside.
bool render_indirect_fits(RenderPassScope& scope, const char* call, const Buffer& buffer, std::uint64_t offset,
                          std::uint64_t stride, std::uint64_t count) {
  auto problem = pass_buffer_problem(scope, buffer, BufferUsages::INDIRECT, "INDIRECT");
  if (problem.empty()) {
    const auto size = buffer.state()->descriptor.size;
    // The next test compares the offset with the size first, so that size - offset cannot wrap
    // below zero. In a buffer of 100 bytes at offset 20, 4 draws of 20 bytes fill the remaining 80
    // exactly and a fifth is refused. The product cannot overflow either, as the callers pass
    // 32-bit counts and strides of 16 or 20.
    if (offset % 4 != 0) {
      problem = fmt::format("the indirect offset {} is not a multiple of 4", offset);
    } else if (offset > size || stride * count > size - offset) {
      problem = fmt::format("{} draws of {} bytes at {} lie outside {} of {} bytes", count, stride, offset,
                            detail::describe_object("Buffer", buffer.label()), size);
    }
  }
  if (!problem.empty()) {
    pass_fail(scope, call, problem);
    return false;
  }
  // Reached only once the range is known to fit, so a refused buffer is not kept alive.
  pass_use_buffer(scope, buffer, scope.last_indirect);
  return true;
}

// Does the same for the buffer a draw count is read from: it needs the INDIRECT usage too, and
// four bytes at an aligned offset.
bool render_count_fits(RenderPassScope& scope, const char* call, const Buffer& buffer, std::uint64_t offset) {
  auto problem = pass_buffer_problem(scope, buffer, BufferUsages::INDIRECT, "INDIRECT");
  if (problem.empty()) {
    const auto size = buffer.state()->descriptor.size;
    if (offset % 4 != 0) {
      problem = fmt::format("the count offset {} is not a multiple of 4", offset);
    } else if (offset > size || 4 > size - offset) {
      problem = fmt::format("the count at {} lies outside {} of {} bytes", offset,
                            detail::describe_object("Buffer", buffer.label()), size);
    }
  }
  if (!problem.empty()) {
    pass_fail(scope, call, problem);
    return false;
  }
  pass_use_buffer(scope, buffer, scope.last_count);
  return true;
}

// The index buffer is tested on its own because it is not part of the readiness: a non-indexed
// draw must work without one.
bool render_index_ready(RenderPassScope& scope, const char* call) {
  if (scope.index_buffer != nullptr) return true;
  pass_fail(scope, call, "no index buffer is set");
  return false;
}

}  // namespace

RenderPass::RenderPass(std::shared_ptr<detail::EncoderState> encoder) noexcept : encoder_(std::move(encoder)) {}
// Moving empties the other pass's encoder_, so its destructor will not end the pass that now
// belongs here.
RenderPass::RenderPass(RenderPass&& other) noexcept : encoder_(std::move(other.encoder_)) {}
RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
  if (this != &other) {
    // A pass still open in this object is ended before its encoder is replaced; otherwise its end
    // command would be missing from the list.
    if (encoder_) end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
RenderPass::~RenderPass() {
  // Ends a pass the caller left open. After end() or a move encoder_ is empty and nothing happens.
  if (encoder_) end();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "set_pipeline";
  const auto* state = pipeline.state();
  // A pipeline that is already set passed these checks earlier in the same pass, and the
  // attachments cannot have changed since. Null is sent through the checks even when no pipeline
  // is set, so that it is reported instead of matching the null in the scope.
  if (state == nullptr || state != scope->pipeline) {
    auto problem = detail::pipeline_problem(*scope, state);
    if (problem.empty()) {
      const auto name = [&] { return detail::describe_object("RenderPipeline", state->label); };
      // The longer list decides, and a position missing from the shorter counts as none. A
      // pipeline with one target therefore suits a pass with two attachments if the second is a
      // gap, and is refused if the second has a format.
      const auto slots = std::max(state->targets.size(), scope->color_formats.size());
      for (std::size_t i = 0; i < slots && problem.empty(); ++i) {
        std::optional<TextureFormat> target;
        if (i < state->targets.size() && state->targets[i]) target = state->targets[i]->format;
        std::optional<TextureFormat> attachment;
        if (i < scope->color_formats.size()) attachment = scope->color_formats[i];
        if (target != attachment) {
          problem = fmt::format("the colour target {} of {} is {} but the pass's attachment is {}", i, name(),
                                target ? format_name(*target) : "none", attachment ? format_name(*attachment) : "none");
        }
      }
      // Two empty optionals are equal, so a pipeline and a pass that both lack depth-stencil
      // agree.
      const auto depth = state->depth_stencil ? std::optional(state->depth_stencil->format) : std::nullopt;
      if (!problem.empty()) {
        // A colour target disagrees; that is the error.
      } else if (depth != scope->depth_format) {
        problem = fmt::format("the depth-stencil format of {} is {} but the pass's is {}", name(),
                              depth ? format_name(*depth) : "none",
                              scope->depth_format ? format_name(*scope->depth_format) : "none");
      } else if (state->multisample.count != scope->sample_count) {
        problem = fmt::format("sample-count mismatch: {} has {} samples but the pass's attachments have {}", name(),
                              state->multisample.count, scope->sample_count);
      } else if (scope->depth_read_only && state->writes_depth) {
        problem = fmt::format("{} writes depth but the pass's depth is read-only", name());
      } else if (scope->stencil_read_only && state->writes_stencil) {
        problem = fmt::format("{} writes stencil but the pass's stencil is read-only", name());
      }
    }
    if (!problem.empty()) {
      pass_fail(*scope, call, problem);
      return;
    }
    scope->pipeline = pipeline.state();
    detail::pass_use_pipeline(*scope, pipeline.shared_state());
  }
  Command command{};
  command.op = Op::SetRenderPipeline;
  // Recorded also when the pipeline was set already. In both cases scope->pipeline is the checked
  // one.
  command.render_pipeline = scope->pipeline;
  pass_push(*scope, command);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
  if (auto* scope = render_scope(encoder_)) detail::pass_set_bind_group(*scope, index, group, dynamic_offsets);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "set_vertex_buffer";
  std::string problem;
  std::uint64_t length = 0;
  // The slot is tested first because it indexes the vector below. A failure here or later leaves
  // the slot with its earlier binding.
  if (slot >= scope->vertex.size()) {
    problem = fmt::format("the slot {} exceeds the limit max_vertex_buffers ({})", slot, scope->vertex.size());
  } else if (problem = pass_buffer_problem(*scope, buffer, BufferUsages::VERTEX, "VERTEX"); problem.empty()) {
    const auto buffer_size = buffer.state()->descriptor.size;
    // Without a size the range runs to the end of the buffer: offset 64 of 256 bytes gives 192. An
    // offset past the end gives 0 so that the subtraction does not wrap, and is then refused by
    // the range test.
    length = size.value_or(offset <= buffer_size ? buffer_size - offset : 0);
    if (offset % 4 != 0) {
      problem = fmt::format("the offset {} is not a multiple of 4", offset);
    } else if (offset > buffer_size || length > buffer_size - offset) {
      problem = fmt::format("the range starting at {} with {} bytes lies outside {} of {} bytes", offset, length,
                            detail::describe_object("Buffer", buffer.label()), buffer_size);
    }
  }
  if (!problem.empty()) {
    pass_fail(*scope, call, problem);
    return;
  }
  auto& bound = scope->vertex[slot];
  // Passing bound.buffer by reference does two things: the slot now names this buffer, and the
  // keep-alive push is skipped if it did so before.
  pass_use_buffer(*scope, buffer, bound.buffer);
  bound.size = length;
  // Set even for the same buffer, because a new length changes how many vertices or instances fit.
  scope->dirty = true;
  Command command{};
  command.op = Op::SetVertexBuffer;
  command.x = slot;
  command.buffer = {buffer.state(), offset, length};
  pass_push(*scope, command);
}

// Binds the index range without setting `dirty`: the vertex and instance limits do not depend on
// it, and indexed draws compare against index_count_limit directly.
void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  const std::uint64_t index_size = format == IndexFormat::Uint16 ? 2 : 4;
  auto problem = pass_buffer_problem(*scope, buffer, BufferUsages::INDEX, "INDEX");
  std::uint64_t length = 0;
  if (problem.empty()) {
    const auto buffer_size = buffer.state()->descriptor.size;
    // As for vertex buffers, a missing size means the rest of the buffer, and an offset past the
    // end becomes length 0 until the range test refuses it.
    length = size.value_or(offset <= buffer_size ? buffer_size - offset : 0);
    if (offset % index_size != 0) {
      problem = fmt::format("the offset {} is not a multiple of the index size {}", offset, index_size);
    } else if (offset > buffer_size || length > buffer_size - offset) {
      problem = fmt::format("the range starting at {} with {} bytes lies outside {} of {} bytes", offset, length,
                            detail::describe_object("Buffer", buffer.label()), buffer_size);
    }
  }
  if (!problem.empty()) {
    pass_fail(*scope, "set_index_buffer", problem);
    return;
  }
  pass_use_buffer(*scope, buffer, scope->index_buffer);
  // Rounds down, so a trailing partial index is not counted: 7 bytes of Uint16 hold 3 indices.
  scope->index_count_limit = length / index_size;
  Command command{};
  command.op = Op::SetIndexBuffer;
  command.x = static_cast<std::uint32_t>(format);
  command.buffer = {buffer.state(), offset, length};
  pass_push(*scope, command);
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  // The viewport may reach beyond the attachments, up to twice the largest texture dimension on
  // either side of zero. With a limit of 8192 the bounds are -16384 and 16384.
  const float bound = 2.0F * static_cast<float>(scope->device->limits.max_texture_dimension_2d);
  const auto within = [bound](float v) { return v >= -bound && v <= bound; };
  // The comparisons state what is allowed and are then negated, so NaN fails them and is refused.
  // The far edges are tested as well: x = 16000 and width = 1000 are both within 16384, but their
  // sum is not. A width or height of zero is accepted.
  if (!(width >= 0.0F && height >= 0.0F) || !within(x) || !within(y) || !within(width) || !within(height) ||
      !within(x + width) || !within(y + height)) {
    pass_fail(*scope, "set_viewport",
                fmt::format("the viewport ({}, {}) {}x{} lies outside [-{}, {}] or has a negative size", x, y, width,
                            height, bound, bound));
    return;
  }
  // Written in the same negated form, so a NaN depth is refused too. Equal minimum and maximum are
  // allowed.
  if (!(min_depth >= 0.0F && min_depth <= max_depth && max_depth <= 1.0F)) {
    pass_fail(*scope, "set_viewport",
                fmt::format("the depth range {}..{} is not within 0 <= min <= max <= 1", min_depth, max_depth));
    return;
  }
  Command command{};
  command.op = Op::SetViewport;
  command.viewport = {x, y, width, height, min_depth, max_depth};
  pass_push(*scope, command);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  // Unlike the viewport, the rect must stay inside the attachments. The sums are taken in 64 bits,
  // since x = 4294967295 with width = 2 would wrap to 1 in 32 bits and pass. An empty rect on the
  // far edge is accepted.
  if (std::uint64_t{x} + width > scope->extent.width || std::uint64_t{y} + height > scope->extent.height) {
    pass_fail(*scope, "set_scissor_rect",
                fmt::format("the rect ({}, {}) {}x{} lies outside the {}x{} attachments", x, y, width, height,
                            scope->extent.width, scope->extent.height));
    return;
  }
  Command command{};
  command.op = Op::SetScissorRect;
  command.rect = {x, y, width, height};
  pass_push(*scope, command);
}

void RenderPass::set_stencil_reference(std::uint32_t reference) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  Command command{};
  command.op = Op::SetStencilReference;
  command.x = reference;
  pass_push(*scope, command);
}

void RenderPass::set_push_constants(ShaderStages stages, std::uint32_t offset, std::span<const std::uint8_t> data) {
  if (auto* scope = render_scope(encoder_)) detail::pass_set_push_constants(*scope, stages, offset, data);
}

void RenderPass::draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t first_instance,
                      std::uint32_t instance_count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) [[unlikely]] return;
  constexpr const char* call = "draw";
  // Comes first because it brings vertex_limit and instance_limit up to date.
  if (!render_ready(*scope, call)) return;
  // A limit of 3 allows first 1 with count 2, as 1 + 2 = 3, but not count 3. A count of 0 passes
  // with whatever first vertex is given.
  if (vertex_count != 0 && std::uint64_t{first_vertex} + vertex_count > scope->vertex_limit) [[unlikely]] {
    render_range_fail(*scope, call, "vertices", first_vertex, vertex_count, scope->vertex_limit,
                      scope->vertex_limit_slot);
    return;
  }
  if (!render_instances_fit(*scope, call, first_instance, instance_count)) return;
  Command command{};
  command.op = Op::Draw;
  command.draw = {first_vertex, vertex_count, first_instance, instance_count};
  pass_push(*scope, command);
}

void RenderPass::draw_indexed(std::uint32_t first_index, std::uint32_t index_count, std::int32_t base_vertex,
                              std::uint32_t first_instance, std::uint32_t instance_count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) [[unlikely]] return;
  constexpr const char* call = "draw_indexed";
  // Readiness is asked first, so a missing pipeline or group is named before a missing index
  // buffer.
  if (!render_ready(*scope, call) || !render_index_ready(*scope, call)) return;
  // Only the indices and instances are checked against what is bound. Which vertices are read
  // depends on the values in the index buffer and on base_vertex, and those values are not known
  // while recording.
  if (index_count != 0 && std::uint64_t{first_index} + index_count > scope->index_count_limit) [[unlikely]] {
    pass_fail(*scope, call,
                fmt::format("the indices {}..{} lie past the end of the index buffer, which holds {}", first_index,
                            std::uint64_t{first_index} + index_count, scope->index_count_limit));
    return;
  }
  if (!render_instances_fit(*scope, call, first_instance, instance_count)) return;
  Command command{};
  command.op = Op::DrawIndexed;
  command.draw_indexed = {first_index, index_count, base_vertex, first_instance, instance_count};
  pass_push(*scope, command);
}

void RenderPass::draw_indirect(const Buffer& indirect, std::uint64_t offset) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "draw_indirect";
  // The arguments of one non-indexed draw take 16 bytes. The counts lie in the buffer and are not
  // read here, so the check covers where the arguments are, not what they say.
  if (!render_ready(*scope, call) || !render_indirect_fits(*scope, call, indirect, offset, 16, 1)) return;
  Command command{};
  command.op = Op::DrawIndirect;
  command.indirect = {indirect.state(), offset};
  pass_push(*scope, command);
}

void RenderPass::draw_indexed_indirect(const Buffer& indirect, std::uint64_t offset) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "draw_indexed_indirect";
  // The indirect check stands last because on success it also puts the buffer into keep_alive,
  // which a draw refused for another reason does not need. Indexed arguments take 20 bytes per
  // draw, one 32-bit value more than the 16 of a plain one.
  if (!render_ready(*scope, call) || !render_index_ready(*scope, call) ||
      !render_indirect_fits(*scope, call, indirect, offset, 20, 1)) {
    return;
  }
  Command command{};
  command.op = Op::DrawIndexedIndirect;
  command.indirect = {indirect.state(), offset};
  pass_push(*scope, command);
}

void RenderPass::multi_draw_indirect(const Buffer& indirect, std::uint64_t offset, std::uint32_t count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "multi_draw_indirect";
  // The chain stops at the first failure, so one call raises one error. The arguments of
  // consecutive draws are packed 16 bytes apart: 3 draws need 48 bytes from the offset on.
  if (!detail::pass_feature(*scope, call, FeaturesNative::MULTI_DRAW_INDIRECT, "MULTI_DRAW_INDIRECT") ||
      !render_ready(*scope, call) || !render_indirect_fits(*scope, call, indirect, offset, 16, count)) {
    return;
  }
  Command command{};
  command.op = Op::MultiDrawIndirect;
  command.x = count;
  command.indirect = {indirect.state(), offset};
  pass_push(*scope, command);
}

void RenderPass::multi_draw_indexed_indirect(const Buffer& indirect, std::uint64_t offset, std::uint32_t count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "multi_draw_indexed_indirect";
  // The same chain with the index buffer added and 20 bytes per draw, so 3 draws need 60 bytes.
  if (!detail::pass_feature(*scope, call, FeaturesNative::MULTI_DRAW_INDIRECT, "MULTI_DRAW_INDIRECT") ||
      !render_ready(*scope, call) || !render_index_ready(*scope, call) ||
      !render_indirect_fits(*scope, call, indirect, offset, 20, count)) {
    return;
  }
  Command command{};
  command.op = Op::MultiDrawIndexedIndirect;
  command.x = count;
  command.indirect = {indirect.state(), offset};
  pass_push(*scope, command);
}

void RenderPass::multi_draw_indirect_count(const Buffer& indirect, std::uint64_t offset, const Buffer& count_buffer,
                                           std::uint64_t count_offset, std::uint32_t max_count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "multi_draw_indirect_count";
  // The real count is read from count_buffer, so the argument range is checked for max_count
  // draws, the most the command allows. The two buffers may be the same object, since both need
  // the INDIRECT usage.
  if (!detail::pass_feature(*scope, call, FeaturesNative::MULTI_DRAW_INDIRECT_COUNT, "MULTI_DRAW_INDIRECT_COUNT") ||
      !render_ready(*scope, call) || !render_indirect_fits(*scope, call, indirect, offset, 16, max_count) ||
      !render_count_fits(*scope, call, count_buffer, count_offset)) {
    return;
  }
  Command command{};
  command.op = Op::MultiDrawIndirectCount;
  command.x = max_count;
  command.indirect_count = {indirect.state(), count_buffer.state(), offset, count_offset};
  pass_push(*scope, command);
}

void RenderPass::multi_draw_indexed_indirect_count(const Buffer& indirect, std::uint64_t offset,
                                                   const Buffer& count_buffer, std::uint64_t count_offset,
                                                   std::uint32_t max_count) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "multi_draw_indexed_indirect_count";
  // Combines the index buffer test with the count buffer test. The range is again sized by
  // max_count, at 20 bytes per draw.
  if (!detail::pass_feature(*scope, call, FeaturesNative::MULTI_DRAW_INDIRECT_COUNT, "MULTI_DRAW_INDIRECT_COUNT") ||
      !render_ready(*scope, call) || !render_index_ready(*scope, call) ||
      !render_indirect_fits(*scope, call, indirect, offset, 20, max_count) ||
      !render_count_fits(*scope, call, count_buffer, count_offset)) {
    return;
  }
  Command command{};
  command.op = Op::MultiDrawIndexedIndirectCount;
  command.x = max_count;
  command.indirect_count = {indirect.state(), count_buffer.state(), offset, count_offset};
  pass_push(*scope, command);
}

void RenderPass::begin_occlusion_query(std::uint32_t index) {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  std::string problem;
  // The set must be known to exist before the index can be compared with its count. Valid indices
  // run from 0 to count - 1.
  if (scope->occlusion_set == nullptr) {
    problem = "the pass has no occlusion query set";
  } else if (scope->occlusion_open) {
    problem = "an occlusion query is already open";
  } else if (index >= scope->occlusion_set->descriptor.count) {
    problem = fmt::format("the query index {} is not below the count {} of {}", index,
                          scope->occlusion_set->descriptor.count,
                          detail::describe_object("QuerySet", scope->occlusion_set->label));
  }
  if (!problem.empty()) {
    pass_fail(*scope, "begin_occlusion_query", problem);
    return;
  }
  scope->occlusion_open = true;
  Command command{};
  command.op = Op::BeginOcclusionQuery;
  // The command carries just the index; the query set belongs to the pass as a whole and comes
  // from its record.
  command.x = index;
  pass_push(*scope, command);
}

void RenderPass::end_occlusion_query() {
  auto* scope = render_scope(encoder_);
  if (scope == nullptr) return;
  // Together with the check in begin_occlusion_query this keeps begin and end commands strictly
  // alternating.
  if (!scope->occlusion_open) {
    pass_fail(*scope, "end_occlusion_query", "no occlusion query is open");
    return;
  }
  scope->occlusion_open = false;
  Command command{};
  command.op = Op::EndOcclusionQuery;
  pass_push(*scope, command);
}

void RenderPass::write_timestamp(const QuerySet& set, std::uint32_t index) {
  if (auto* scope = render_scope(encoder_)) detail::pass_write_timestamp(*scope, set, index);
}

void RenderPass::begin_pipeline_statistics_query(const QuerySet& set, std::uint32_t index) {
  if (auto* scope = render_scope(encoder_)) detail::pass_begin_pipeline_statistics_query(*scope, set, index);
}

void RenderPass::end_pipeline_statistics_query() {
  if (auto* scope = render_scope(encoder_)) detail::pass_end_pipeline_statistics_query(*scope);
}

void RenderPass::end() {
  // Taking the pointer out first makes a second end() and the later destructor do nothing. The
  // local copy keeps the encoder alive until the scope has been released.
  auto encoder = std::move(encoder_);
  if (encoder == nullptr || encoder->render_pass == nullptr) return;
  auto* scope = encoder->render_pass.get();
  if (encoder->valid()) {
    // A query left open is an error, and no end command is recorded then. When both kinds are open
    // the occlusion query is the one named.
    if (scope->occlusion_open || scope->statistics_open) {
      pass_fail(*scope, "end", scope->occlusion_open ? "an occlusion query is still open"
                                                       : "a pipeline statistics query is still open");
    } else {
      Command command{};
      command.op = Op::EndRenderPass;
      pass_push(*scope, command);
    }
  }
  // Done for an invalid encoder and after an error too, so the encoder does not stay marked as
  // having an open render pass. `scope` must not be used after this.
  encoder->render_pass.reset();
}

}  // namespace platform::gpu
