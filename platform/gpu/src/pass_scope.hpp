#pragma once

// What render and compute passes share while they record: the state both track and the calls
// both have (bind groups, push constants, queries), each a check and a record taking the scope,
// so a pass method is a thin call. Defined in render_pass.cpp; no virtual calls, no allocation
// beyond the command list's own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu::detail {

struct PassScope {
  EncoderState* encoder = nullptr;
  DeviceState* device = nullptr;
  std::string name;  // "RenderPass 'frame'", for messages
  const char* pipeline_kind = "";  // "RenderPipeline", for messages
  // The current pipeline as an object and its layout; null before one is set.
  const ObjectState* pipeline_object = nullptr;
  const PipelineLayoutState* layout = nullptr;
  std::vector<BindGroupState*> groups;  // max_bind_groups slots
  BufferState* last_indirect = nullptr;
  bool statistics_open = false;

  // What draws and dispatches need, worked out again when `dirty`.
  enum class Readiness : std::uint8_t { Ready, NoPipeline, GroupMissing, GroupMismatch, VertexMissing };
  bool dirty = true;
  Readiness readiness = Readiness::NoPipeline;
  std::uint32_t readiness_slot = 0;
};

// Sets up the scope for the pass whose record is `record_index` and records its begin command.
void begin_pass(PassScope& scope, EncoderState& encoder, const char* kind, const char* pipeline_kind,
                const std::string& label, Op op, std::uint32_t record_index);

[[gnu::cold]] void pass_fail(PassScope& scope, const char* call, const std::string& problem);

inline void pass_push(PassScope& scope, const Command& command) { scope.encoder->list.commands.push_back(command); }

bool pass_feature(PassScope& scope, const char* call, FeaturesNative feature, const char* name);

// A buffer a pass command names: valid, of the device, not destroyed, with the usage.
[[nodiscard]] std::string pass_buffer_problem(const PassScope& scope, const Buffer& buffer, BufferUsages usage,
                                              const char* usage_name);
// Keeps the buffer alive and notes its use, unless it is the one `last` already names.
void pass_use_buffer(PassScope& scope, const Buffer& buffer, BufferState*& last);

// set_pipeline: the pipeline given, valid and of the pass's device.
template <typename Pipeline>
[[nodiscard]] std::string pipeline_problem(const PassScope& scope, const Pipeline* state) {
  if (state == nullptr) return "the pipeline is null";
  if (!state->valid()) return fmt::format("{} is invalid", describe_object(scope.pipeline_kind, state->label));
  if (state->device.get() != scope.device) {
    return fmt::format("{} belongs to another device", describe_object(scope.pipeline_kind, state->label));
  }
  return {};
}
// Makes the checked pipeline the current one: kept alive, its layout the one later calls see.
template <typename Pipeline>
void pass_use_pipeline(PassScope& scope, const std::shared_ptr<Pipeline>& pipeline) {
  scope.pipeline_object = pipeline.get();
  scope.layout = pipeline->layout.get();
  scope.encoder->list.keep_alive.push_back(pipeline);
  scope.dirty = true;
}

// Works out whether the bound groups fit the current pipeline's layout; false when not ready.
bool pass_refresh_groups(PassScope& scope);
// What a draw or dispatch lacks, from `readiness` (not Ready, not VertexMissing).
[[gnu::cold]] std::string pass_readiness_problem(const PassScope& scope);

// The calls both passes have: each checks, raises the problem or records the command.
void pass_set_bind_group(PassScope& scope, std::uint32_t index, const BindGroup& group,
                         std::span<const std::uint32_t> dynamic_offsets);
void pass_set_push_constants(PassScope& scope, ShaderStages stages, std::uint32_t offset,
                             std::span<const std::uint8_t> data);
void pass_write_timestamp(PassScope& scope, const QuerySet& set, std::uint32_t index);
void pass_begin_pipeline_statistics_query(PassScope& scope, const QuerySet& set, std::uint32_t index);
void pass_end_pipeline_statistics_query(PassScope& scope);

}  // namespace platform::gpu::detail
