/*
 * Builds an app around the glTF plugin and checks it at each stage: the defaults of a plain
 * plugin, what adding it to the app registers, what finishing the app registers, and how loads
 * then behave. A loader announced during build becomes ready only in finish, so each test chooses
 * whether and when to call it. Helpers look into the server's loader table, the captured logs, the
 * load errors and the asset messages. The last test swaps in a small loader of its own to follow a
 * file's sub-assets from insertion to removal.
 */
#include "kelvra_gltf/gltf_plugin.hpp"

#include "kelvra_gltf/assets/records.hpp"
#include "kelvra_gltf/loader/gltf_loader.hpp"
#include "kelvra_gltf/loader/node_records.hpp"

#include "gltf_app_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server/loaders.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_gltf::gltf_plugin_test {

using assets::Gltf;
using assets::GltfMesh;
using assets::GltfNode;
using assets::GltfPrimitive;
using assets::GltfSkin;
using gltf_app_support::GltfApp;
using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::Handle;
using kelvra_image::image::ImageFilterMode;
using loader::GltfError;
using loader::GltfLoader;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Loads the test's own ".ring" files: a `Gltf` of two nodes and one skin in which the skinned node
// sits below its own joint.
struct RingLoader {
  using Asset = Gltf;
  using Settings = std::monostate;
  using Error = GltfError;
  static constexpr std::string_view EXTENSIONS[] = {"ring"};

  [[nodiscard]] std::span<const std::string_view> extensions() const { return EXTENSIONS; }
  // The reader is never touched: the asset comes from a document built here, so an empty file is
  // enough to start a load.
  kelvra_tasks::Async<platform::base::Expected<Gltf, GltfError>> load(
      kelvra_asset::io::Reader&, const std::monostate&, kelvra_asset::LoadContext& context) const {
    platform::gltf::Document document;
    document.nodes.resize(2);
    document.nodes[0].name = "Hips";
    // Node 0 is the parent of node 1, node 1 uses skin 0, and the only joint of skin 0 is node 0.
    // If each of these links kept its target alive, the three would hold one another forever.
    document.nodes[0].children = {1};
    document.nodes[1].skin = 0;
    document.skins.resize(1);
    document.skins[0].joints = {0};
    // Added before the node records, which take one bind pose handle per skin; with a single skin,
    // a span over this one local is the whole list.
    const Handle<kelvra_mesh::SkinnedMeshInverseBindposes> bindposes =
        context.add_labeled_asset<kelvra_mesh::SkinnedMeshInverseBindposes>(
            "Skin0/InverseBindMatrices", kelvra_mesh::SkinnedMeshInverseBindposes());
    loader::NodeRecords records =
        loader::add_node_records(document, loader::node_handles_by_label(document, context),
                                 {.inverse_bindposes = std::span(&bindposes, 1)}, context);
    Gltf gltf;
    gltf.nodes = std::move(records.nodes);
    gltf.nodes_by_name = std::move(records.nodes_by_name);
    gltf.skins = std::move(records.skins);
    co_return gltf;
  }
};

inline constexpr kelvra_reflect::NamedPath RING_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_gltf::gltf_plugin_test", "RingLoader");

}  // namespace kelvra_gltf::gltf_plugin_test

// A template can only be specialized from a namespace that encloses it, so the test namespace is
// closed above and opened again below. The specialization has to precede the first use of the
// loader's type path.
template <>
struct kelvra_reflect::TypePath<kelvra_gltf::gltf_plugin_test::RingLoader>
    : kelvra_reflect::NamedTypePath<kelvra_gltf::gltf_plugin_test::RING_LOADER_PATH> {};

