#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/io/memory.hpp>
#include <kelvra_asset/io/source.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/testing/gated_reader.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include "render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/render_resource/pipeline_specializer.hpp"
#include "kelvra_render/shader_assets.hpp"

namespace kelvra_render::shader_assets_test {

// Makes a WGSL shader of a ".held" file. A test announces it first and registers it later, so that
// a shader load stays under way for as long as the test likes.
struct HeldLoader {
  using Asset = kelvra_shader::Shader;
  using Settings = std::monostate;
  struct Error {
    std::string message;
    [[nodiscard]] std::string to_string() const { return message; }
  };

  static constexpr std::string_view EXTENSIONS[] = {"held"};
  [[nodiscard]] std::span<const std::string_view> extensions() const { return EXTENSIONS; }

  kelvra_tasks::Async<platform::base::Expected<kelvra_shader::Shader, Error>> load(kelvra_asset::io::Reader& reader,
                                                                                   const std::monostate& /*settings*/,
                                                                                   kelvra_asset::LoadContext& /*context*/) const {
    std::vector<std::uint8_t> bytes;
    auto reading = reader.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) co_return platform::base::Unexpected(Error{read.error().to_string()});
    const std::string text(bytes.begin(), bytes.end());
    co_return kelvra_shader::Shader::from_wgsl(kelvra_asset::CowText::shared(text), "held.wgsl");
  }
};

}  // namespace kelvra_render::shader_assets_test

inline constexpr kelvra_reflect::NamedPath HELD_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_render::shader_assets_test", "HeldLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_render::shader_assets_test::HeldLoader>
    : kelvra_reflect::NamedTypePath<HELD_LOADER_PATH> {};

namespace kelvra_render::shader_assets_test {

using kelvra_asset::Assets;
using kelvra_shader::Shader;

using testing::update_until;

TEST(ShaderAssets, RegistrationMakesShadersAnAssetTypeWithTheirLoader) {
  kelvra_app::App app = testing::render_test_app();
  kelvra_ecs::World& world = app.world();
  EXPECT_TRUE(world.contains_resource<Assets<Shader>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetEvent<Shader>>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetLoadFailedEvent<Shader>>>());
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  EXPECT_NE(registry->get_with_type_path("kelvra_asset::handle::Handle<kelvra_shader::shader::Shader>"), nullptr);
}

TEST(ShaderAssets, TheCoreLibrariesLoadFromTheEmbeddedSourceAndServeImports) {
  kelvra_app::App app = testing::render_test_app();
  load_core_shader_libraries(app);
  const auto& kept = app.world().resource<CoreShaderLibraryHandles>().handles;
  ASSERT_EQ(kept.size(), 3U);
  const auto& shaders = app.world().resource<Assets<Shader>>();
  ASSERT_TRUE(update_until(app, [&] {
    for (const auto& handle : kept)
      if (shaders.get(handle.id()) == nullptr) return false;
    return true;
  }));
  EXPECT_EQ(shaders.get(kept[0].id())->import_path, kelvra_shader::ShaderImport::Custom("kelvra_render::maths"));
  EXPECT_EQ(shaders.get(kept[2].id())->path, "embedded://kelvra_render/bindless.wgsl");
  const auto again = app.world().resource<kelvra_asset::AssetServer>().load<Shader>(
      kelvra_asset::AssetPath::parse_static("embedded://kelvra_render/maths.wgsl"));
  EXPECT_EQ(again.id(), kept[0].id());

  // A pipeline whose shader imports from the maths library is made once the library is in the
  // render world.
  const auto user = app.world().resource_mut<Assets<Shader>>().add(Shader::from_wgsl(R"(
#import kelvra_render::maths::PI
@group(0) @binding(0) var<storage, read_write> out: f32;
@compute @workgroup_size(1) fn main() { out = PI; }
)", "user.wgsl"));
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  render_resource::ComputePipelineDescriptor descriptor;
  descriptor.shader = user;
  const auto id = render.resource<PipelineCache>().queue_compute_pipeline(descriptor);
  EXPECT_TRUE(update_until(app, [&] { return render.resource<PipelineCache>().get_compute_pipeline(id) != nullptr; }));
}

// One compute pipeline per shader of the app's two.
struct ShaderPicker {
  using Key = int;
  std::vector<kelvra_asset::Handle<Shader>> shaders;
  render_resource::ComputePipelineDescriptor specialize(const Key& key) const {
    render_resource::ComputePipelineDescriptor descriptor;
    descriptor.shader = shaders.at(static_cast<std::size_t>(key));
    return descriptor;
  }
};

TEST(ShaderAssets, AnImportThatNoPluginRegistersFailsItsPipelineOnceNoShaderIsLoading) {
  kelvra_app::App app = testing::render_test_app();
  const platform::log::CaptureLogs logs;
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  auto& embedded = app.world().resource_mut<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  const auto embed = [&](std::string_view path, std::string_view text) {
    embedded.insert_asset(
        "", path,
        kelvra_asset::io::memory::DataBytes(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end())));
  };
  // The core libraries provide the import of the pipeline that is made.
  load_core_shader_libraries(app);
  const auto drawn = app.world().resource_mut<Assets<Shader>>().add(Shader::from_wgsl(R"(
#import kelvra_render::maths::PI
@group(0) @binding(0) var<storage, read_write> out: f32;
@compute @workgroup_size(1) fn main() { out = PI; }
)", "drawn.wgsl"));
  embed("game/ocean.wgsl", R"(
#import game::waves::height
@group(0) @binding(0) var<storage, read_write> out: f32;
@compute @workgroup_size(1) fn main() { out = height(1.0); }
)");
  const auto ocean = server.load<Shader>(kelvra_asset::AssetPath::parse_static("embedded://game/ocean.wgsl"));
  // A shader load that stays under way until the test registers its loader. While it lasts, it
  // might still bring the missing module; in the end it brings another one.
  kelvra_asset::preregister_asset_loader<HeldLoader>(app, {"held"});
  embed("game/tides.held", "#define_import_path game::tides\nfn tide() -> f32 { return 1.0; }\n");
  const auto tides = server.load<Shader>(kelvra_asset::AssetPath::parse_static("embedded://game/tides.held"));

  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  render_resource::SpecializedComputePipelines<ShaderPicker> pipelines;
  const ShaderPicker picker{{drawn, ocean}};
  const auto drawn_id = pipelines.specialize(render.resource<PipelineCache>(), picker, 0);
  const auto ocean_id = pipelines.specialize(render.resource<PipelineCache>(), picker, 1);
  const auto ocean_error = [&]() -> const kelvra_shader::PipelineCacheError* {
    const auto* state = render.resource<PipelineCache>().get_compute_pipeline_state(ocean_id);
    return state != nullptr ? state->error() : nullptr;
  };
  const auto error_lines = [&] {
    std::vector<std::string> errors;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Error) errors.push_back(record.message);
    }
    return errors;
  };

