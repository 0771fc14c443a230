/*
 * Runs the shader loader inside an application and also on its own. A fixture puts the asset
 * server over a temporary folder; a test writes files there, requests a path and waits for the
 * stored shader or the load error. The building step is also called directly, and then a panic
 * reaches the test as an exception, where the server would turn it into a load error. A file and
 * the meta file beside it have to be in place before the path is requested.
 */
#include "kelvra_shader/shader_loader.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/io/memory.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_tasks/future.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_shader::shader::shader_loader_test {

using kelvra_asset::AssetPath;
using kelvra_asset::Handle;
using platform::testing::TempFolder;

constexpr std::string_view WATER = "fn wave(t: f32) -> f32 { return sin(t); }\n";
// Two quoted asset paths with a named module between them, and `main` uses an item of each. The
// quoted ones name files to load and the named one does not, which is why the test below expects
// three imports but two file dependencies.
constexpr std::string_view OCEAN = R"(#import "shaders/water.wgsl"::wave
#import kelvra_render::maths::PI
#import "shaders/foam.wgsl"::foam
fn main() -> f32 { return wave(PI) + foam(PI); }
)";

// Gives the loader an owned copy, independent of the caller's text.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The warnings the loader logged.
std::size_t loader_warnings(const platform::log::CaptureLogs& logs) {
  // Level, target and the full message must all match, so warnings from other parts of the app
  // during a load do not disturb the count. If the loader's message is reworded, this returns zero
  // and the text here has to follow.
  std::size_t count = 0;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == "kelvra_shader::shader" &&
        record.message ==
            "Tried to load a non-wgsl shader with shader defs, this isn't supported: The shader defs will be "
            "ignored.") {
      ++count;
    }
  }
  return count;
}

// An App with the asset plugin over a temporary folder, the shader asset type and the loader.
struct LoaderApp {
  LoaderApp() {
    kelvra_asset::AssetPlugin assets;
    // The folder has to be set before the next statement, which moves the plugin into the app.
    assets.asset_folder = folder.path();
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets));
    kelvra_asset::init_asset<Shader>(app);
    kelvra_asset::register_asset_loader(app, ShaderLoader{});
  }

  [[nodiscard]] const kelvra_asset::AssetServer& server() const {
    return app.world().resource<kelvra_asset::AssetServer>();
  }
  // Gives a pointer into the app's asset storage, or null when nothing is stored for the handle.
  // Read it before the next `update`, which may change that storage.
  [[nodiscard]] const Shader* get(const Handle<Shader>& handle) const {
    return app.world().resource<kelvra_asset::Assets<Shader>>().get(handle);
  }

  // The shader at `path` once stored, or the text of its load failure and the loader's error.
  struct Outcome {
    // A finished load sets either `shader` or `error`. If the wait ends with no outcome, all three
    // stay empty.
    std::optional<Shader> shader;
    std::optional<std::string> error;
    // Set along with `error` when the failure carries an error of the loader itself. It can be
    // empty while `error` is set, so tests check it before use.
    std::optional<ShaderLoaderError> loader_error;
  };
  Outcome load(std::string_view path) {
    // The path is made owned because loading goes on in other threads and must not depend on the
    // caller's text.
    const Handle<Shader> handle = server().load<Shader>(AssetPath::parse(path).into_owned());
    Outcome out;
    // Both callbacks write to `out` by reference, which holds because this call waits for the
    // outcome before it returns. The shader is copied out, so the result does not point into the
    // app's storage.
    const bool done = kelvra_asset::testing::await_load(
        app, handle, [&](const Shader& shader) { out.shader = shader; },
        [&](const kelvra_asset::AssetLoadError& error) {
          out.error = error.to_string();
          out.loader_error = kelvra_asset::testing::loader_error_of<ShaderLoaderError>(error);
        });
    // `ADD_FAILURE` is used because the fatal `ASSERT_` macros need a function that returns void.
    // The caller gets an empty outcome, and its own check on `shader` or `error` then stops the
    // test.
    if (!done) ADD_FAILURE() << "no outcome for " << path;
    return out;
  }

  // The building step alone, for a file at `path`, with a context that only makes handles.
  platform::base::Expected<Shader, ShaderLoaderError> build(std::string_view path, std::string_view text,
                                                            const ShaderSettings& settings = {}) {
    // Needs no file on disk: the path supplies the extension and the names, and the bytes come
    // from `text`.
    kelvra_asset::LoadContext context(server(), AssetPath::parse(path).into_owned(), false, false);
    return ShaderLoader{}.build(bytes_of(text), settings, context);
  }

  // Declared before `app`, so it is destroyed after it, and the folder object still exists while
  // the app shuts down.
  TempFolder folder{"kelvra-shader-loader"};
  kelvra_app::App app;
};

