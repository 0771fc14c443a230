// Compute passes: pipelines, bind groups, push constants, dispatches and their queries.

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace detail {

struct ComputePassScope {
  EncoderState* encoder = nullptr;
  DeviceState* device = nullptr;
  std::string name;  // "ComputePass 'fill'", for messages
  ComputePipelineState* pipeline = nullptr;
  std::vector<BindGroupState*> groups;  // max_bind_groups slots
  BufferState* last_indirect = nullptr;
  bool statistics_open = false;
  bool dirty = true;
  bool ready = false;  // a pipeline and bind groups that fit it
};

void PassScopeDeleter::operator()(ComputePassScope* scope) const noexcept { delete scope; }

void open_compute_pass(EncoderState& encoder, std::uint32_t record_index) {
  auto scope = std::unique_ptr<ComputePassScope, PassScopeDeleter>(new ComputePassScope);
  scope->encoder = &encoder;
  scope->device = encoder.device.get();
  scope->name = describe_object("ComputePass", encoder.list.compute_passes[record_index].label);
  scope->groups.assign(encoder.device->limits.max_bind_groups, nullptr);
  Command command{};
  command.op = Op::BeginComputePass;
  command.x = record_index;
  encoder.list.commands.push_back(command);
  encoder.compute_pass = std::move(scope);
}

}  // namespace detail

namespace {

using detail::Command;
using detail::ComputePassScope;
using detail::Op;

ComputePassScope* compute_scope(const std::shared_ptr<detail::EncoderState>& encoder) noexcept {
  if (encoder == nullptr || !encoder->valid()) return nullptr;
  return encoder->compute_pass.get();
}

void compute_fail(ComputePassScope& scope, const char* call, const std::string& problem) {
  detail::fail_encoder(*scope.encoder, fmt::format("{}: {}: {}", call, scope.name, problem));
}

void compute_push(ComputePassScope& scope, const Command& command) { scope.encoder->list.commands.push_back(command); }

bool compute_ready(ComputePassScope& scope, const char* call) {
  if (scope.dirty) {
    scope.dirty = false;
    scope.ready = scope.pipeline != nullptr;
    if (scope.ready) {
      const auto& layouts = scope.pipeline->layout->bind_group_layouts;
      for (std::size_t i = 0; i < layouts.size() && scope.ready; ++i) {
        scope.ready = i < scope.groups.size() && scope.groups[i] != nullptr &&
                      detail::bind_group_fits(*scope.groups[i], *layouts[i]);
      }
    }
  }
  if (scope.ready) return true;
  if (scope.pipeline == nullptr) {
    compute_fail(scope, call, "no pipeline is set");
    return false;
  }
  const auto& layouts = scope.pipeline->layout->bind_group_layouts;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const auto* group = i < scope.groups.size() ? scope.groups[i] : nullptr;
    if (group == nullptr) {
      compute_fail(scope, call, fmt::format("the pipeline {} needs a bind group at index {} and none is set",
                                            detail::describe_object("ComputePipeline", scope.pipeline->label), i));
      return false;
    }
    if (!detail::bind_group_fits(*group, *layouts[i])) {
      compute_fail(scope, call,
                   fmt::format("the bind group {} at index {} was made against the wrong layout for the pipeline {}",
                               detail::describe_object("BindGroup", group->label), i,
                               detail::describe_object("ComputePipeline", scope.pipeline->label)));
      return false;
    }
  }
  return false;
}

bool compute_feature(ComputePassScope& scope, const char* call, FeaturesNative feature, const char* name) {
  if (contains(scope.device->features.native, feature)) return true;
  compute_fail(scope, call, fmt::format("it needs the feature {}", name));
  return false;
}

}  // namespace

ComputePass::ComputePass(std::shared_ptr<detail::EncoderState> encoder) noexcept : encoder_(std::move(encoder)) {}
ComputePass::ComputePass(ComputePass&& other) noexcept : encoder_(std::move(other.encoder_)) {}
ComputePass& ComputePass::operator=(ComputePass&& other) noexcept {
  if (this != &other) {
    if (encoder_) end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}
ComputePass::~ComputePass() {
  if (encoder_) end();
}

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  const auto* state = pipeline.state();
  if (state != scope->pipeline) {
    std::string problem;
    if (state == nullptr) {
      problem = "the pipeline is null";
    } else if (!state->valid()) {
      problem = fmt::format("{} is invalid", detail::describe_object("ComputePipeline", state->label));
    } else if (state->device.get() != scope->device) {
      problem = fmt::format("{} belongs to another device", detail::describe_object("ComputePipeline", state->label));
    }
    if (!problem.empty()) {
      compute_fail(*scope, "set_pipeline", problem);
      return;
    }
    scope->pipeline = pipeline.state();
    scope->encoder->list.keep_alive.push_back(pipeline.shared_state());
    scope->dirty = true;
  }
  Command command{};
  command.op = Op::SetComputePipeline;
  command.compute_pipeline = scope->pipeline;
  compute_push(*scope, command);
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                 std::span<const std::uint32_t> dynamic_offsets) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  if (auto problem = detail::bind_group_problem(*scope->device, index, group, dynamic_offsets); !problem.empty()) {
    compute_fail(*scope, "set_bind_group", problem);
    return;
  }
  auto& list = scope->encoder->list;
  if (scope->groups[index] != group.state()) {
    scope->groups[index] = group.state();
    detail::use_bind_group(list, group.shared_state());
    scope->dirty = true;
  }
  Command command{};
  command.op = Op::SetBindGroup;
  command.x = index;
  command.bind_group = {group.state(), dynamic_offsets.empty() ? 0 : detail::append_words(list, dynamic_offsets),
                        static_cast<std::uint32_t>(dynamic_offsets.size())};
  compute_push(*scope, command);
}