  // The other pipeline is made; the importing one waits, silently, while the load lasts.
  ASSERT_TRUE(update_until(app, [&] {
    const kelvra_shader::PipelineCacheError* error = ocean_error();
    return render.resource<PipelineCache>().get_compute_pipeline(drawn_id) != nullptr && error != nullptr &&
           error->kind() == kelvra_shader::PipelineCacheError::Kind::ShaderImportNotYetAvailable;
  }));
  for (int frame = 0; frame < 10; ++frame) app.update();
  ASSERT_TRUE(server.is_loading_any<Shader>());
  // Between attempts the pipeline is queued again, so its state is the retryable error or none.
  EXPECT_TRUE(ocean_error() == nullptr || ocean_error()->is_retryable()) << ocean_error()->to_string();
  EXPECT_EQ(render.resource<PipelineCache>().get_compute_pipeline(ocean_id), nullptr);
  EXPECT_TRUE(error_lines().empty());

  // Once no shader is loading, the wait ends in the pipeline's error, which names the shader and
  // the import, logged once.
  kelvra_asset::register_asset_loader(app, HeldLoader{});
  ASSERT_TRUE(update_until(app, [&] { return ocean_error() != nullptr && !ocean_error()->is_retryable(); }));
  EXPECT_NE(app.world().resource<Assets<Shader>>().get(tides.id()), nullptr);
  const std::string expected =
      "Shader \"embedded://game/ocean.wgsl\" imports game::waves, which no loaded or loading shader provides";
  EXPECT_EQ(ocean_error()->to_string(), expected);
  for (int frame = 0; frame < 10; ++frame) app.update();
  EXPECT_NE(render.resource<PipelineCache>().get_compute_pipeline(drawn_id), nullptr);
  EXPECT_EQ(error_lines(), std::vector<std::string>{fmt::format("pipeline {} failed: {}", ocean_id.index, expected)});
}

