// Environment-map generation every frame: the uniforms, the intermediate textures, the bind groups
// of the five passes and the command streams of the two nodes, on the null device.

#include "generate_support.hpp"

#include <platform/buffer_layout/buffer_layout.hpp>
#include <platform/testing/panic_text.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvra_pbr::light_probe::generate::generate_passes_test {
namespace {

using namespace generate_support;
using kelvra_ecs::Entity;

// Lays `value` out as a uniform buffer would hold it and hands the bytes back as six words, so one
// comparison covers the member offsets, the gaps and the values together.
template <class T>
std::array<std::uint32_t, 6> words_of(const T& value) {
  constexpr auto LAYOUT =
      platform::buffer_layout::layout_of<platform::buffer_layout::AddressSpace::Uniform, T>();
  // The arrays below hold exactly 24 bytes, so a constants type that grows or shrinks fails to
  // compile here instead of being written past the end or compared only in part.
  static_assert(LAYOUT.size == 24);
  // Zeroed first, so a gap that the write leaves alone reads as a plain 0 in the expected words.
  std::array<std::uint8_t, 24> bytes{};
  platform::buffer_layout::write<platform::buffer_layout::AddressSpace::Uniform>(value, bytes.data());
  std::array<std::uint32_t, 6> words{};
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// The bit pattern of a float, so that float members can stand beside integers in one array of
// expected words and are compared exactly.
std::uint32_t bits(float value) {
  std::uint32_t out = 0;
  std::memcpy(&out, &value, sizeof(out));
  return out;
}

TEST(GeneratorConstants, LevelsBelowTheBaseStopAtTwelveAndSampleCountsDoubleEveryQuarterOfRoughness) {
  // Width 512 halves nine times before it reaches 1. Width 8192 could halve thirteen times, but
  // the count is held at 12, the same as for 4096.
  const std::pair<std::uint32_t, std::uint32_t> mips[] = {{1, 0}, {2, 1}, {512, 9}, {4096, 12}, {8192, 12}};
  for (const auto& [width, expected] : mips) {
    const DownsamplingConstants constants = downsampling_constants(width);
    EXPECT_EQ(constants.mips, expected) << width;
    EXPECT_EQ(constants.inverse_input_size,
              vecmath::Vec2(1.0F / static_cast<float>(width), 1.0F / static_cast<float>(width)));
  }
  // 24 bytes: mips, a gap, the inverse size, then a zero word.
  EXPECT_EQ(words_of(downsampling_constants(512)),
            (std::array<std::uint32_t, 6>{9, 0, bits(1.0F / 512.0F), bits(1.0F / 512.0F), 0, 0}));
  // The three scalars end at byte 12, and the two-component vector has to start on a multiple of
  // 8. Word 3 is therefore a gap and the vector fills words 4 and 5.
  EXPECT_EQ(words_of(FilteringConstants{3.0F, 64, 0.25F, vecmath::UVec2(6, 5)}),
            (std::array<std::uint32_t, 6>{bits(3.0F), 64, bits(0.25F), 0, 6, 5}));

  std::vector<std::uint32_t> counts;
  for (std::uint32_t level = 0; level < 10; ++level)
    counts.push_back(radiance_sample_count(radiance_roughness(level, 10)));
  // The counts follow 32 << floor(4 * roughness) with roughness = level / 9. Level 2 gives 0.89,
  // so 32; level 3 gives 1.33, so 64; level 9 gives exactly 4, so 512, a count only the last level
  // reaches.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{32, 32, 32, 64, 64, 128, 128, 256, 256, 512}));
  // A single level is the mirror level.
  EXPECT_EQ(radiance_roughness(0, 1), 0.0F);
  EXPECT_EQ(radiance_sample_count(0.0F), 32U);
  EXPECT_EQ(radiance_roughness(9, 10), 1.0F);
}

TEST(GeneratorIntermediateTextures, EachMapGetsItsOwnTextureEvenAtTheSameSize) {
  GeneratorWorld frame;
  const Entity a = frame.generated_map(512);
  const Entity b = frame.generated_map(512);
  const Entity widest = frame.generated_map(8192);
  frame.prepare();
  // Only valid after `prepare`: the component pointer is dereferenced without a check, so an
  // entity that has no intermediate texture yet would crash the test.
  const auto texture_of = [&](Entity entity) {
    return frame.world.entity(entity).get<IntermediateTextures>()->environment_map.texture;
  };
  // Both maps ask for an equal descriptor, so sharing a texture by descriptor alone would fail
  // here: one map's levels would then overwrite the other's within the same frame.
  EXPECT_NE(texture_of(a).id(), texture_of(b).id());
  const gpu::TextureDescriptor& descriptor = texture_of(a).value().descriptor();
  EXPECT_EQ(descriptor, intermediate_texture_descriptor(512));
  EXPECT_EQ(descriptor.label, std::optional<std::string>("intermediate_environment_map"));
  EXPECT_EQ(descriptor.size, (gpu::Extent3d{512, 512, 6}));
  // Ten levels are the full chain of 512: the base and the nine halvings down to 1 x 1.
  EXPECT_EQ(descriptor.mip_level_count, 10U);
  EXPECT_EQ(descriptor.format, gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(descriptor.usage, gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING |
                                  gpu::TextureUsages::STORAGE_BINDING);
  // The widest chain stops at level 12, the last the downsampling writes.
  EXPECT_EQ(texture_of(widest).value().descriptor().mip_level_count, 13U);
}

// The labels of the bind groups and placeholder textures one frame's bind groups made.
Lines made_groups_and_placeholders(GeneratorWorld& frame) {
  // Runs one whole `prepare` inside the trace, so each call also moves the world on by a frame.
  // The lines stay in the order in which the device saw them.
  Lines out;
  for (std::string& line : frame.trace([&] { frame.prepare(); })) {
    // The space after the name matters: without it the prefix would also match longer call names
    // such as the creation of a bind group layout.
    if (line.starts_with("create_bind_group ") ||
        line.starts_with("create_texture 'lightprobe_placeholder'")) {
      out.push_back(std::move(line));
    }
  }
  return out;
}

TEST(GeneratorBindGroupsTest, MissingLevelsMakeNoTexturesAndSplitGroupsShareNothingButTheConstants) {
  struct Case {
    // The limit the null device is created with. From 12 upwards both downsampling passes share
    // one group; below that each pass has its own.
    std::uint32_t storage_textures;
    std::uint32_t width;
    // The destinations past the intermediate texture's levels, all bound to the shared placeholder.
    std::size_t placeholders;
    // The downsampling lines expected at the head of the frame's bind groups.
    Lines downsampling;
  };
  // The combined group has six entries more than a split one, for the six destinations that the
  // other pass writes.
  const Lines combined{"create_bind_group 'downsampling_bind_group_combined_first' entries 15"};
  const Lines split{"create_bind_group 'downsampling_first_bind_group' entries 9",
                    "create_bind_group 'downsampling_second_bind_group' entries 9"};
  // W = 1: nothing below the base level; W = 128: level 7 only past the first pass; W = 4096 and
  // 8192: every destination is real.
  const Case cases[] = {{64, 1, 12, combined},  {6, 1, 12, split},      {6, 64, 6, split},
                        {6, 128, 5, split},     {64, 128, 5, combined}, {6, 4096, 0, split},
                        {64, 8192, 0, combined}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " with " << c.storage_textures << " storage textures");
    // A new world for each case, because the storage texture limit is fixed when the world is made
    // and groups from an earlier case must not show up in the trace.
    GeneratorWorld frame(c.storage_textures);
    const Entity entity = frame.generated_map(c.width);
    // The scope has to be open before `prepare` and closed after it, so that a group the device
    // rejects becomes a failure with the device's message.
    frame.device().gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    const Lines made = made_groups_and_placeholders(frame);
    if (const auto error = frame.device().gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;

    const std::size_t placeholders = static_cast<std::size_t>(
        std::count(made.begin(), made.end(), "create_texture 'lightprobe_placeholder' 1x1x6 Rgba16Float"));
    EXPECT_EQ(placeholders, 0U) << c.placeholders << " missing levels take the placeholder made at start";
    // The expected lines are built in creation order: downsampling, one radiance group per
    // specular level, irradiance, copy. The vectors are compared whole, so a change of order fails
    // as well as a missing group.
    Lines expected = c.downsampling;
    const std::uint32_t levels = mip_level_count(c.width);
    for (std::uint32_t level = 0; level < levels; ++level) {
      expected.push_back(fmt::format("create_bind_group 'radiance_bind_group_mip_{}' entries 5", level));
    }
    expected.push_back("create_bind_group 'irradiance_bind_group' entries 5");
    expected.push_back("create_bind_group 'copy_bind_group' entries 2");
    Lines groups;
    std::copy_if(made.begin(), made.end(), std::back_inserter(groups),
                 [](const std::string& line) { return line.starts_with("create_bind_group "); });
    EXPECT_EQ(groups, expected);

    const auto* bound = frame.world.entity(entity).get<GeneratorBindGroups>();
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->radiance.size(), levels);
    // With the combined layout both fields refer to the same group, so their ids agree; with the
    // split layout they must differ.
    EXPECT_EQ(bound->downsampling_first.id() == bound->downsampling_second.id(), c.storage_textures >= 12);
  }
}

// The placeholder is made once, at render start: maps missing levels in frame after frame make no
// texture for them.
TEST(GeneratorBindGroupsTest, ThePlaceholderIsMadeOnceForEveryMapAndFrame) {
  // Both layouts are covered: a limit of 6 splits the downsampling groups and 64 combines them.
  for (const std::uint32_t storage_textures : {6U, 64U}) {
    SCOPED_TRACE(testing::Message() << storage_textures << " storage textures");
    GeneratorWorld frame(storage_textures);
    const auto placeholders_in = [](const Lines& lines) {
      return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("create_texture 'lightprobe_placeholder'");
      });
    };
    // The start-up system is run once more by hand under the trace, to show that one run makes
    // exactly one placeholder. It has to be initialized against the world before it can run.
    const Lines startup = frame.trace([&] {
      auto again = kelvra_ecs::into_system<&initialize_generated_environment_map_resources>();
      (void)again.initialize(frame.world);
      EXPECT_TRUE(again.run(frame.world));
    });
    EXPECT_EQ(placeholders_in(startup), 1);
    EXPECT_TRUE(frame.world.contains_resource<GeneratorPlaceholder>());

    // Twelve levels missing, six, and one.
    const Entity one = frame.generated_map(1);
    frame.generated_map(64);
    frame.generated_map(128);
    frame.device().gpu_device().push_error_scope(gpu::ErrorFilter::Validation);
    // Groups are prepared in all three frames, so a texture made lazily in the first frame or
    // again in a later one would be counted.
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      EXPECT_EQ(placeholders_in(frame.trace([&] { frame.prepare(); })), 0);
    }
    if (const auto error = frame.device().gpu_device().pop_error_scope()) ADD_FAILURE() << error->message;
    // Guards the zero counts above: they would also hold if no bind groups had been built at all.
    EXPECT_NE(frame.world.entity(one).get<GeneratorBindGroups>(), nullptr);
  }
}