// The meta text that loads a file with the shader loader and these settings.
std::string meta_with(std::string_view settings) {
  // Written on one line, since no test here checks positions. The loader name must be the one that
  // the identity test pins.
  return "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_shader::shader::ShaderLoader\", "
         "settings: " +
         std::string(settings) + "))";
}

TEST(ShaderLoader, IdentityTowardsTheAssetSystem) {
  const kelvra_asset::ErasedAssetLoaderOf<ShaderLoader> erased{ShaderLoader{}};
  EXPECT_EQ(erased.type_name(), "kelvra_shader::shader::ShaderLoader");
  EXPECT_EQ(erased.asset_type_name(), "kelvra_shader::shader::Shader");
  EXPECT_EQ(erased.type_id(), kelvra_reflect::type_id_of<ShaderLoader>());
  EXPECT_EQ(erased.asset_type_id(), kelvra_reflect::type_id_of<Shader>());
  const std::vector<std::string_view> extensions(erased.extensions().begin(), erased.extensions().end());
  // The order is compared along with the content. Claiming an extension does not mean it can be
  // converted: `wesl` is listed here and panics in the failure test below.
  EXPECT_EQ(extensions, (std::vector<std::string_view>{"spv", "wgsl", "vert", "frag", "comp", "wesl"}));
  EXPECT_EQ(kelvra_reflect::TypePath<ShaderSettings>::type_path(), "kelvra_shader::shader::ShaderSettings");
  EXPECT_EQ(kelvra_reflect::TypePath<ShaderLoaderError>::type_path(),
            "kelvra_shader::shader::ShaderLoaderError");
}

