/*
 * Connects render commands with the errors and resources around them: it translates query failures
 * and command results into DrawError values and sets a cached pipeline on the pass. A pipeline the
 * cache can't supply turns into a skip, which draw_result() doesn't report as an error.
 */
#include "kelvra_render/render_phase/render_command.hpp"

#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"

#include <kelvra_app/sub_app.hpp>
#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_render::render_phase {

namespace render_command_detail {

// Only a missing entity gets its own error; every other query failure becomes the invalid view
// query.
DrawError view_query_error(const kelvra_ecs::QueryEntityError& error) noexcept {
  return error.kind() == kelvra_ecs::QueryEntityError::Kind::EntityDoesNotExist ? DrawError::view_entity_not_found()
                                                                                : DrawError::invalid_view_query();
}

platform::base::Expected<void, DrawError> draw_result(RenderCommandResult result) {
  if (result.kind() == RenderCommandResult::Kind::Failure) {
    return platform::base::Unexpected<DrawError>(DrawError::render_command_failure(result.text()));
  }
  // Any result other than a failure ends here, so the caller can't tell a skipped item from a
  // drawn one.
  return {};
}

void panic_missing_draw_functions(std::string_view phase_item_type_path) {
  std::string message = "DrawFunctions<";
  message += phase_item_type_path;
  message += "> must be added to the world as a resource before adding render commands to it";
  platform::base::panic(message);
}

kelvra_ecs::World& world_of(kelvra_app::SubApp& app) { return app.world(); }

}  // namespace render_command_detail

RenderCommandResult SetItemPipeline::set_pipeline(const render_resource::PipelineCache& cache,
                                                  render_resource::CachedRenderPipelineId id,
                                                  TrackedRenderPass& pass) {
  const render_resource::RenderPipeline* pipeline = cache.get_render_pipeline(id);
  // Returns before touching the pass, so the pipeline set earlier stays in place.
  if (pipeline == nullptr) return RenderCommandResult::skip();
  pass.set_render_pipeline(*pipeline);
  return RenderCommandResult::success();
}

}  // namespace kelvra_render::render_phase