TEST(GeneratorBindGroupsTest, WithoutPreparedBlueNoiseLastFramesGroupsStayAndABadNoiseSizeStopsTheProgram) {
  GeneratorWorld frame;
  const Entity entity = frame.generated_map(16);
  frame.prepare();
  // The id is kept by value because later frames replace the component. The copy group stands in
  // for the whole set.
  const kelvra_render::render_resource::BindGroupId first =
      frame.world.entity(entity).get<GeneratorBindGroups>()->copy.id();

  // Not prepared: nothing is built, the entity keeps its groups, a new entity gets none.
  frame.world.insert_resource(Bluenoise{ImageHandle(platform::base::Uuid::from_u128(0xDEAD))});
  const Entity fresh = frame.generated_map(16);
  // This call also runs the frame under test; the two checks below look at the state it leaves
  // behind.
  EXPECT_TRUE(made_groups_and_placeholders(frame).empty());
  EXPECT_EQ(frame.world.entity(entity).get<GeneratorBindGroups>()->copy.id(), first);
  EXPECT_FALSE(frame.world.entity(fresh).contains<GeneratorBindGroups>());

  // Prepared again: rebuilt.
  frame.world.insert_resource(Bluenoise{frame.image(0xB2, 8, 8, 1)});
  frame.prepare();
  // A new id proves that the old entity's groups were built anew and not merely kept, while the
  // entity skipped before now gets its first set.
  EXPECT_NE(frame.world.entity(entity).get<GeneratorBindGroups>()->copy.id(), first);
  EXPECT_TRUE(frame.world.entity(fresh).contains<GeneratorBindGroups>());

  // Both sides are 48 here, yet the message names the width, so the width is checked first.
  frame.world.insert_resource(Bluenoise{frame.image(0xB3, 48, 48, 1)});
  EXPECT_EQ(platform::testing::panic_text([&] { frame.prepare(); }),
            "the blue-noise texture's width must be a power of two, got 48");
  // The width of 64 passes, which lets the height check be reached.
  frame.world.insert_resource(Bluenoise{frame.image(0xB4, 64, 3, 1)});
  EXPECT_EQ(platform::testing::panic_text([&] { frame.prepare(); }),
            "the blue-noise texture's height must be a power of two, got 3");
}