TEST(ShaderLoader, EachKindLoadsByItsExtension) {
  LoaderApp t;
  t.folder.write("shaders/did12-water.wgsl", WATER);
  t.folder.write("empty.wgsl", "");
  t.folder.write("glsl/a.vert", "void main() {}");
  t.folder.write("glsl/a.frag", "void main() {}");
  t.folder.write("glsl/a.comp", "void main() {}");
  // Seven bytes are not a whole number of 32-bit words, and 0xFF cannot occur in UTF-8, so either
  // a length check or a text check would refuse this file.
  const std::vector<std::uint8_t> spirv = {0x03, 0x02, 0x23, 0x07, 0xFF, 0x00, 0xC3};
  t.folder.write("lit.spv", spirv);

  const auto water = t.load("shaders/did12-water.wgsl");
  ASSERT_TRUE(water.shader.has_value()) << water.error.value_or("");
  EXPECT_EQ(water.shader->path, "shaders/did12-water.wgsl");
  // The source declares no import path of its own, so the shader takes the path of its file.
  EXPECT_EQ(water.shader->import_path, ShaderImport::AssetPath("shaders/did12-water.wgsl"));
  EXPECT_EQ(water.shader->source.kind(), ShaderSource::Kind::Wgsl);
  EXPECT_EQ(water.shader->source.text(), WATER);
  EXPECT_TRUE(water.shader->shader_defs.empty());

  // An empty file is a valid shader with a path and no imports, not a failure.
  const auto empty = t.load("empty.wgsl");
  ASSERT_TRUE(empty.shader.has_value()) << empty.error.value_or("");
  EXPECT_EQ(empty.shader->source.text(), "");
  EXPECT_EQ(empty.shader->import_path, ShaderImport::AssetPath("empty.wgsl"));
  EXPECT_TRUE(empty.shader->imports.empty());

  // GLSL text does not state its stage, so the extension alone decides it.
  const std::pair<const char*, ShaderStage> stages[] = {{"glsl/a.vert", ShaderStage::Vertex},
                                                        {"glsl/a.frag", ShaderStage::Fragment},
                                                        {"glsl/a.comp", ShaderStage::Compute}};
  for (const auto& [path, stage] : stages) {
    const auto glsl = t.load(path);
    ASSERT_TRUE(glsl.shader.has_value()) << path << ": " << glsl.error.value_or("");
    EXPECT_EQ(glsl.shader->source.kind(), ShaderSource::Kind::Glsl) << path;
    EXPECT_EQ(glsl.shader->source.stage(), stage) << path;
    EXPECT_EQ(glsl.shader->path, path);
  }

  // SPIR-V bytes are taken as they are, whatever they hold.
  const auto lit = t.load("lit.spv");
  ASSERT_TRUE(lit.shader.has_value()) << lit.error.value_or("");
  EXPECT_EQ(lit.shader->source.kind(), ShaderSource::Kind::SpirV);
  EXPECT_EQ(std::vector<std::uint8_t>(lit.shader->source.bytes().begin(), lit.shader->source.bytes().end()),
            spirv);
  EXPECT_EQ(lit.shader->path, "lit.spv");
  EXPECT_TRUE(lit.shader->imports.empty());
}

TEST(ShaderLoader, EmbeddedShadersNameTheirSourceExceptSpirv) {
  LoaderApp t;
  // Static arrays, so the bytes outlive the app whose registry refers to them.
  static constexpr std::uint8_t GLOBALS[] = {'f', 'n', ' ', 'g', '(', ')', ' ', '{', '}'};
  static constexpr std::uint8_t WORDS[] = {0x03, 0x02, 0x23, 0x07};
  const auto& registry = t.app.world().resource_mut<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  registry.insert_asset("", "kelvra_render/globals.wgsl", kelvra_asset::io::memory::DataBytes(GLOBALS));
  registry.insert_asset("", "kelvra_render/lit.spv", kelvra_asset::io::memory::DataBytes(WORDS));

  const auto globals = t.load("embedded://kelvra_render/globals.wgsl");
  ASSERT_TRUE(globals.shader.has_value()) << globals.error.value_or("");
  EXPECT_EQ(globals.shader->path, "embedded://kelvra_render/globals.wgsl");
  EXPECT_EQ(globals.shader->import_path, ShaderImport::AssetPath("embedded://kelvra_render/globals.wgsl"));

  const auto lit = t.load("embedded://kelvra_render/lit.spv");
  ASSERT_TRUE(lit.shader.has_value()) << lit.error.value_or("");
  EXPECT_EQ(lit.shader->path, "kelvra_render/lit.spv");
  EXPECT_EQ(lit.shader->import_path, ShaderImport::AssetPath("kelvra_render/lit.spv"));
}

