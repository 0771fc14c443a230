/*
 * Builds draw functions from small logging commands and runs them on a pass over a null device, to
 * check how a list of commands is run for a view and an item. Each step logs what it was given and
 * answers a fixed result, so the log shows which steps ran and the draw's result shows how they
 * ended. CommandWorld holds the device, the world and the target; its draws prepare the functions,
 * draw inside one pass and then read back the recorded commands. Functions can be added only once
 * DrawFunctions<CommandItem> is in the world. The last test adds a pipeline cache, to see which
 * pipeline ids reach the pass.
 */
#include "kelvra_render/render_phase/render_command.hpp"

#include <gtest/gtest.h>

#include <kelvra_app/sub_app.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/uuid.hpp>
#include <platform/testing/panic_text.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../null_gpu_support.hpp"
#include "kelvra_render/render_phase/tracked_render_pass.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_phase::render_command_test {

namespace gpu = platform::gpu;
using Lines = std::vector<std::string>;
using render_resource::CachedRenderPipelineId;

// An item of a phase of its own: the entity it draws and the pipeline it names.
class CommandItem {
 public:
  CommandItem(kelvra_ecs::Entity entity, CachedRenderPipelineId pipeline) : entity_(entity), pipeline_(pipeline) {}
  [[nodiscard]] kelvra_ecs::Entity entity() const noexcept { return entity_; }
  [[nodiscard]] MainEntity main_entity() const noexcept { return MainEntity{entity_}; }
  // The tests choose the function by id when they draw, so this value plays no part in the choice.
  [[nodiscard]] DrawFunctionId draw_function() const noexcept { return 0; }
  [[nodiscard]] platform::base::Range<std::uint32_t>& batch_range() noexcept { return range_; }
  [[nodiscard]] const platform::base::Range<std::uint32_t>& batch_range() const noexcept { return range_; }
  [[nodiscard]] ExtraIndex extra_index() const { return extra_; }
  [[nodiscard]] ExtraIndex& extra_index_mut() noexcept { return extra_; }
  [[nodiscard]] CachedRenderPipelineId cached_pipeline() const noexcept { return pipeline_; }

 private:
  kelvra_ecs::Entity entity_;
  CachedRenderPipelineId pipeline_;
  platform::base::Range<std::uint32_t> range_{0, 1};
  ExtraIndex extra_ = ExtraIndex::none();
};
// Reports a missing or mistyped member here instead of deep inside the templates that take the
// item.
static_assert(CachedRenderPipelinePhaseItem<CommandItem>);

// What the steps saw, one line per step that ran. Commands only read their parameters, so the log
// is written through a shared resource.
struct StepLog {
  // Steps reach the log through Res, which gives const access, so their push_back needs the
  // mutable.
  mutable Lines lines;
};
struct ViewTag {
  int value = 0;
};
// Empty, because only its presence matters: it decides whether a view matches NeedsOtherViewTag,
// and adding it moves a view to another archetype.
struct OtherViewTag {};
struct ItemTag {
  int value = 0;
};

// Step N answers `Answer`; it needs `ViewTag` on the view and reads `ItemTag` of the item.
template <int N, RenderCommandResult::Kind Answer>
struct Step {
  using Param = std::tuple<kelvra_ecs::Res<StepLog>>;
  using ViewQuery = std::tuple<const ViewTag&>;
  using ItemQuery = std::tuple<const ItemTag&>;