// Both nodes over the frame's world.
struct NodeFrame {
  // The default of 64 storage textures gives the combined downsampling group; passing 6 gives the
  // split ones.
  explicit NodeFrame(std::uint32_t storage_textures = 64) : frame(storage_textures) {}
  // Has to stay the first member: members are initialized in the order they are declared, and both
  // nodes are built from this world.
  GeneratorWorld frame;
  DownsamplingNode downsampling = DownsamplingNode::from_world(frame.world);
  FilteringNode filtering = FilteringNode::from_world(frame.world);
};

// The expected commands of one compute pass. The pipeline is set once at the start, so every bind
// group and dispatch in `body` runs with it.
Lines pass(const std::string& label, const std::string& pipeline, const Lines& body) {
  Lines out{"begin_compute_pass '" + label + "'", "set_pipeline '" + pipeline + "'"};
  out.insert(out.end(), body.begin(), body.end());
  out.push_back("end_compute_pass");
  return out;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(GeneratorNodes, DownsamplingCopiesThenBuildsTheChainAndFilteringWritesEveryLevelThenTheDiffuseMap) {
  NodeFrame nodes;
  nodes.frame.generated_map(512);
  nodes.frame.generated_map(8192);
  nodes.frame.prepare();
  // Needed before either node runs, since a node whose pipelines are not ready records nothing.
  nodes.frame.stand_in_pipelines();

  // Three workgroup counts per side for one map. For 512 the copy takes 512 / 8 = 64, the first
  // pass 512 / 64 = 8, and the second, which starts from the 8 x 8 level 6, takes 1. The third
  // dispatch number is the six faces.
  const auto downsampling = [](std::uint32_t copy, std::uint32_t first, std::uint32_t second,
                               const char* group) {
    return concat({pass("lightprobe_copy", "copy_pipeline",
                        {"set_bind_group 0 'copy_bind_group'", fmt::format("dispatch {} {} 6", copy, copy)}),
                   pass("lightprobe_downsampling_first_pass", "downsampling_first_pipeline",
                        {std::string("set_bind_group 0 '") + group + "'",
                         fmt::format("dispatch {} {} 6", first, first)}),
                   pass("lightprobe_downsampling_second_pass", "downsampling_second_pipeline",
                        {std::string("set_bind_group 0 '") + group + "'",
                         fmt::format("dispatch {} {} 6", second, second)})});
  };
  // An 8192 source has two 64 x 64 blocks of level 6 on each side.
  const char* combined = "downsampling_bind_group_combined_first";
  // Maps come in the order they were added, and all three passes of one are recorded before the
  // next map starts.
  EXPECT_EQ(nodes.frame.run(nodes.downsampling),
            concat({downsampling(64, 8, 1, combined), downsampling(1024, 128, 2, combined)}));

  const auto filtering = [](std::uint32_t width) {
    Lines radiance;
    const std::uint32_t levels = mip_level_count(width);
    for (std::uint32_t level = 0; level < levels; ++level) {
      // Small levels still need one workgroup: for 512, level 6 has 8 / 8 = 1, while level 7 has 4
      // / 8 = 0 and is raised to 1.
      const std::uint32_t side = std::max((width >> level) / 8, 1U);
      radiance.push_back(fmt::format("set_bind_group 0 'radiance_bind_group_mip_{}'", level));
      radiance.push_back(fmt::format("dispatch {} {} 6", side, side));
    }
    return concat({pass("lightprobe_radiance_map", "radiance_pipeline", radiance),
                   pass("lightprobe_irradiance_map", "irradiance_pipeline",
                        {"set_bind_group 0 'irradiance_bind_group'", "dispatch 4 4 6"})});
  };
  // The diffuse dispatch stays at 4 x 4 x 6 for both widths because the diffuse map does not grow
  // with the source.
  const Lines filtered = nodes.frame.run(nodes.filtering);
  EXPECT_EQ(filtered, concat({filtering(512), filtering(8192)}));

  // With a recorder every pass is a timing span of its label.
  Lines spans;
  (void)nodes.frame.run(nodes.downsampling, &spans);
  (void)nodes.frame.run(nodes.filtering, &spans);
  const Lines one_map{"lightprobe_copy", "lightprobe_downsampling_first_pass",
                      "lightprobe_downsampling_second_pass"};
  // Both runs add to the same list, so the six downsampling spans come first and the filtering
  // spans of the two maps follow.
  EXPECT_EQ(spans, concat({one_map,
                           one_map,
                           {"lightprobe_radiance_map", "lightprobe_irradiance_map", "lightprobe_radiance_map",
                            "lightprobe_irradiance_map"}}));
}

TEST(GeneratorNodes, SplitGroupsBindTheirOwnGroupAndAOneTexelSourceDispatchesOneWorkgroupPerFace) {
  NodeFrame nodes(6);
  // One texel has a single specular level, so only the group of level 0 is dispatched, and each
  // count that would divide down to 0 becomes 1.
  nodes.frame.generated_map(1);
  nodes.frame.prepare();
  nodes.frame.stand_in_pipelines();
  EXPECT_EQ(nodes.frame.run(nodes.downsampling),
            concat({pass("lightprobe_copy", "copy_pipeline",
                         {"set_bind_group 0 'copy_bind_group'", "dispatch 1 1 6"}),
                    pass("lightprobe_downsampling_first_pass", "downsampling_first_pipeline",
                         {"set_bind_group 0 'downsampling_first_bind_group'", "dispatch 1 1 6"}),
                    pass("lightprobe_downsampling_second_pass", "downsampling_second_pipeline",
                         {"set_bind_group 0 'downsampling_second_bind_group'", "dispatch 1 1 6"})}));
  EXPECT_EQ(nodes.frame.run(nodes.filtering),
            concat({pass("lightprobe_radiance_map", "radiance_pipeline",
                         {"set_bind_group 0 'radiance_bind_group_mip_0'", "dispatch 1 1 6"}),
                    pass("lightprobe_irradiance_map", "irradiance_pipeline",
                         {"set_bind_group 0 'irradiance_bind_group'", "dispatch 4 4 6"})}));
}

TEST(GeneratorNodes, APipelineNotReadyRecordsNothingForItsNodeAndAnEntityWithoutGroupsIsSkipped) {
  NodeFrame nodes;
  nodes.frame.generated_map(64);
  nodes.frame.prepare();
  // An entity whose groups were never built takes no part.
  nodes.frame.generated_map(64);

  // The real pipelines have no shaders yet: neither node records anything.
  EXPECT_TRUE(nodes.frame.run(nodes.downsampling).empty());
  EXPECT_TRUE(nodes.frame.run(nodes.filtering).empty());

  // Only the copy pipeline still waiting: the downsampling records none of its three passes while
  // filtering goes ahead.
  nodes.frame.stand_in_pipelines();
  auto pipelines = nodes.frame.world.resource<GeneratorPipelines>();
  pipelines.copy =
      nodes.frame.world.resource<kelvra_render::render_resource::PipelineCache>().queue_compute_pipeline({});
  nodes.frame.world.insert_resource(pipelines);
  EXPECT_TRUE(nodes.frame.run(nodes.downsampling).empty());
  const Lines filtered = nodes.frame.run(nodes.filtering);
  // Exactly one radiance pass although two maps exist: the second was added after `prepare` and
  // has no groups to bind.
  EXPECT_EQ(std::count(filtered.begin(), filtered.end(), "begin_compute_pass 'lightprobe_radiance_map'"), 1);
}

}  // namespace
}  // namespace kelvra_pbr::light_probe::generate::generate_passes_test