namespace kelvra_gltf::gltf_plugin_test {

// The registered glTF loader of the app, or null.
const GltfLoader* registered_loader(const GltfApp& t) {
  const auto& shared = *t.server().loaders();
  // Held while the table is read. The returned pointer outlives the lock, so it may be used only
  // while the app still has the loader registered.
  const std::shared_lock lock(shared.lock);
  const auto entry = shared.loaders.get_by_name("kelvra_gltf::loader::GltfLoader");
  // An entry that is only announced exists without being ready, and counts as no loader here.
  if (!entry || !entry->is_ready()) return nullptr;
  // The table stores loaders with their type erased; a different type under the same name gives
  // null instead of a bad cast.
  const auto* typed =
      dynamic_cast<const kelvra_asset::ErasedAssetLoaderOf<GltfLoader>*>(entry->ready_loader().get());
  return typed != nullptr ? &typed->get() : nullptr;
}

// Compares only the start of the message, so callers need not repeat a long warning in full.
bool has_warning(const platform::log::CaptureLogs& logs, std::string_view start) {
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.message.starts_with(start)) return true;
  }
  return false;
}

TEST(GltfPlugin, DefaultsToTheLinearSamplerAndNoConversion) {
  const GltfPlugin plugin;
  const kelvra_image::image::ImageSamplerDescriptor& s = plugin.default_sampler;
  EXPECT_EQ(s.label, std::nullopt);
  for (const auto mode : {s.address_mode_u, s.address_mode_v, s.address_mode_w}) {
    EXPECT_EQ(mode, kelvra_image::image::ImageAddressMode::ClampToEdge);
  }
  for (const auto filter : {s.mag_filter, s.min_filter, s.mipmap_filter})
    EXPECT_EQ(filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.lod_min_clamp, 0.0F);
  EXPECT_EQ(s.lod_max_clamp, 32.0F);
  EXPECT_EQ(s.compare, std::nullopt);
  EXPECT_EQ(s.anisotropy_clamp, 1);
  EXPECT_EQ(s.border_color, std::nullopt);
  EXPECT_TRUE(plugin.custom_vertex_attributes.empty());
  EXPECT_FALSE(plugin.use_model_forward_direction);
  EXPECT_EQ(plugin.name(), "kelvra_gltf::GltfPlugin");
  EXPECT_TRUE(plugin.is_unique());
}

// The fatal checks return from this helper alone, so a failure for one asset type does not stop
// the caller from checking the next.
template <class A>
void expect_registered(GltfApp& t) {
  SCOPED_TRACE(kelvra_reflect::TypePath<A>::type_path());
  kelvra_ecs::World& world = t.app.world();
  ASSERT_TRUE(world.contains_resource<kelvra_asset::Assets<A>>());
  EXPECT_EQ(world.resource<kelvra_asset::Assets<A>>().len(), 0U);
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<AssetEvent<A>>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetLoadFailedEvent<A>>>());
  // The ignored ambiguities are kept by resource id and not by type, so the store's id is looked
  // up first.
  const std::optional<kelvra_ecs::ComponentId> store = world.resource_id<kelvra_asset::Assets<A>>();
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE(world.resource<kelvra_ecs::Schedules>().ignored_ambiguities.contains(*store));
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  // Default construction through reflection must give a handle with the default asset id, not an
  // empty or random one.
  const auto* make_default =
      registry->get_type_data<kelvra_reflect::ReflectDefault>(kelvra_reflect::type_id_of<Handle<A>>());
  ASSERT_NE(make_default, nullptr);
  const kelvra_reflect::ReflectBox value = make_default->create_default();
  // Points into the box above, which must stay alive until the id has been compared.
  const Handle<A>* handle = value.as_ref().template downcast_ref<Handle<A>>();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->id(), kelvra_asset::AssetId<A>(kelvra_asset::DEFAULT_ASSET_UUID));
}

TEST(GltfPlugin, BuildRegistersTheFiveAssetTypes) {
  GltfApp t;
  expect_registered<Gltf>(t);
  expect_registered<GltfNode>(t);
  expect_registered<GltfPrimitive>(t);
  expect_registered<GltfMesh>(t);
  expect_registered<GltfSkin>(t);
  // Build only announces the loader.
  EXPECT_EQ(registered_loader(t), nullptr);
}