  // The view is a plain value, so it must have matched before the step is called. The item's part
  // is optional: it is empty when the entity is gone or has no ItemTag, and the step then logs
  // "none" and still answers as usual.
  template <class P>
  static RenderCommandResult render(const P&, QueryItem<ViewQuery> view, const std::optional<QueryItem<ItemQuery>>& entity,
                                    const Param& params, TrackedRenderPass&) {
    std::string line = "step " + std::to_string(N) + " view " + std::to_string(std::get<0>(view).value) + " item ";
    line += entity ? std::to_string(std::get<0>(*entity).value) : std::string("none");
    // Logged before the answer is chosen, so that a step which skips or fails leaves its line too.
    std::get<0>(params)->lines.push_back(std::move(line));
    switch (Answer) {
      case RenderCommandResult::Kind::Success: return RenderCommandResult::success();
      case RenderCommandResult::Kind::Skip: return RenderCommandResult::skip();
      case RenderCommandResult::Kind::Failure: break;
    }
    // Reached only for Failure. The two texts tell which step's failure came through: Fail1 gives
    // the first, Fail3 the second.
    return RenderCommandResult::failure(N == 1 ? "step 1 failed" : "a later step failed");
  }
};
using Ok0 = Step<0, RenderCommandResult::Kind::Success>;
using Ok2 = Step<2, RenderCommandResult::Kind::Success>;
using Skip1 = Step<1, RenderCommandResult::Kind::Skip>;
using Fail1 = Step<1, RenderCommandResult::Kind::Failure>;
using Fail3 = Step<3, RenderCommandResult::Kind::Failure>;

// A command that needs one more view component than the steps.
struct NeedsOtherViewTag {
  using Param = std::tuple<>;
  using ViewQuery = std::tuple<kelvra_ecs::Has<ViewTag>, const OtherViewTag&>;
  using ItemQuery = std::tuple<>;
  // Logs nothing, so a draw that runs it shows only the lines of the other steps.
  template <class P>
  static RenderCommandResult render(const P&, QueryItem<ViewQuery>, const std::optional<QueryItem<ItemQuery>>&,
                                    const Param&, TrackedRenderPass&) {
    return RenderCommandResult::success();
  }
};

// Just enough for a render pipeline with one color target: a vertex entry and a fragment entry
// with a single output. The tests set the pipeline but issue no draw call with it.
constexpr const char* TRIANGLE = R"(
@vertex fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(f32(i), 0.0, 0.0, 1.0);
}
@fragment fn fs() -> @location(0) vec4<f32> { return vec4<f32>(1.0); }
)";

// The draw function registry is in the world from the start, so a test can add commands right
// after construction.
struct CommandWorld {
  testing::NullGpu gpu = testing::null_gpu();
  kelvra_ecs::World world;
  gpu::TextureView target;

  CommandWorld() {
    gpu.install(world);
    world.insert_resource(StepLog{});
    world.insert_resource(DrawFunctions<CommandItem>{});
    gpu::TextureDescriptor texture;
    texture.label = "target";
    texture.size = {4, 4, 1};
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
    target = gpu.device.gpu_device().create_texture(texture).create_view({});
  }

  // Gives the live lines, which pile up over draws until a test clears them.
  Lines& log() { return world.resource<StepLog>().lines; }

  // Draws `item` for `view` with the draw function `id`, after preparing every function; answers the
  // outcome and the commands the pass recorded.
  std::pair<platform::base::Expected<void, DrawError>, Lines> draw(DrawFunctionId id, kelvra_ecs::Entity view,
                                                                   const CommandItem& item) {
    // One pair in gives exactly one result, so front() is there to take.
    auto [results, recorded] = draw_all(id, {{view, item}});
    return {std::move(results.front()), std::move(recorded)};
  }

  // Draws each (view, item) in turn with the draw function `id` after one preparation, as a phase's
  // drawing does; answers the outcomes and the commands the pass recorded.
  std::pair<std::vector<platform::base::Expected<void, DrawError>>, Lines> draw_all(
      DrawFunctionId id, const std::vector<std::pair<kelvra_ecs::Entity, CommandItem>>& draws) {
    gpu::RenderPassDescriptor descriptor;
    descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
        target, std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 1}), gpu::StoreOp::Store}});
    const auto encoder = gpu.device.gpu_device().create_command_encoder();
    std::vector<platform::base::Expected<void, DrawError>> results;
    {
      // The scope destroys the pass, and gives up the write access to the functions, before the
      // encoder is finished below. An encoder can't be finished properly while a pass on it is
      // still open.
      TrackedRenderPass pass(gpu.device, encoder.begin_render_pass(descriptor));
      auto functions = world.resource<DrawFunctions<CommandItem>>().write();
      // Prepares every registered function, not only the one drawn with. It has to come before the
      // first draw, since views spawned or changed since the last preparation are taken in here.
      functions->prepare(world);
      // An error doesn't end the loop, so results has one entry per draw in the same order and can
      // be indexed by it. The id must be one registered in this world, as the function found is
      // called straight away.
      for (const auto& [view, item] : draws) results.push_back(functions->get(id)->draw(world, pass, view, item));
    }
    Lines recorded;
    for (auto& line : encoder.finish().describe()) {
      // Each recording has the pass's begin and end lines. Without them an empty list means that
      // the draw functions recorded nothing.
      if (!line.starts_with("begin_render_pass") && !line.starts_with("end_render_pass"))
        recorded.push_back(std::move(line));
    }
    return {std::move(results), std::move(recorded)};
  }
};