TEST(ShaderLoader, DefinitionsOfTheMetaFileApplyToWgslAndAreDroppedWithAWarningElsewhere) {
  LoaderApp t;
  const std::string settings =
      meta_with("(shader_defs: [Bool(\"SKINNED\", true), Int(\"LEVEL\", -2), UInt(\"N\", 4)])");
  // The meta file is found by its name: the full file name, extension included, followed by
  // `.meta`.
  t.folder.write("lit.wgsl", WATER);
  t.folder.write("lit.wgsl.meta", settings);
  t.folder.write("lit.frag", "void main() {}");
  t.folder.write("lit.frag.meta", settings);
  t.folder.write("lit.spv", std::string_view("\x03\x02\x23\x07", 4));
  t.folder.write("lit.spv.meta", settings);

  {
    // The capture starts before the load, and a fresh one is made for each load, so every count
    // starts at zero.
    const platform::log::CaptureLogs logs;
    const auto wgsl = t.load("lit.wgsl");
    ASSERT_TRUE(wgsl.shader.has_value()) << wgsl.error.value_or("");
    EXPECT_EQ(wgsl.shader->shader_defs,
              (std::vector<ShaderDefVal>{ShaderDefVal::Bool("SKINNED", true), ShaderDefVal::Int("LEVEL", -2),
                                         ShaderDefVal::UInt("N", 4)}));
    EXPECT_EQ(loader_warnings(logs), 0U);
  }
  for (const char* path : {"lit.frag", "lit.spv"}) {
    const platform::log::CaptureLogs logs;
    const auto other = t.load(path);
    ASSERT_TRUE(other.shader.has_value()) << path << ": " << other.error.value_or("");
    EXPECT_TRUE(other.shader->shader_defs.empty()) << path;
    // The settings hold three definitions, yet one warning is expected: it is logged per load, not
    // per definition.
    EXPECT_EQ(loader_warnings(logs), 1U) << path;
  }

  // A meta file that does not read fails the load with the reader's error.
  t.folder.write("broken.wgsl", WATER);
  t.folder.write("broken.wgsl.meta", meta_with("(shader_defs: [Int(\"A\", 2147483648)])"));
  // The shader text itself is valid, so the failure can come only from the meta file, whose value
  // is one above the largest 32-bit int.
  const auto broken = t.load("broken.wgsl");
  ASSERT_TRUE(broken.error.has_value());
  EXPECT_NE(broken.error->find("Integer is out of bounds"), std::string::npos) << *broken.error;
}

TEST(ShaderLoader, FailuresOfTheFileAndOfItsName) {
  LoaderApp t;
  t.folder.write("bad.wgsl", std::string_view("fn f() {}\n// \xC3\x28\n"));
  const auto bad = t.load("bad.wgsl");
  ASSERT_TRUE(bad.loader_error.has_value()) << bad.error.value_or("");
  ASSERT_NE(bad.loader_error->parse(), nullptr);
  // `fn f() {}` with its newline takes 10 bytes and `// ` takes 3, so the valid part is 13 bytes
  // long. 0xC3 opens a two-byte sequence but 0x28 cannot continue one, so the bad part is a single
  // byte.
  EXPECT_EQ(*bad.loader_error->parse(), (Utf8Error{13, 1}));
  EXPECT_EQ(bad.loader_error->to_string(),
            "Could not parse shader: invalid UTF-8 sequence of 1 bytes from index 13");
  EXPECT_EQ(bad.loader_error->debug_string(), "Parse(Utf8Error { valid_up_to: 13, error_len: Some(1) })");
  EXPECT_NE(
      bad.error->find("with asset loader 'kelvra_shader::shader::ShaderLoader': Could not parse shader: "),
      std::string::npos)
      << *bad.error;

  // "wesl" is claimed, so the file reaches this loader, which has no conversion for it.
  t.folder.write("new.wesl", "fn f() {}");
  const auto wesl = t.load("new.wesl");
  ASSERT_TRUE(wesl.error.has_value());
  // The server catches the panic and reports it as a failed load. The panic's own text is not part
  // of this message, so the rows below check it by calling `build` directly.
  EXPECT_EQ(*wesl.error,
            "Failed to load asset 'new.wesl', asset loader 'kelvra_shader::shader::ShaderLoader' panicked");

  // Extensions are matched with their case, so `WGSL` is not `wgsl`. A name that begins with its
  // single dot, as `.wgsl`, counts as having no extension.
  const std::pair<std::string_view, std::string_view> abnormal[] = {
      {"new.wesl", "unhandled extension: wesl"},
      {"shader.WGSL", "unhandled extension: WGSL"},
      {"shaders/noext", "a shader file needs an extension: shaders/noext"},
      {"shaders/.wgsl", "a shader file needs an extension: shaders/.wgsl"},
  };
  for (const auto& [path, message] : abnormal) {
    try {
      (void)t.build(path, "fn f() {}");
      // Reached only when `build` returns instead of throwing.
      ADD_FAILURE() << path << " built";
    } catch (const platform::base::Panic& panic) {
      EXPECT_EQ(panic.message(), message) << path;
    }
  }

  // Text kinds check their bytes; a text cut inside a sequence is incomplete.
  const auto cut = t.build("a.vert", "void main() {} \xE2\x82");
  ASSERT_FALSE(cut.has_value());
  // `void main() {} ` is 15 bytes long, and 0xE2 0x82 are the first two bytes of a three-byte
  // sequence. Because the text ends there, the message says incomplete and gives no length, unlike
  // the bad byte above.
  EXPECT_EQ(cut.error().to_string(), "Could not parse shader: incomplete UTF-8 byte sequence from index 15");
  const kelvra_asset::IoError io(kelvra_asset::IoErrorKind::NotFound, "gone");
  // The expected text is put together from the inner error's own output, so this fixes the
  // wrapper's part of the message and not the wording of the I/O error.
  EXPECT_EQ((ShaderLoaderError{io}).to_string(), "Could not load shader: " + io.to_string());
  EXPECT_EQ((ShaderLoaderError{io}).debug_string(), "Io(" + io.debug_string() + ")");
}