TEST(GltfPlugin, FinishRegistersTheLoaderWithTheResourcesSamplerCell) {
  GltfPlugin plugin;
  // Every value set here differs from the plugin's default, so a setting that finish failed to
  // pass on would show.
  plugin.default_sampler.anisotropy_clamp = 4;
  plugin.use_model_forward_direction = true;
  plugin.add_custom_vertex_attribute(
      "WIND", kelvra_mesh::MeshVertexAttribute("Vertex_Wind", 99, platform::gpu::VertexFormat::Float32));
  GltfApp t(plugin);
  // Capturing starts before finish, because the warning about the absent format support is written
  // there.
  const platform::log::CaptureLogs logs;
  t.app.finish();
  EXPECT_TRUE(
      has_warning(logs, "CompressedImageFormatSupport resource not found. It should either be initialized"));

  const GltfLoader* loader = registered_loader(t);
  ASSERT_NE(loader, nullptr);
  const auto& resource = t.app.world().resource<loader::DefaultGltfImageSampler>();
  // Compares the cells themselves and not their contents: loader and resource must share one cell
  // for a later change to reach the loader.
  EXPECT_EQ(loader->default_sampler(), resource.cell());
  EXPECT_EQ(resource.get().anisotropy_clamp, 4);
  EXPECT_EQ(loader->supported_compressed_formats(), kelvra_image::image::CompressedFormatSupport());
  EXPECT_TRUE(loader->default_use_model_forward_direction());
  EXPECT_EQ(loader->custom_vertex_attributes().at("WIND").id, kelvra_mesh::MeshVertexAttributeId(99));
  // A replaced descriptor is what the loader's next import copies.
  kelvra_image::image::ImageSamplerDescriptor nearest;
  nearest.mag_filter = ImageFilterMode::Nearest;
  // Writes through the shared cell; the loader is not registered again, yet the next check sees
  // Nearest.
  resource.set(nearest);
  EXPECT_EQ(loader->default_sampler()->get().mag_filter, ImageFilterMode::Nearest);

  GltfApp with_support;
  // Inserted before finish, which is when the supported formats are read from the world.
  with_support.app.world().insert_resource(kelvra_image::image::CompressedImageFormatSupport{
      kelvra_image::image::CompressedFormatSupport(kelvra_image::image::CompressedFormatSupport::BC)});
  with_support.app.finish();
  ASSERT_NE(registered_loader(with_support), nullptr);
  EXPECT_TRUE(registered_loader(with_support)
                  ->supported_compressed_formats()
                  .contains(kelvra_image::image::CompressedFormatSupport::BC));
}

// The loader's own error of a failed glTF load, or none.
std::optional<GltfError> load_error(GltfApp& t, std::string_view path) {
  // Stays empty when the load succeeds, so a caller expecting a failure must check that it holds a
  // value.
  std::optional<GltfError> error;
  const Handle<Gltf> handle = t.server().load<Gltf>(std::string(path));
  const bool done = kelvra_asset::testing::await_load(
      t.app, handle, [&](const Gltf&) {},
      [&](const kelvra_asset::AssetLoadError& e) {
        error = kelvra_asset::testing::loader_error_of<GltfError>(e);
      });
  // Not fatal, as this function returns a value, and the fatal checks work only in functions
  // returning void.
  EXPECT_TRUE(done) << path;
  return error;
}