TEST(RenderCommand, ATupleRunsInOrderAndStopsAtTheFirstSkipOrFailure) {
  CommandWorld w;
  const DrawFunctionId ok = add_render_command<CommandItem, Ok0, Ok2>(w.world);
  const DrawFunctionId skips = add_render_command<CommandItem, Ok0, Skip1, Ok2>(w.world);
  const DrawFunctionId fails = add_render_command<CommandItem, Ok0, Fail1, Ok2>(w.world);
  const DrawFunctionId fails_last = add_render_command<CommandItem, std::tuple<Ok0, Ok2>, Fail3>(w.world);
  // Ids follow the order of registration, starting at 0 in the new registry.
  EXPECT_EQ((std::vector<DrawFunctionId>{ok, skips, fails, fails_last}), (std::vector<DrawFunctionId>{0, 1, 2, 3}));

  const kelvra_ecs::Entity view = w.world.spawn(ViewTag{7}).id();
  // The braces give a default pipeline id, which none of these commands reads.
  const CommandItem item(w.world.spawn(ItemTag{5}).id(), {});
  struct Case {
    DrawFunctionId id;
    std::optional<std::string> error;  // the debug text of the draw error, none for success
    Lines steps;
  };
  // A skip ends the list without being an error, so the second case expects no error just like the
  // first. Only the missing line of step 2 tells them apart.
  const std::vector<Case> cases = {
      {ok, std::nullopt, {"step 0 view 7 item 5", "step 2 view 7 item 5"}},
      {skips, std::nullopt, {"step 0 view 7 item 5", "step 1 view 7 item 5"}},
      {fails, "RenderCommandFailure(\"step 1 failed\")", {"step 0 view 7 item 5", "step 1 view 7 item 5"}},
      // A nested tuple is one command; the failure after it still surfaces.
      {fails_last,
       "RenderCommandFailure(\"a later step failed\")",
       {"step 0 view 7 item 5", "step 2 view 7 item 5", "step 3 view 7 item 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    w.log().clear();
    const auto [result, recorded] = w.draw(c.id, view, item);
    if (c.error) {
      // Ends the test on an unexpected success, because error() may be read only from a failed
      // result.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().debug_text(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value());
    }
    EXPECT_EQ(w.log(), c.steps);
  }
}

TEST(RenderCommand, TheViewMustExistAndMatchEveryCommandsViewQueryBeforeAnyRuns) {
  CommandWorld w;
  const DrawFunctionId id = add_render_command<CommandItem, Ok0, NeedsOtherViewTag>(w.world);
  const CommandItem item(w.world.spawn(ItemTag{5}).id(), {});
  // Spawned after the function was built: `prepare` matches their archetypes.
  const kelvra_ecs::Entity full_view = w.world.spawn(std::tuple{ViewTag{1}, OtherViewTag{}}).id();
  // Satisfies Ok0 but not NeedsOtherViewTag. If each command checked its view just before running,
  // step 0 would log a line for view 2; the empty log at the end shows that it doesn't.
  const kelvra_ecs::Entity partial_view = w.world.spawn(ViewTag{2}).id();
  const kelvra_ecs::Entity gone = w.world.spawn(std::tuple{ViewTag{3}, OtherViewTag{}}).id();
  // This view had both tags, so the only thing wrong with it is that it is gone, and it must get a
  // different error from the partial view.
  w.world.despawn(gone);

  EXPECT_TRUE(w.draw(id, full_view, item).first.has_value());
  EXPECT_EQ(w.log(), Lines{"step 0 view 1 item 5"});
  w.log().clear();

  const auto partial = w.draw(id, partial_view, item).first;
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error(), DrawError::invalid_view_query());
  const auto missing = w.draw(id, gone, item).first;
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), DrawError::view_entity_not_found());
  EXPECT_TRUE(w.log().empty());
}