void ComputePass::set_push_constants(std::uint32_t offset, std::span<const std::uint8_t> data) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  std::string problem;
  if (scope->pipeline == nullptr) {
    problem = "no pipeline is set";
  } else {
    problem = detail::push_constants_problem(*scope->pipeline->layout, ShaderStages::COMPUTE, offset, data.size());
  }
  if (!problem.empty()) {
    compute_fail(*scope, "set_push_constants", problem);
    return;
  }
  auto& list = scope->encoder->list;
  Command command{};
  command.op = Op::SetPushConstants;
  command.push_constants = {ShaderStages::COMPUTE, offset, detail::append_words(list, data),
                            static_cast<std::uint32_t>(data.size())};
  compute_push(*scope, command);
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "dispatch_workgroups";
  if (!compute_ready(*scope, call)) return;
  const auto limit = scope->device->limits.max_compute_workgroups_per_dimension;
  if (x > limit || y > limit || z > limit) {
    compute_fail(*scope, call,
                 fmt::format("the workgroup counts {}x{}x{} exceed the limit max_compute_workgroups_per_dimension ({})",
                             x, y, z, limit));
    return;
  }
  Command command{};
  command.op = Op::Dispatch;
  command.dispatch = {x, y, z};
  compute_push(*scope, command);
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& indirect, std::uint64_t offset) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "dispatch_workgroups_indirect";
  if (!compute_ready(*scope, call)) return;
  std::string problem;
  const auto* buffer = indirect.state();
  if (buffer == nullptr) {
    problem = "the buffer is null";
  } else if (!buffer->valid() || buffer->device.get() != scope->device || buffer->destroyed) {
    problem = fmt::format("{} is invalid, destroyed or of another device", detail::describe_object("Buffer", buffer->label));
  } else if (!contains(buffer->descriptor.usage, BufferUsages::INDIRECT)) {
    problem = fmt::format("{} lacks the usage INDIRECT", detail::describe_object("Buffer", buffer->label));
  } else if (offset % 4 != 0) {
    problem = fmt::format("the indirect offset {} is not a multiple of 4", offset);
  } else if (offset > buffer->descriptor.size || 12 > buffer->descriptor.size - offset) {
    problem = fmt::format("the 12 bytes at {} lie outside {} of {} bytes", offset,
                          detail::describe_object("Buffer", buffer->label), buffer->descriptor.size);
  }
  if (!problem.empty()) {
    compute_fail(*scope, call, problem);
    return;
  }
  if (scope->last_indirect != buffer) {
    scope->last_indirect = indirect.state();
    scope->encoder->list.keep_alive.push_back(indirect.shared_state());
    scope->encoder->list.used_buffers.push_back(indirect.state());
  }
  Command command{};
  command.op = Op::DispatchIndirect;
  command.indirect = {indirect.state(), offset};
  compute_push(*scope, command);
}

void ComputePass::write_timestamp(const QuerySet& set, std::uint32_t index) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "write_timestamp";
  if (!compute_feature(*scope, call, FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES, "TIMESTAMP_QUERY_INSIDE_PASSES")) {
    return;
  }
  if (auto problem = detail::query_problem(*scope->device, set, QueryKind::Timestamp, index); !problem.empty()) {
    compute_fail(*scope, call, problem);
    return;
  }
  scope->encoder->list.keep_alive.push_back(set.shared_state());
  Command command{};
  command.op = Op::WriteTimestamp;
  command.x = index;
  command.query_set = set.state();
  compute_push(*scope, command);
}

void ComputePass::begin_pipeline_statistics_query(const QuerySet& set, std::uint32_t index) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "begin_pipeline_statistics_query";
  if (!compute_feature(*scope, call, FeaturesNative::PIPELINE_STATISTICS_QUERY, "PIPELINE_STATISTICS_QUERY")) return;
  auto problem = detail::query_problem(*scope->device, set, QueryKind::PipelineStatistics, index);
  if (problem.empty() && scope->statistics_open) problem = "a pipeline statistics query is already open";
  if (!problem.empty()) {
    compute_fail(*scope, call, problem);
    return;
  }
  scope->statistics_open = true;
  scope->encoder->list.keep_alive.push_back(set.shared_state());
  Command command{};
  command.op = Op::BeginPipelineStatistics;
  command.x = index;
  command.query_set = set.state();
  compute_push(*scope, command);
}

void ComputePass::end_pipeline_statistics_query() {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  if (!scope->statistics_open) {
    compute_fail(*scope, "end_pipeline_statistics_query", "no pipeline statistics query is open");
    return;
  }
  scope->statistics_open = false;
  Command command{};
  command.op = Op::EndPipelineStatistics;
  compute_push(*scope, command);
}

void ComputePass::end() {
  auto encoder = std::move(encoder_);
  if (encoder == nullptr || encoder->compute_pass == nullptr) return;
  auto* scope = encoder->compute_pass.get();
  if (encoder->valid()) {
    if (scope->statistics_open) {
      compute_fail(*scope, "end", "a pipeline statistics query is still open");
    } else {
      Command command{};
      command.op = Op::EndComputePass;
      compute_push(*scope, command);
    }
  }
  encoder->compute_pass.reset();
}

}  // namespace platform::gpu