TEST(ShaderLoader, ImportsByAssetPathBecomeDependenciesInOrder) {
  LoaderApp t;
  // Built by hand and not through the fixture's `build`, because the dependencies recorded in the
  // context are read afterwards. The shader files are written further down, so building succeeds
  // without them.
  kelvra_asset::LoadContext context(t.server(), AssetPath::parse("shaders/ocean.wgsl"), false, false);
  const auto ocean = ShaderLoader{}.build(bytes_of(OCEAN), {}, context);
  ASSERT_TRUE(ocean.has_value());
  ASSERT_EQ(ocean->imports.size(), 3U);
  ASSERT_EQ(ocean->file_dependencies.size(), 2U);
  ASSERT_NE(ocean->file_dependencies[0].path(), nullptr);
  EXPECT_EQ(ocean->file_dependencies[0].path()->to_string(), "shaders/water.wgsl");
  EXPECT_EQ(ocean->file_dependencies[1].path()->to_string(), "shaders/foam.wgsl");
  // Each handle kept in the shader is also recorded in the context, which is what lets the server
  // wait for these files.
  EXPECT_EQ(context.dependency_ids().size(), 2U);
  for (const auto& handle : ocean->file_dependencies) {
    EXPECT_TRUE(context.dependency_ids().contains(handle.id().untyped()));
  }

  // Through the server, the shader counts as loaded with its dependencies once both files are.
  t.folder.write("shaders/ocean.wgsl", OCEAN);
  t.folder.write("shaders/water.wgsl", WATER);
  t.folder.write("shaders/foam.wgsl", "fn foam(t: f32) -> f32 { return t; }\n");
  const Handle<Shader> handle = t.server().load<Shader>(AssetPath::parse("shaders/ocean.wgsl"));
  // The files load on the IO task pool.
  ASSERT_TRUE(platform::testing::step_until(
      [&] {
        t.app.update();
        // Gives the pool's threads time to finish between two updates.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] { return t.server().is_loaded_with_dependencies(handle.id()); }));
  // No module named `kelvra_render::maths` exists in this app, yet the wait above ends: a named
  // import does not hold up loading.
  const Shader* stored = t.get(handle);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->file_dependencies.size(), 2U);
  for (const auto& dependency : stored->file_dependencies) EXPECT_NE(t.get(dependency), nullptr);

  // An import path that is no asset path ends the load abnormally.
  EXPECT_THROW((void)t.build("bad.wgsl", "#import \"a#\"::x\nfn f() -> f32 { return x; }\n"),
               platform::base::Panic);
}

}  // namespace kelvra_shader::shader::shader_loader_test