// One preparation serves a phase's draws: each draw reads its own view, a failing view leaves the
// next draw unharmed, and the next preparation reads what changed in between.
TEST(RenderCommand, DrawsAfterOnePreparationReadTheirOwnViewsAndAPreparationReadsChanges) {
  CommandWorld w;
  const DrawFunctionId id = add_render_command<CommandItem, Ok0>(w.world);
  const kelvra_ecs::Entity first = w.world.spawn(ViewTag{1}).id();
  const kelvra_ecs::Entity second = w.world.spawn(ViewTag{2}).id();
  const kelvra_ecs::Entity gone = w.world.spawn(ViewTag{3}).id();
  w.world.despawn(gone);
  const CommandItem item(w.world.spawn(ItemTag{5}).id(), {});

  // The missing view comes third and the first view is drawn again after it, so a failure that
  // upset later draws would show in the fourth result.
  const auto [results, recorded] = w.draw_all(id, {{first, item}, {second, item}, {gone, item}, {first, item}});
  ASSERT_EQ(results.size(), 4U);
  EXPECT_TRUE(results[0].has_value() && results[1].has_value() && results[3].has_value());
  ASSERT_FALSE(results[2].has_value());
  EXPECT_EQ(results[2].error(), DrawError::view_entity_not_found());
  // Four draws give three lines, as the missing view runs no step.
  EXPECT_EQ(w.log(), (Lines{"step 0 view 1 item 5", "step 0 view 2 item 5", "step 0 view 1 item 5"}));

  // The view moves to another archetype, so its tag lives elsewhere now.
  w.log().clear();
  w.world.entity_mut(first).insert(OtherViewTag{});
  // Changed after the move, so the expected 8 can only come from the component's new place and not
  // from anything kept since the earlier preparation.
  w.world.get_mut<ViewTag>(first)->value = 8;
  EXPECT_TRUE(w.draw(id, first, item).first.has_value());
  EXPECT_EQ(w.log(), Lines{"step 0 view 8 item 5"});
}

TEST(RenderCommand, TheItemQueryIsOptional) {
  CommandWorld w;
  const DrawFunctionId id = add_render_command<CommandItem, Ok0>(w.world);
  const kelvra_ecs::Entity view = w.world.spawn(ViewTag{1}).id();
  // The entity exists but has a ViewTag in place of an ItemTag, so its 9 must not turn up in the
  // log.
  const CommandItem untagged(w.world.spawn(ViewTag{9}).id(), {});
  kelvra_ecs::Entity gone = w.world.spawn(ItemTag{4}).id();
  // The other way to have no item data: the entity had the right tag but no longer exists.
  w.world.despawn(gone);

  EXPECT_TRUE(w.draw(id, view, untagged).first.has_value());
  EXPECT_TRUE(w.draw(id, view, CommandItem(gone, {})).first.has_value());
  // Both cases reach the step as an empty optional and the draw succeeds, whereas a missing view
  // is an error.
  EXPECT_EQ(w.log(), (Lines{"step 0 view 1 item none", "step 0 view 1 item none"}));
}

