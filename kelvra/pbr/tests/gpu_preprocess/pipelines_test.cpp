// The preprocessing pipelines on the null device: the seven layouts and three shaders shared by
// the fifteen records, what each key specialises into, which records the device's level queues,
// and when the pipelines count as loaded.

#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/gpu_preprocess/systems.hpp"

#include "preprocess_world_support.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>
#include <kelvra_shader/shader_def_val.hpp>
#include <platform/base/uuid.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::pipelines_test {
namespace {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::batching::GpuPreprocessingLevel;
using world_support::PreprocessWorld;
using Lines = std::vector<std::string>;

// Returns the definition names in the order the descriptor holds them, so comparisons with the
// result also fix that order. Each definition must be a boolean one, because a name alone would
// hide a numeric value.
std::vector<std::string> def_names(const rr::ComputePipelineDescriptor& descriptor) {
  std::vector<std::string> out;
  for (const auto& def : descriptor.shader_defs) {
    EXPECT_EQ(def.kind(), kelvra_shader::ShaderDefVal::Kind::Bool);
    out.push_back(def.name());
  }
  return out;
}

// Every record of the resource, in declaration order.
std::vector<const PreprocessPipelineRecord*> records(const PreprocessPipelines& p) {
  // The records have different types and are returned as pointers to their common base. They point
  // into `p`, so the list must not outlive it, and comparing addresses tells which record is
  // which.
  return {&p.direct,
          &p.gpu_frustum_culling,
          &p.early_gpu_occlusion_culling,
          &p.late_gpu_occlusion_culling,
          &p.frustum_culling_build_indexed_indirect_parameters,
          &p.frustum_culling_build_non_indexed_indirect_parameters,
          &p.early_phase.reset_indirect_batch_sets,
          &p.early_phase.build_indexed_indirect_parameters,
          &p.early_phase.build_non_indexed_indirect_parameters,
          &p.late_phase.reset_indirect_batch_sets,
          &p.late_phase.build_indexed_indirect_parameters,
          &p.late_phase.build_non_indexed_indirect_parameters,
          &p.main_phase.reset_indirect_batch_sets,
          &p.main_phase.build_indexed_indirect_parameters,
          &p.main_phase.build_non_indexed_indirect_parameters};
}

TEST(PreprocessPipelines, SevenLayoutsAndThreeShadersServeTheFifteenRecords) {
  PreprocessWorld env;
  const PreprocessPipelines p = PreprocessPipelines::from_world(env.world);
  // The trace holds each layout made on the device, in order. Seven lines for fifteen records show
  // that from_world makes each layout once and hands it to several records.
  EXPECT_EQ(
      env.trace_lines("create_bind_group_layout"),
      (Lines{
          "create_bind_group_layout 'build mesh uniforms direct bind group layout' entries 5",
          "create_bind_group_layout 'build mesh uniforms GPU frustum culling bind group layout' entries 8",
          "create_bind_group_layout 'build mesh uniforms GPU early occlusion culling bind group layout' "
          "entries 12",
          "create_bind_group_layout 'build mesh uniforms GPU late occlusion culling bind group layout' "
          "entries 11",
          "create_bind_group_layout 'reset indirect batch sets bind group layout' entries 1",
          "create_bind_group_layout 'build indexed indirect parameters bind group layout' entries 5",
          "create_bind_group_layout 'build non-indexed indirect parameters bind group layout' entries 5"}));
  std::set<std::uint32_t> layouts;
  std::set<kelvra_asset::AssetId<kelvra_shader::Shader>> shaders;
  for (const PreprocessPipelineRecord* record : records(p)) {
    // Creating the resource queues nothing. The ids stay empty until prepare_preprocess_pipelines
    // has run.
    EXPECT_FALSE(record->pipeline_id.has_value());
    layouts.insert(record->bind_group_layout.id.get());
    shaders.insert(record->shader.id());
  }
  // Seven is four preprocessing layouts, one for the resets and one for each class of builder.
  EXPECT_EQ(layouts.size(), 7U);
  // The three shaders split by kind of work: the four preprocessing records share one, the resets
  // another and the builders the third.
  EXPECT_EQ(shaders.size(), 3U);
  // The builders of every phase share the frustum-culling builders' layouts and shader.
  EXPECT_EQ(p.main_phase.build_indexed_indirect_parameters.bind_group_layout.id,
            p.frustum_culling_build_indexed_indirect_parameters.bind_group_layout.id);
  // One reset layout for every phase is also what lets the resets end up as a single pipeline once
  // they are specialised.
  EXPECT_EQ(p.late_phase.reset_indirect_batch_sets.bind_group_layout.id,
            p.early_phase.reset_indirect_batch_sets.bind_group_layout.id);
  // The preprocessing variants differ by shader definitions and layout, not by source.
  EXPECT_EQ(p.early_gpu_occlusion_culling.shader, p.direct.shader);
  EXPECT_NE(p.early_gpu_occlusion_culling.bind_group_layout.id,
            p.late_gpu_occlusion_culling.bind_group_layout.id);

  // The occlusion layouts start from the same eleven entries; the early one adds binding 11.
  std::vector<std::uint32_t> bindings;
  // The order of the entries is checked as well as their numbers, and it is not ascending. Binding
  // 11 is absent because the late layout has these eleven entries alone, while the early one has
  // twelve.
  for (const auto& entry : gpu_occlusion_culling_bind_group_layout_entries())
    bindings.push_back(entry.binding);
  EXPECT_EQ(bindings, (std::vector<std::uint32_t>{0, 3, 4, 5, 6, 7, 8, 9, 2, 10, 12}));
}

TEST(PreprocessPipelines, EachKeySpecialisesIntoItsLabelDefinitionsAndPushConstants) {
  PreprocessWorld env;
  const PreprocessPipelines p = PreprocessPipelines::from_world(env.world);
  struct PreprocessCase {
    std::uint8_t key;
    const char* label;
    std::vector<std::string> defs;
  };
  // The keys are sums of bits: 1 for frustum culling, 2 for occlusion culling, 4 for the early
  // phase. Occlusion culling without the early bit means the late phase, so 3 gives LATE_PHASE and
  // 7 gives EARLY_PHASE. The names are listed in the order the descriptor must hold them.
  const std::vector<PreprocessCase> preprocess{
      {0, "mesh preprocessing (direct)", {"WRITE_INDIRECT_PARAMETERS_METADATA"}},
      {1,
       "mesh preprocessing (GPU frustum culling)",
       {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING"}},
      {7,
       "mesh preprocessing (early GPU occlusion culling)",
       {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING", "OCCLUSION_CULLING",
        "EARLY_PHASE"}},
      {3,
       "mesh preprocessing (late GPU occlusion culling)",
       {"WRITE_INDIRECT_PARAMETERS_METADATA", "INDIRECT", "FRUSTUM_CULLING", "OCCLUSION_CULLING",
        "LATE_PHASE"}},
  };
  for (const PreprocessCase& c : preprocess) {
    SCOPED_TRACE(c.label);
    // One record specialises all four keys, even those meant for other records. This shows that
    // the label and definitions follow from the key alone, while the layout comes from the record.
    const rr::ComputePipelineDescriptor d =
        p.early_gpu_occlusion_culling.specialize(PreprocessPipelineKey{c.key});
    EXPECT_EQ(d.label, std::optional<std::string>(c.label));
    EXPECT_EQ(def_names(d), c.defs);
    ASSERT_EQ(d.layout.size(), 1U);
    EXPECT_EQ(d.layout[0].id, p.early_gpu_occlusion_culling.bind_group_layout.id);
    EXPECT_EQ(d.shader, p.direct.shader);
    // No entry point is named, which leaves the choice to the shader's only one.
    EXPECT_EQ(d.entry_point, std::nullopt);
    EXPECT_FALSE(d.zero_initialize_workgroup_memory);
    const bool occlusion = (c.key & PreprocessPipelineKey::OCCLUSION_CULLING) != 0;
    std::vector<gpu::PushConstantRange> expected_ranges;
    // Keys 3 and 7 have the occlusion bit and get the compute range 0..4; keys 0 and 1 get no
    // range. The nodes set push constants under the same condition.
    if (occlusion) expected_ranges.push_back({gpu::ShaderStages::COMPUTE, 0, 4});
    EXPECT_EQ(d.push_constant_ranges, expected_ranges);
  }

  struct BuildCase {
    std::uint8_t key;
    const char* label;
    std::vector<std::string> defs;
  };
  // The builder bits are 1 indexed, 2 multi-draw count, 4 occlusion culling, 8 early, 16 late and
  // 32 main. So 15 is 1 + 2 + 4 + 8, 20 is 4 + 16 and 37 is 1 + 4 + 32. Without the occlusion bit
  // the label names frustum culling.
  const std::vector<BuildCase> builds{
      {1, "frustum culling build indexed indirect parameters", {"INDEXED"}},
      {2, "frustum culling build non-indexed indirect parameters", {"MULTI_DRAW_INDIRECT_COUNT_SUPPORTED"}},
      {15,
       "early occlusion culling build indexed indirect parameters",
       {"INDEXED", "MULTI_DRAW_INDIRECT_COUNT_SUPPORTED", "OCCLUSION_CULLING", "EARLY_PHASE"}},
      {20,
       "late occlusion culling build non-indexed indirect parameters",
       {"OCCLUSION_CULLING", "LATE_PHASE"}},
      {37,
       "main occlusion culling build indexed indirect parameters",
       {"INDEXED", "OCCLUSION_CULLING", "MAIN_PHASE"}},
      // Without a phase flag the occlusion chain is the main one.
      {4, "main occlusion culling build non-indexed indirect parameters", {"OCCLUSION_CULLING"}},
  };
  for (const BuildCase& c : builds) {
    SCOPED_TRACE(c.label);
    // The non-indexed record is used for the indexed keys as well, since here too the label and
    // definitions depend on the key and not on the record.
    const rr::ComputePipelineDescriptor d = p.main_phase.build_non_indexed_indirect_parameters.specialize(
        BuildIndirectParametersPipelineKey{c.key});
    EXPECT_EQ(d.label, std::optional<std::string>(c.label));
    EXPECT_EQ(def_names(d), c.defs);
    EXPECT_TRUE(d.push_constant_ranges.empty());
    EXPECT_FALSE(d.zero_initialize_workgroup_memory);
  }

  // The reset key carries no choices, so the descriptor is the same for each phase and the label
  // names none.
  const rr::ComputePipelineDescriptor reset = p.late_phase.reset_indirect_batch_sets.specialize({});
  EXPECT_EQ(reset.label, std::optional<std::string>("reset indirect batch sets"));
  EXPECT_TRUE(reset.shader_defs.empty());
  EXPECT_TRUE(reset.push_constant_ranges.empty());
}

// Runs `prepare_preprocess_pipelines` `runs` times over a fresh resource and its caches.
struct PreparedPipelines {
  PreprocessWorld env;

  PreparedPipelines(GpuPreprocessingLevel level, gpu::Features features, int runs) : env(level, features) {
    // The pipelines and the three specialisation caches are put in before the system is
    // initialised and run, as the system works on them.
    env.world.insert_resource(PreprocessPipelines::from_world(env.world));
    env.world.insert_resource(rr::SpecializedComputePipelines<PreprocessPipeline>{});
    env.world.insert_resource(rr::SpecializedComputePipelines<ResetIndirectBatchSetsPipeline>{});
    env.world.insert_resource(rr::SpecializedComputePipelines<BuildIndirectParametersPipeline>{});
    auto system = kelvra_ecs::into_system<&prepare_preprocess_pipelines>();
    (void)system.initialize(env.world);
    // More than one run shows that the system can be repeated: the specialisation caches answer a
    // known key with its existing id instead of queueing again.
    for (int i = 0; i < runs; ++i) EXPECT_TRUE(system.run(env.world));
    env.world.resource_mut<rr::PipelineCache>().process_queue();
  }

  PreprocessPipelines& pipelines() { return env.world.resource_mut<PreprocessPipelines>(); }
  // Counts the pipelines in the whole cache. Read it before has_key(), which can add one when the
  // key is wrong.
  [[nodiscard]] std::size_t queued() const {
    return env.world.resource<rr::PipelineCache>().pipeline_count();
  }

  // Whether `record` holds the id its cache gives `key` (asking for a key not yet in the cache
  // queues a new pipeline, with a new id).
  template <class R>
  bool has_key(R& record, typename R::Key key) {
    auto& cache = env.world.resource_mut<rr::SpecializedComputePipelines<R>>();
    // A record without an id compares unequal to the id returned, so has_key() is false for it
    // too.
    return record.pipeline_id == cache.specialize(env.world.resource<rr::PipelineCache>(), record, key);
  }
};

TEST(PreprocessPipelines, TheLevelDecidesWhichRecordsAreQueuedOnceEach) {
  const auto count = gpu::Features(gpu::FeaturesNative::MULTI_DRAW_INDIRECT_COUNT);
  for (const bool multi_draw_count : {false, true}) {
    SCOPED_TRACE(multi_draw_count ? "with the multi-draw count" : "without the multi-draw count");
    // The multi-draw count is bit 2 of a builder key. Adding `m` to a key that lacks the bit
    // therefore turns it on when the device has the feature.
    const std::uint8_t m = multi_draw_count ? 2 : 0;
    {
      // Without culling: the two preprocessing pipelines and the frustum-culling builders.
      PreparedPipelines prepared(GpuPreprocessingLevel::WithoutCulling,
                                 multi_draw_count ? count : gpu::Features{}, 1);
      PreprocessPipelines& p = prepared.pipelines();
      // The four are the direct and frustum-culling preprocessing pipelines and one
      // frustum-culling builder for each class.
      EXPECT_EQ(prepared.queued(), 4U);
      for (const PreprocessPipelineRecord* record : records(p)) {
        // Records are told apart by address, so each of the fifteen is checked and an id in an
        // unexpected one fails the test.
        const bool expected = record == &p.direct || record == &p.gpu_frustum_culling ||
                              record == &p.frustum_culling_build_indexed_indirect_parameters ||
                              record == &p.frustum_culling_build_non_indexed_indirect_parameters;
        EXPECT_EQ(record->pipeline_id.has_value(), expected);
      }
      // The indexed bit is added to `m`, giving key 1 without the multi-draw count and 3 with it.
      // The cast is needed because the sum is an int, which braces would not narrow.
      EXPECT_TRUE(prepared.has_key(p.frustum_culling_build_indexed_indirect_parameters,
                                   BuildIndirectParametersPipelineKey{static_cast<std::uint8_t>(m + 1)}));
      EXPECT_TRUE(prepared.has_key(p.frustum_culling_build_non_indexed_indirect_parameters,
                                   BuildIndirectParametersPipelineKey{m}));
    }

    // With culling, run twice: every record has an id, thirteen pipelines (the resets share one).
    PreparedPipelines prepared(GpuPreprocessingLevel::WithCulling, multi_draw_count ? count : gpu::Features{},
                               2);
    PreprocessPipelines& p = prepared.pipelines();
    // Thirteen is four preprocessing pipelines, two frustum-culling builders, six phase builders
    // and one shared reset. The second run must not add to it.
    EXPECT_EQ(prepared.queued(), 13U);
    for (const PreprocessPipelineRecord* record : records(p)) EXPECT_TRUE(record->pipeline_id.has_value());
    // The three resets have the same key, layout and shader, so the cache gives them one id. That
    // is why fifteen records need two pipelines fewer.
    EXPECT_EQ(p.early_phase.reset_indirect_batch_sets.pipeline_id,
              p.main_phase.reset_indirect_batch_sets.pipeline_id);
    EXPECT_TRUE(prepared.has_key(p.direct, PreprocessPipelineKey{0}));
    EXPECT_TRUE(prepared.has_key(p.gpu_frustum_culling, PreprocessPipelineKey{1}));
    EXPECT_TRUE(prepared.has_key(p.early_gpu_occlusion_culling, PreprocessPipelineKey{7}));
    EXPECT_TRUE(prepared.has_key(p.late_gpu_occlusion_culling, PreprocessPipelineKey{3}));
    // 1, 0, 13, 12, 21, 20, 37, 36, and 2 more each with the multi-draw count.
    const std::vector<std::pair<BuildIndirectParametersPipeline*, std::uint8_t>> builders{
        {&p.frustum_culling_build_indexed_indirect_parameters, 1},
        {&p.frustum_culling_build_non_indexed_indirect_parameters, 0},
        {&p.early_phase.build_indexed_indirect_parameters, 13},
        {&p.early_phase.build_non_indexed_indirect_parameters, 12},
        {&p.late_phase.build_indexed_indirect_parameters, 21},
        {&p.late_phase.build_non_indexed_indirect_parameters, 20},
        {&p.main_phase.build_indexed_indirect_parameters, 37},
        {&p.main_phase.build_non_indexed_indirect_parameters, 36}};
    // The phase keys are the occlusion bit 4 plus 8, 16 or 32, and 1 more for the indexed class: 4
    // + 8 + 1 = 13 for the early indexed builder. With the multi-draw count it becomes 15.
    for (const auto& [record, key] : builders) {
      EXPECT_TRUE(
          prepared.has_key(*record, BuildIndirectParametersPipelineKey{static_cast<std::uint8_t>(key + m)}))
          << int{key};
    }
  }
}

TEST(PreprocessPipelines, LoadedMeansWhatTheLevelUsesHasCompiled) {
  PreprocessWorld env;
  auto& cache = env.world.resource_mut<rr::PipelineCache>();
  const kelvra_asset::Handle<kelvra_shader::Shader> shader(platform::base::Uuid::from_u128(0x9E9E));
  cache.set_shader(shader.id(), kelvra_shader::Shader::from_wgsl("@compute @workgroup_size(1) fn main() {}",
                                                                 "preprocess.wgsl"));
  rr::ComputePipelineDescriptor descriptor;
  descriptor.label = "preprocess";
  descriptor.shader = shader;
  // This pipeline is queued and then processed, so its id leads to a finished pipeline. The check
  // below makes sure of that, since the rest of the test depends on it.
  const rr::CachedComputePipelineId made = cache.queue_compute_pipeline(descriptor);
  cache.process_queue();
  ASSERT_NE(cache.get_compute_pipeline(made), nullptr);
  // Queued after the last process_queue() call, so this id is valid but has no pipeline behind it
  // yet. Another call to process_queue() further down would finish it and spoil the checks that
  // use it.
  const rr::CachedComputePipelineId compiling = cache.queue_compute_pipeline(descriptor);

  PreprocessPipelines p = PreprocessPipelines::from_world(env.world);
  using Support = kelvra_render::batching::GpuPreprocessingSupport;
  const Support none{GpuPreprocessingLevel::Off};
  const Support without{GpuPreprocessingLevel::WithoutCulling};
  const Support with{GpuPreprocessingLevel::WithCulling};
  // Just these two records get an id, and the other thirteen stay empty. That is enough without
  // culling and too little with it.
  p.direct.pipeline_id = made;
  p.gpu_frustum_culling.pipeline_id = made;
  // With preprocessing off the answer is false whatever the records hold. It is asked again below
  // once all of them are ready.
  EXPECT_FALSE(p.pipelines_are_loaded(cache, none));
  EXPECT_TRUE(p.pipelines_are_loaded(cache, without)) << "the builders are not needed without culling";
  EXPECT_FALSE(p.pipelines_are_loaded(cache, with));

  std::vector<const PreprocessPipelineRecord*> all = records(p);
  // The list holds pointers to const, but `p` itself is not const, so the cast may be used to
  // write the ids.
  for (const PreprocessPipelineRecord* record : all)
    const_cast<PreprocessPipelineRecord*>(record)->pipeline_id = made;
  EXPECT_TRUE(p.pipelines_are_loaded(cache, with));
  EXPECT_FALSE(p.pipelines_are_loaded(cache, none));
  // Any one record still compiling, or without an id, holds everything back.
  for (PreprocessPipelineRecord* record :
       {static_cast<PreprocessPipelineRecord*>(&p.late_gpu_occlusion_culling),
        static_cast<PreprocessPipelineRecord*>(&p.main_phase.build_non_indexed_indirect_parameters)}) {
    // An id whose pipeline is unfinished and a missing id are separate cases, and both must give
    // false. One preprocessing record and one builder are tried in turn.
    record->pipeline_id = compiling;
    EXPECT_FALSE(p.pipelines_are_loaded(cache, with));
    record->pipeline_id.reset();
    EXPECT_FALSE(p.pipelines_are_loaded(cache, with));
    // Puts the finished id back, so that the next round, and the phase check after the loop, start
    // with every record ready.
    record->pipeline_id = made;
  }
  EXPECT_TRUE(p.main_phase.is_loaded(cache));
  // The reset counts towards its phase as well: finished builders are not enough for is_loaded()
  // while it is compiling.
  p.main_phase.reset_indirect_batch_sets.pipeline_id = compiling;
  EXPECT_FALSE(p.main_phase.is_loaded(cache));
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::pipelines_test