TEST(GltfPlugin, AGlbLoadRequestedBeforeFinishWaitsForTheLoader) {
  GltfApp t;
  // Plain JSON under a .glb name: the extension alone does not demand the binary container.
  t.write("early.glb", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{}]})");
  // The file has a scene, whose asset type is not among the five the plugin registers, so the test
  // adds it.
  kelvra_asset::init_asset<kelvra_scene::scene::Scene>(t.app);
  const Handle<Gltf> early = t.server().load<Gltf>("early.glb");
  // Without a ready loader the request must stay pending over several frames; failing at once
  // would break loads asked for during start-up.
  for (int frame = 0; frame < 5; ++frame) t.app.update();
  EXPECT_EQ(t.server().get_load_states(early.id())->state.kind(),
            kelvra_asset::AssetLoadState::Kind::Loading);
  t.app.finish();
  std::size_t nodes = 0;
  ASSERT_TRUE(kelvra_asset::testing::await_load(
      t.app, early, [&](const Gltf& gltf) { nodes = gltf.nodes.size(); },
      [&](const kelvra_asset::AssetLoadError& e) { ADD_FAILURE() << e.to_string(); }));
  EXPECT_EQ(nodes, 1U);
}

TEST(GltfPlugin, TheLoaderChecksWhatItReads) {
  GltfApp t;
  t.app.finish();
  // Node 0 lists node 1 and node 1 lists node 0, so walking the children gives 0 -> 1 -> 0, the
  // chain quoted in the expected message.
  t.write("cycle.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
                            "nodes": [{"children": [1]}, {"children": [0]}]})");
  // Cut off after the key, so the parser reaches the end of the text where a value must follow.
  t.write("not-json.gltf", "{\"asset\": ");
  t.write("empty.glb", "");
  const std::optional<GltfError> cycle = load_error(t, "cycle.gltf");
  ASSERT_TRUE(cycle.has_value());
  EXPECT_EQ(cycle->to_string(),
            "GLTF model must be a tree, found cycle instead at node indices: \"glTF nodes form a cycle: 0 -> "
            "1 -> 0\"");
  for (const std::string_view path : {"not-json.gltf", "empty.glb"}) {
    const std::optional<GltfError> refused = load_error(t, path);
    ASSERT_TRUE(refused.has_value()) << path;
    EXPECT_EQ(refused->kind(), GltfError::Kind::Gltf) << path;
    EXPECT_THAT(refused->to_string(), StartsWith("invalid glTF file: ")) << path;
  }
}

TEST(GltfPlugin, AnotherLoaderOfGltfAssetsForTheSameExtensionIsADuplicate) {
  GltfApp t;
  const platform::log::CaptureLogs logs;
  // The plugin in the app has already announced its own loader for this asset type and extension,
  // so this second announcement is the duplicate.
  kelvra_asset::preregister_asset_loader<RingLoader>(t.app, {"glb"});
  EXPECT_TRUE(has_warning(logs,
                          "Duplicate AssetLoader preregistered for Asset type `kelvra_gltf::assets::Gltf` "
                          "with extensions `[\"glb\"]`."));
}

TEST(GltfPlugin, IsAddedOnlyOnce) {
  GltfApp t;
  // The test app already contains the plugin, and the plugin says it is unique, so adding another
  // one panics.
  EXPECT_THAT(platform::testing::panic_text([&] { t.app.add_plugins(GltfPlugin{}); }),
              HasSubstr("Error adding plugin kelvra_gltf::GltfPlugin"));
}

// The kinds of the messages of `id` among those not read yet.
template <class A>
std::vector<AssetEventKind> kinds_of(kelvra_ecs::MessageReadCursor<AssetEvent<A>>& cursor, const GltfApp& t,
                                     kelvra_asset::AssetId<A> id) {
  std::vector<AssetEventKind> kinds;
  // Reading moves the cursor past the messages of other ids as well; those are dropped here and do
  // not come back on the next call.
  for (const AssetEvent<A>& event :
       cursor.read(t.app.world().resource<kelvra_ecs::Messages<AssetEvent<A>>>())) {
    if (event.id == id) kinds.push_back(event.kind);
  }
  return kinds;
}

