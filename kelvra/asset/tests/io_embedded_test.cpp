/*
 * Checks embedded assets in three steps: how an asset's path is derived from the source file that
 * embeds it, how a registry backs an asset source, and how compiled-in files get into that
 * registry. The path tests call _embedded_asset_path directly and need no registry. The others
 * fill an EmbeddedAssetRegistry first and then read it back through an erased reader, where
 * read_all blocks on the read and hands over plain bytes to compare.
 */
#include "kelvra_asset/io/embedded.hpp"
#include "kelvra_asset/io/source.hpp"

#include "kelvra_app/app.hpp"

#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::embedded_sample {
// Needs an EmbeddedAssetRegistry resource in the app's world; without one the call panics.
void register_embedded_samples(kelvra_app::App& app);
AssetPath embedded_sample_path(std::string_view asset_path);
}  // namespace kelvra_asset::embedded_sample

namespace kelvra_asset::io::embedded::io_embedded_test {

using kelvra_tasks::block_on;
using platform::testing::panic_text;

// A failed open records a test failure and gives an empty vector, so a caller that expects an
// empty file cannot pass by mistake.
std::vector<std::uint8_t> read_all(const ErasedAssetReader& reader, std::string_view path) {
  auto file = block_on(reader.read(path));
  if (!file.has_value()) {
    ADD_FAILURE() << file.error().to_string();
    return {};
  }
  std::vector<std::uint8_t> out;
  (void)block_on((*file)->read_to_end(out));
  return out;
}

TEST(AssetIoEmbedded, PathFromTheSourceFileLocation) {
  struct Case {
    std::string_view package, file, asset, expected;
  };
  for (const Case& c : {
           // The folders between src and the file name are kept: here "render" remains, giving
           // package, then "render", then the asset. The next row must give the same result from
           // backslashes.
           Case{"kelvra_pbr", "/home/u/kelvra/pbr/src/render/mesh.cpp", "mesh.wgsl", "kelvra_pbr/render/mesh.wgsl"},
           Case{"kelvra_pbr", "C:\\work\\kelvra\\pbr\\src\\render\\mesh.cpp", "mesh.wgsl", "kelvra_pbr/render/mesh.wgsl"},
           Case{"kelvra_render", "kelvra/render/src/globals.cpp", "globals.wgsl", "kelvra_render/globals.wgsl"},
           Case{"p", "src/a.cpp", "x.wgsl", "p/x.wgsl"},
           // The nearest ancestor named src wins; "mysrc" is not "src".
           Case{"p", "/r/src/gen/src/deep/a.cpp", "x.wgsl", "p/deep/x.wgsl"},
           Case{"p", "/r/src/mysrc/a.cpp", "x.wgsl", "p/mysrc/x.wgsl"},
           Case{"p", "/r/src/a/b/c.cpp", "sub/x.wgsl", "p/a/b/sub/x.wgsl"},
           Case{"p", "/r/./src//a/c.cpp", "x.wgsl", "p/a/x.wgsl"},
       }) {
    EXPECT_EQ(_embedded_asset_path(c.package, "src", c.file, c.asset), c.expected) << c.file;
  }
  // A prefix of several components matches them all.
  EXPECT_EQ(_embedded_asset_path("p", "lib/src", "/r/lib/src/a/c.cpp", "x"), "p/a/x");
  // Empty even for a path in which _embedded_asset_path would find "src".
  EXPECT_EQ(watched_path("/r/src/a.cpp", "x.wgsl"), "");
}

TEST(AssetIoEmbedded, NoSourcePrefixStops) {
  // Components are compared whole, so a folder that merely ends in "src" does not match.
  EXPECT_EQ(panic_text([] { (void)_embedded_asset_path("p", "src", "/r/mysrc/a.cpp", "x"); }),
            "Failed to find src_prefix \"src\" in \"/r/mysrc/a.cpp\"");
  // The working path (backslashes turned) is what the message shows; the file
  // itself is never a candidate.
  EXPECT_EQ(panic_text([] { (void)_embedded_asset_path("p", "src", "a\\src", "x"); }),
            "Failed to find src_prefix \"src\" in \"a/src\"");
  EXPECT_EQ(panic_text([] { (void)_embedded_asset_path("p", "src", "", "x"); }),
            "Failed to find src_prefix \"src\" in \"\"");
  // Both components must match in a row: "src" is there, but "x" stands before it instead of
  // "lib".
  EXPECT_EQ(panic_text([] { (void)_embedded_asset_path("p", "lib/src", "/x/src/a.cpp", "x"); }),
            "Failed to find src_prefix \"lib/src\" in \"/x/src/a.cpp\"");
}

TEST(AssetIoEmbedded, RegisteredSourceServesTheTree) {
  EmbeddedAssetRegistry registry;
  registry.insert_asset("", "kelvra_x/a.wgsl", std::vector<std::uint8_t>{1});
  // Same path again: the later bytes replace the earlier ones, so the reads below expect 2.
  registry.insert_asset("", "kelvra_x/a.wgsl", std::vector<std::uint8_t>{2});
  source::AssetSourceBuilders builders;
  builders.ensure_default_source(
      source::AssetSourceBuilder().with_reader([] { return erase_reader(memory::MemoryAssetReader(memory::Dir())); }));
  registry.register_source(builders);
  registry.register_source(builders);
  // Registering twice leaves one entry, and the default source is not counted here.
  EXPECT_EQ(builders.sources.size(), 1u);

  // Capturing has to start before the build, which is what logs the warning.
  platform::log::CaptureLogs logs;
  const source::AssetSources sources = builders.build_sources(true, true);
  std::vector<std::string> messages;
  for (const auto& record : logs.records()) messages.push_back(record.message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "embedded does not have a processed AssetWatcher configured. Consider enabling the `embedded_watcher` "
            "feature.");

  auto embedded = sources.get(AssetSourceId::Name(CowText::from_static("embedded")));
  ASSERT_TRUE(embedded.has_value());
  EXPECT_EQ((*embedded)->writer(), nullptr);
  EXPECT_EQ((*embedded)->processed_writer(), nullptr);
  EXPECT_EQ(read_all((*embedded)->reader(), "kelvra_x/a.wgsl"), std::vector<std::uint8_t>{2});
  // The processed side serves the same tree. Its optional holds a pointer, hence the two
  // dereferences below.
  ASSERT_TRUE((*embedded)->processed_reader().has_value());
  EXPECT_EQ(read_all(**(*embedded)->processed_reader(), "kelvra_x/a.wgsl"), std::vector<std::uint8_t>{2});
  // Files inserted after the build are seen at once.
  registry.insert_asset("", "kelvra_x/late.wgsl", std::vector<std::uint8_t>{3});
  // The built reader shares the registry's tree; a copy taken at the build would miss this file.
  EXPECT_EQ(read_all((*embedded)->reader(), "kelvra_x/late.wgsl"), std::vector<std::uint8_t>{3});
  // The asset exists but has no meta, and the error names the asset's path without a ".meta"
  // ending.
  auto meta = block_on((*embedded)->reader().read_meta("kelvra_x/a.wgsl"));
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().to_string(), "Path not found: kelvra_x/a.wgsl");
  auto never = block_on((*embedded)->reader().read("kelvra_x/never.wgsl"));
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().to_string(), "Path not found: kelvra_x/never.wgsl");
}