// A chain of shader libraries, each importing the one before it, and a pipeline for each library
// whose shader imports it. A gated source holds every file, and the test lets them load one at a
// time, in an order each app shuffles, running frames until each file is stored; whatever the
// order and at whatever frame, every pipeline is made and nothing is reported, also when the last
// file to arrive is an import that pipelines have waited for.
TEST(ShaderAssets, PipelinesWhoseImportsArriveLateAndInAnyOrderAreAllMade) {
  constexpr int LIBRARIES = 6;
  const auto bytes = [](const std::string& text) {
    return kelvra_asset::io::memory::DataBytes(
        std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
  };
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(fmt::format("shuffled with seed {}", seed));
    const kelvra_asset::io::memory::Dir dir;
    const auto gate = std::make_shared<kelvra_asset::testing::ReadGate>();
    kelvra_app::App app = testing::render_test_app([&](kelvra_app::App& app) {
      app.world().get_resource_or_init<kelvra_asset::io::source::AssetSourceBuilders>().insert(
          kelvra_asset::CowText::from_static("gated"),
          kelvra_asset::io::source::AssetSourceBuilder().with_reader([dir, gate] {
            return kelvra_asset::testing::gated_reader(
                kelvra_asset::io::erase_reader(kelvra_asset::io::memory::MemoryAssetReader(dir)), gate);
          }));
    });
    const platform::log::CaptureLogs logs;
    const auto& server = app.world().resource<kelvra_asset::AssetServer>();
    std::vector<std::pair<std::string, kelvra_asset::Handle<Shader>>> files;
    std::vector<kelvra_asset::Handle<Shader>> users;
    const auto load = [&](const std::string& file, const std::string& text) {
      dir.insert_asset(file, bytes(text));
      files.emplace_back(file, server.load<Shader>(kelvra_asset::AssetPath::parse("gated://" + file).into_owned()));
      return files.back().second;
    };
    for (int k = 0; k < LIBRARIES; ++k) {
      load(fmt::format("lib{}.wgsl", k),
           k == 0 ? std::string("#define_import_path game::lib0\nfn value0() -> f32 { return 1.0; }\n")
                  : fmt::format("#define_import_path game::lib{0}\n#import game::lib{1}::value{1}\n"
                                "fn value{0}() -> f32 {{ return value{1}() + 1.0; }}\n",
                                k, k - 1));
      users.push_back(load(fmt::format("user{}.wgsl", k),
                           fmt::format("#import game::lib{0}::value{0}\n"
                                       "@group(0) @binding(0) var<storage, read_write> out: f32;\n"
                                       "@compute @workgroup_size(1) fn main() {{ out = value{0}(); }}\n",
                                       k)));
    }
    kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
    std::vector<render_resource::CachedComputePipelineId> pipelines;
    for (const auto& user : users) {
      render_resource::ComputePipelineDescriptor descriptor;
      descriptor.shader = user;
      pipelines.push_back(render.resource<PipelineCache>().queue_compute_pipeline(descriptor));
    }

    std::mt19937 random(seed);
    std::shuffle(files.begin(), files.end(), random);
    // The last to arrive is a library: the moment no load is left is the one an import waits for.
    const auto last_library = std::find_if(files.rbegin(), files.rend(), [](const auto& file) {
      return file.first.starts_with("lib");
    });
    std::iter_swap(last_library, files.rbegin());
    const auto& shaders = app.world().resource<Assets<Shader>>();
    for (const auto& [file, handle] : files) {
      gate->release(file);
      ASSERT_TRUE(update_until(app, [&, &handle = handle] { return shaders.get(handle.id()) != nullptr; })) << file;
      // A few more frames or none, so that files arrive at every phase of the pipelines' retries.
      for (auto frames = random() % 3; frames > 0; --frames) app.update();
    }
    ASSERT_TRUE(update_until(app, [&] {
      return std::all_of(pipelines.begin(), pipelines.end(), [&](const auto& id) {
        return render.resource<PipelineCache>().get_compute_pipeline(id) != nullptr;
      });
    })) << [&] {
      std::string states;
      for (const auto& id : pipelines) {
        const auto* state = render.resource<PipelineCache>().get_compute_pipeline_state(id);
        const auto* error = state != nullptr ? state->error() : nullptr;
        states += fmt::format("\npipeline {}: {}", id.index, error != nullptr ? error->to_string() : "no error");
      }
      return states;
    }();
    for (const auto& record : logs.records())
      EXPECT_NE(record.level, platform::log::Level::Error) << record.message;
  }
}

}  // namespace kelvra_render::shader_assets_test
