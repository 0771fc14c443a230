#pragma once

// What a pipeline stage's entry point uses of the pipeline: resources, push constants, vertex
// inputs, inter-stage values, colour outputs and overrides, checked against the pipeline's
// layout and state, or turned into derived bind group layouts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core.hpp"

namespace platform::gpu::detail {

// "vertex", "fragment", "compute".
[[nodiscard]] const char* stage_label(ShaderStages stage) noexcept;

// Every resource and push constant block the stage uses is in `layout`, visible to the stage and
// of a fitting type.
[[nodiscard]] std::optional<std::string> check_stage_layout(const PipelineLayoutState& layout, const StageState& stage,
                                                            ShaderStages which);
// Adds the resources the stage uses to derived group entries (one list per group, merged with
// what other stages added).
[[nodiscard]] std::optional<std::string> derive_stage_entries(const DeviceState& device, const StageState& stage,
                                                              ShaderStages which,
                                                              std::vector<std::vector<BindGroupLayoutEntry>>& groups);

// Each vertex input with a location is fed by an attribute of a fitting kind.
[[nodiscard]] std::optional<std::string> check_vertex_inputs(const StageState& vertex,
                                                             const std::vector<VertexBufferLayout>& buffers);
// Each fragment input is a vertex output of the same location and type.
[[nodiscard]] std::optional<std::string> check_inter_stage(const StageState& vertex, const StageState& fragment);
// Whether the fragment entry point writes a colour output at `location`.
[[nodiscard]] bool writes_location(const StageState& fragment, std::uint32_t location);

// The pipeline-overridable constants given name overrides of the module, and every override
// without a default has a value.
[[nodiscard]] std::optional<std::string> check_overrides(const StageState& stage);
// Bytes of workgroup memory the compute entry point uses, each variable rounded up to 16.
[[nodiscard]] std::uint64_t workgroup_storage_size(const StageState& stage);

}  // namespace platform::gpu::detail