TEST(RenderCommand, AddingWithoutDrawFunctionsStopsTheProgram) {
  kelvra_ecs::World world;
  world.insert_resource(StepLog{});
  // The resource that the step reads is present, so the missing registry is the only cause left
  // for the panic.
  EXPECT_EQ(platform::testing::panic_text([&] { (void)add_render_command<CommandItem, Ok0>(world); }),
            "DrawFunctions<" + std::string(kelvra_ecs::full_type_name<CommandItem>()) +
                "> must be added to the world as a resource before adding render commands to it");
  // The expected message above is put together from this name, so its spelling is checked on its
  // own against a literal.
  EXPECT_EQ(std::string(kelvra_ecs::full_type_name<CommandItem>()),
            "kelvra_render::render_phase::render_command_test::CommandItem");

  kelvra_app::SubApp app;
  app.world().insert_resource(StepLog{});
  app.world().insert_resource(DrawFunctions<CommandItem>{});
  // Called on a SubApp, the function returns the app for chaining and not the new id, so the id is
  // looked up in the registry below.
  kelvra_app::SubApp& chained = add_render_command<CommandItem, Ok0, Ok2>(app);
  EXPECT_EQ(&chained, &app);
  const auto functions = app.world().resource<DrawFunctions<CommandItem>>().read();
  EXPECT_EQ(functions->size(), 1U);
  // Commands passed as a list are recorded under their tuple, so the lookup must name
  // std::tuple<Ok0, Ok2> with the same commands in the same order.
  EXPECT_EQ((functions->get_id<RenderCommandState<CommandItem, std::tuple<Ok0, Ok2>>>()),
            std::optional<DrawFunctionId>(0));
}

TEST(SetItemPipeline, SetsOnlyAMadeRenderPipeline) {
  CommandWorld w;
  render_resource::PipelineCache cache(w.gpu.device, renderer::RenderAdapter(w.gpu.adapter), false);
  // The shader goes straight into the cache under this handle's id, and both pipeline descriptors
  // refer to it through the same handle.
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x5E7));
  cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl(TRIANGLE, "triangle.wgsl"));
  render_resource::RenderPipelineDescriptor descriptor;
  descriptor.label = "made";
  descriptor.vertex.shader = shader;
  render_resource::FragmentState fragment;
  fragment.shader = shader;
  // The format is that of CommandWorld's target, because a pipeline's color targets have to match
  // the attachments of the pass it is set on.
  fragment.targets.push_back(gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrites::ALL});
  descriptor.fragment = fragment;
  const CachedRenderPipelineId made = cache.queue_render_pipeline(descriptor);
  render_resource::ComputePipelineDescriptor compute;
  compute.label = "compute";
  compute.shader = shader;
  // Wraps the compute pipeline's index in a render pipeline id, which gives an id that the cache
  // knows but that names the wrong kind of pipeline.
  const CachedRenderPipelineId compute_id{cache.queue_compute_pipeline(compute).index};
  // Works through the two pipelines queued so far. The next one is queued afterwards and the queue
  // isn't processed again, so it stays unmade; moving this call below it would spoil that case.
  cache.process_queue();
  descriptor.label = "queued";
  const CachedRenderPipelineId queued = cache.queue_render_pipeline(descriptor);
  // Stops early if the pipeline could not be made, as the checks below would then fail for a
  // reason that has nothing to do with the command. It comes before the cache is moved into the
  // world.
  ASSERT_NE(cache.get_render_pipeline(made), nullptr);
  w.world.insert_resource(std::move(cache));

  // Ok0 comes after the pipeline command, so its log line shows whether the list went on.
  const DrawFunctionId id = add_render_command<CommandItem, SetItemPipeline, Ok0>(w.world);
  const kelvra_ecs::Entity view = w.world.spawn(ViewTag{1}).id();
  const kelvra_ecs::Entity entity = w.world.spawn(ItemTag{2}).id();

  const auto [drawn, recorded] = w.draw(id, view, CommandItem(entity, made));
  EXPECT_TRUE(drawn.has_value());
  // The label shows that it was the pipeline named by the item that was set.
  EXPECT_EQ(recorded, Lines{"set_pipeline 'made'"});
  EXPECT_EQ(w.log(), Lines{"step 0 view 1 item 2"});

  // Not made yet, a compute pipeline, an id the cache never gave: skipped, nothing after runs.
  for (const CachedRenderPipelineId skipped : {queued, compute_id, CachedRenderPipelineId{99}}) {
    SCOPED_TRACE(skipped.index);
    w.log().clear();
    const auto [result, lines] = w.draw(id, view, CommandItem(entity, skipped));
    // As with any skip the draw itself succeeds, so only the empty recording and the empty log
    // show that it was cut short.
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(w.log().empty());
  }
}

}  // namespace kelvra_render::render_phase::render_command_test