TEST(GltfAssets, DroppingTheGltfFreesASkinnedNodeBelowItsOwnJoint) {
  GltfApp t;
  // Registered directly and ready at once, so this test never needs to finish the app.
  kelvra_asset::register_asset_loader(t.app, RingLoader{});
  t.write("rig.ring", "");
  // Optional so that the test can drop the handle at a chosen moment further down.
  std::optional<Handle<Gltf>> handle = t.server().load<Gltf>("rig.ring");
  // An id, unlike the handle, keeps nothing alive, so it can still be used for lookups after the
  // handle is gone.
  const kelvra_asset::AssetId<Gltf> id = handle->id();
  kelvra_ecs::MessageReadCursor<AssetEvent<Gltf>> gltf_events;
  kelvra_ecs::MessageReadCursor<AssetEvent<GltfNode>> node_events;
  kelvra_ecs::MessageReadCursor<AssetEvent<GltfPrimitive>> primitive_events;
  std::vector<AssetEventKind> kinds;
  std::size_t primitive_messages = 0;
  const auto read_primitive_events = [&] {
    for (const auto& event :
         primitive_events.read(t.app.world().resource<kelvra_ecs::Messages<AssetEvent<GltfPrimitive>>>())) {
      (void)event;
      ++primitive_messages;
    }
  };
  // Messages are gathered on every check and not once at the end, so that those of earlier frames
  // are included.
  ASSERT_TRUE(t.run_until([&] {
    for (const AssetEventKind kind : kinds_of(gltf_events, t, id)) kinds.push_back(kind);
    read_primitive_events();
    return t.assets<Gltf>().get(id) != nullptr && !kinds.empty();
  }));
  // In the frame of its insertion, loaded-with-dependencies comes first.
  EXPECT_EQ(kinds, (std::vector{AssetEventKind::LoadedWithDependencies, AssetEventKind::Added}));
  // Refers into the asset store, so it must not be used once the handle has been dropped.
  const Gltf& gltf = *t.assets<Gltf>().get(id);
  ASSERT_EQ(gltf.nodes.size(), 2U);
  const kelvra_asset::AssetId<GltfNode> hips = gltf.nodes[0].id();
  EXPECT_EQ(t.assets<GltfNode>().len(), 2U);
  EXPECT_EQ(t.assets<GltfSkin>().len(), 1U);
  // The skin names its joints by id while the node holds its skin by handle. This one weak link is
  // what opens the ring.
  EXPECT_EQ(t.assets<GltfSkin>().get(gltf.skins[0])->joints, (std::vector{hips}));
  EXPECT_EQ(t.assets<GltfNode>().get(gltf.nodes[1])->skin, gltf.skins[0]);
  (void)kinds_of(node_events, t, hips);

  // Nothing but the file's node list keeps the nodes alive: no ring of handles outlives it.
  handle.reset();
  std::vector<AssetEventKind> node_kinds;
  const auto read_node_events = [&] {
    for (const AssetEventKind kind : kinds_of(node_events, t, hips)) node_kinds.push_back(kind);
    read_primitive_events();
  };
  // The release runs down a chain: the file lets go of its nodes, the nodes of their skin, and the
  // skin of its bind poses. That may take several frames, so the test waits until all four stores
  // are empty.
  ASSERT_TRUE(t.run_until([&] {
    read_node_events();
    return t.assets<Gltf>().len() == 0 && t.assets<GltfNode>().len() == 0 &&
           t.assets<GltfSkin>().len() == 0 && t.assets<kelvra_mesh::SkinnedMeshInverseBindposes>().len() == 0;
  }));
  // Two further frames, so that a repeated or late message would still be collected before the
  // exact list is compared.
  for (int frame = 0; frame < 2; ++frame) {
    t.app.update();
    read_node_events();
  }
  EXPECT_EQ(node_kinds, (std::vector{AssetEventKind::Unused, AssetEventKind::Removed}));
  // Primitives live inside their meshes: their store never holds one.
  EXPECT_EQ(t.assets<GltfPrimitive>().len(), 0U);
  EXPECT_EQ(primitive_messages, 0U);
}

}  // namespace kelvra_gltf::gltf_plugin_test
