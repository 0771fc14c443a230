// Compute passes: pipelines, bind groups, push constants, dispatches and their queries.

#include <fmt/format.h>

#include "pass_scope.hpp"

namespace platform::gpu {

namespace detail {

// Records a compute pass into its encoder's command list. Opening a pass puts a scope into the
// encoder, and the ComputePass handle reaches that scope through the shared encoder on each call,
// checks the arguments and appends a command. A call on an ended pass or an invalid encoder does
// nothing. Dispatches additionally need the bound state to be ready. Ending the pass, by call, by
// destruction or by assigning over the handle, removes the scope from the encoder.
struct ComputePassScope : PassScope {
  // Null until the first accepted set_pipeline; later calls compare against it to skip repeated
  // checks.
  ComputePipelineState* pipeline = nullptr;
};

// Defined here because the header only forward-declares the scope, and delete needs the complete
// type to run its destructor.
void PassScopeDeleter::operator()(ComputePassScope* scope) const noexcept { delete scope; }

// The record at record_index must already be in the list, since its label is read here. The
// encoder takes the scope only after begin_pass has set it up.
void open_compute_pass(EncoderState& encoder, std::uint32_t record_index) {
  auto scope = std::unique_ptr<ComputePassScope, PassScopeDeleter>(new ComputePassScope);
  begin_pass(*scope, encoder, "ComputePass", "ComputePipeline", encoder.list.compute_passes[record_index].label,
             Op::BeginComputePass, record_index);
  encoder.compute_pass = std::move(scope);
}

}  // namespace detail

namespace {

using detail::Command;
using detail::ComputePassScope;
using detail::Op;

ComputePassScope* compute_scope(const std::shared_ptr<detail::EncoderState>& encoder) noexcept {
  // Null tells callers to return silently, so calls after an error on the encoder neither record
  // nor raise anything more.
  if (encoder == nullptr || !encoder->valid()) return nullptr;
  return encoder->compute_pass.get();
}

using detail::pass_fail;
using detail::pass_push;

// Whether a dispatch may run with the bound state; raises the problem when not.
bool compute_ready(ComputePassScope& scope, const char* call) {
  // Clearing the flag means dispatches with unchanged bindings share one refresh. The refresh
  // comes before readiness is read, so the test sees the current bindings.
  if (scope.dirty) {
    scope.dirty = false;
    detail::pass_refresh_groups(scope);
  }
  if (scope.readiness == ComputePassScope::Readiness::Ready) return true;
  pass_fail(scope, call, detail::pass_readiness_problem(scope));
  return false;
}

}  // namespace

ComputePass::ComputePass(std::shared_ptr<detail::EncoderState> encoder) noexcept : encoder_(std::move(encoder)) {}
// The move leaves the other handle's encoder null, so its destructor does not end the pass.
ComputePass::ComputePass(ComputePass&& other) noexcept : encoder_(std::move(other.encoder_)) {}
ComputePass& ComputePass::operator=(ComputePass&& other) noexcept {
  if (this != &other) {
    // The pass this handle still holds is ended before its encoder is replaced; otherwise it would
    // stay open with no handle to end it. The self-move test keeps a handle from ending its own
    // pass.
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
  // The null test matters on the first call: the scope's pipeline is null too, and comparing alone
  // would skip the check. Setting the current pipeline again skips the check but still records a
  // command.
  if (state == nullptr || state != scope->pipeline) {
    if (auto problem = detail::pipeline_problem(*scope, state); !problem.empty()) {
      pass_fail(*scope, "set_pipeline", problem);
      return;
    }
    scope->pipeline = pipeline.state();
    detail::pass_use_pipeline(*scope, pipeline.shared_state());
  }
  Command command{};
  command.op = Op::SetComputePipeline;
  command.compute_pipeline = scope->pipeline;
  pass_push(*scope, command);
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                 std::span<const std::uint32_t> dynamic_offsets) {
  if (auto* scope = compute_scope(encoder_)) detail::pass_set_bind_group(*scope, index, group, dynamic_offsets);
}

void ComputePass::set_push_constants(std::uint32_t offset, std::span<const std::uint8_t> data) {
  if (auto* scope = compute_scope(encoder_)) {
    detail::pass_set_push_constants(*scope, ShaderStages::COMPUTE, offset, data);
  }
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "dispatch_workgroups";
  if (!compute_ready(*scope, call)) return;
  const auto limit = scope->device->limits.max_compute_workgroups_per_dimension;
  // The limit holds per dimension, not for the product, and is inclusive: with a limit of 65535, a
  // count of 65535 passes and 65536 fails. Zero counts pass and are recorded.
  if (x > limit || y > limit || z > limit) {
    pass_fail(*scope, call,
                 fmt::format("the workgroup counts {}x{}x{} exceed the limit max_compute_workgroups_per_dimension ({})",
                             x, y, z, limit));
    return;
  }
  Command command{};
  command.op = Op::Dispatch;
  command.dispatch = {x, y, z};
  pass_push(*scope, command);
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& indirect, std::uint64_t offset) {
  auto* scope = compute_scope(encoder_);
  if (scope == nullptr) return;
  constexpr const char* call = "dispatch_workgroups_indirect";
  if (!compute_ready(*scope, call)) return;
  std::string problem;
  const auto* buffer = indirect.state();
  // The order of the tests matters: null comes first because the later ones dereference the
  // buffer, and only the first problem found is reported.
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
    pass_fail(*scope, call, problem);
    return;
  }
  detail::pass_use_buffer(*scope, indirect, scope->last_indirect);
  Command command{};
  command.op = Op::DispatchIndirect;
  command.indirect = {indirect.state(), offset};
  pass_push(*scope, command);
}

void ComputePass::write_timestamp(const QuerySet& set, std::uint32_t index) {
  if (auto* scope = compute_scope(encoder_)) detail::pass_write_timestamp(*scope, set, index);
}

void ComputePass::begin_pipeline_statistics_query(const QuerySet& set, std::uint32_t index) {
  if (auto* scope = compute_scope(encoder_)) detail::pass_begin_pipeline_statistics_query(*scope, set, index);
}

void ComputePass::end_pipeline_statistics_query() {
  if (auto* scope = compute_scope(encoder_)) detail::pass_end_pipeline_statistics_query(*scope);
}

void ComputePass::end() {
  // Taking the encoder out of the handle first makes a second end, or the destructor, do nothing,
  // while the local pointer keeps the encoder alive to the end of this call.
  auto encoder = std::move(encoder_);
  if (encoder == nullptr || encoder->compute_pass == nullptr) return;
  auto* scope = encoder->compute_pass.get();
  // On an invalid encoder no end command is recorded, but the scope is still removed below.
  if (encoder->valid()) {
    if (scope->statistics_open) {
      pass_fail(*scope, "end", "a pipeline statistics query is still open");
    } else {
      Command command{};
      command.op = Op::EndComputePass;
      pass_push(*scope, command);
    }
  }
  // Runs on the failure path too, so the encoder does not keep a pass open that no handle can
  // reach. The scope pointer dangles from here on.
  encoder->compute_pass.reset();
}

}  // namespace platform::gpu