TEST(AssetIoEmbedded, CompiledInFilesRegisterFromPluginCode) {
  kelvra_app::App app = kelvra_app::App::empty();
  // The registry is not in the world yet, so registration must panic; the same call succeeds once
  // it is inserted.
  EXPECT_TRUE(panic_text([&] { embedded_sample::register_embedded_samples(app); }).starts_with("Requested resource "));

  app.world().insert_resource(EmbeddedAssetRegistry{});
  embedded_sample::register_embedded_samples(app);
  const auto& registry = app.world().resource<EmbeddedAssetRegistry>();
  const memory::MemoryAssetReader reader(registry.root_dir);

  const AssetPath hello = embedded_sample::embedded_sample_path("embedded/hello.txt");
  EXPECT_EQ(hello.to_string(), "embedded://kelvra_sample/embedded/hello.txt");
  // The erased reader is a temporary that ends with this statement; read_all returns a vector of
  // its own, so the text outlives it.
  const auto text = read_all(*erase_reader(reader), hello.path());
  EXPECT_EQ(std::string(text.begin(), text.end()), "hello embedded\n");
  auto data = registry.root_dir.get_asset(hello.path());
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->value.is_static());

  // Passes only if the empty file was registered, since a missing path would add a failure inside
  // read_all.
  EXPECT_TRUE(read_all(*erase_reader(reader), "kelvra_sample/embedded/empty.bin").empty());
  // Bytes above 0x7f, control bytes and line ends come through unchanged.
  const auto wide = read_all(*erase_reader(reader), "kelvra_sample/embedded/wide.txt");
  EXPECT_EQ(wide, (std::vector<std::uint8_t>{'c', 'a', 'f', 0xc3, 0xa9, ' ', 0xe2, 0x82, 0xac, '\t', '\r', '\n', '~', 0x7f}));
}

}  // namespace kelvra_asset::io::embedded::io_embedded_test
