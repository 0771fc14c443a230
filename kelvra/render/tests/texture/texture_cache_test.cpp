/*
 * Checks the cache that hands out textures by descriptor, and the attachments that decide whether
 * a render pass clears or loads its target. In the cache, a texture given out by `get` is taken
 * until `update` ends the frame; `update` also ages each texture, and one that goes unrequested is
 * dropped at the third update. The attachment tests draw their textures from the same cache but
 * turn on a different state, a first-use flag that copies of an attachment share. Most cache tests
 * compare texture ids to tell reuse from creation, and count the null device's trace lines to
 * confirm it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <kelvra_app/app.hpp>

#include <fmt/format.h>

#include "null_gpu_support.hpp"
#include "render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/texture/texture_attachment.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"
#include "platform/log/log.hpp"

namespace kelvra_render::texture::texture_cache_test {

namespace gpu = platform::gpu;
using render_resource::TextureId;

// The common key of these tests: two calls without arguments give equal descriptors and so reach
// the same cache entry. Tests that need another key change a field of the result.
gpu::TextureDescriptor descriptor(std::optional<std::string> label = std::string("main_texture_a")) {
  gpu::TextureDescriptor out;
  out.label = std::move(label);
  out.size = {64, 32, 1};
  out.format = gpu::TextureFormat::Rgba16Float;
  out.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::TEXTURE_BINDING;
  return out;
}

// How many textures the trace shows made and destroyed.
struct Made {
  std::size_t created = 0;
  std::size_t destroyed = 0;
  friend bool operator==(const Made&, const Made&) = default;
};
// Taking the trace also empties it, so each call counts only what happened since the previous one.
// Some tests call it just to discard the textures made during their setup.
Made made_since_last(const gpu::Device& device) {
  Made out;
  for (const std::string& line : gpu::null::take_trace(device)) {
    // `rfind(text, 0) == 0` asks whether the line starts with the text. The trailing space belongs
    // to the match: without it, a longer command name such as create_texture_view would count as a
    // texture.
    if (line.rfind("create_texture ", 0) == 0) ++out.created;
    if (line.rfind("destroy_texture ", 0) == 0) ++out.destroyed;
  }
  return out;
}

// `gpu` is declared before `cache`, so the cache and the textures it holds are destroyed first.
// Tracing starts in `SetUp`, before a test can make its first texture.
struct CacheFixture : ::testing::Test {
  testing::NullGpu gpu = testing::null_gpu();
  TextureCache cache;
  void SetUp() override { gpu::null::start_trace(gpu.device.gpu_device()); }
  // Unwraps the result, so it is only for descriptors the device accepts. A test that expects a
  // refusal calls `cache.get` directly.
  CachedTexture get(gpu::TextureDescriptor d = descriptor()) { return cache.get(gpu.device, std::move(d)).value(); }
  // Reads the ages without requesting a texture, so looking does not reset them. The order is that
  // of the cache's own list, with the texture made first at the front.
  std::vector<std::uint64_t> ages(const gpu::TextureDescriptor& d = descriptor()) const {
    std::vector<std::uint64_t> out;
    for (const CachedTextureMeta& meta : cache.textures(d)) out.push_back(meta.frames_since_last_use);
    return out;
  }
};

TEST_F(CacheFixture, OneDescriptorTwiceInAFrameGivesTwoTexturesAndTheSameTwoNextFrame) {
  const CachedTexture first = get();
  const CachedTexture second = get();
  EXPECT_NE(first.texture.id(), second.texture.id());
  EXPECT_NE(first.default_view.id(), second.default_view.id());
  EXPECT_EQ(first.default_view.value().texture(), first.texture.value()) << "the view is of its own texture";
  EXPECT_EQ(first.texture.value().descriptor(), descriptor());
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()), (Made{2, 0}));

  // Ends the frame: both textures become free again, and the next two requests receive them in the
  // order they were made.
  cache.update();
  const CachedTexture again_first = get();
  const CachedTexture again_second = get();
  EXPECT_EQ(again_first.texture.id(), first.texture.id()) << "in the same order";
  EXPECT_EQ(again_first.default_view.id(), first.default_view.id());
  EXPECT_EQ(again_second.texture.id(), second.texture.id());
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()), (Made{0, 0})) << "a steady frame makes no texture";

  // Both textures are already taken in this frame, so a third request has to make a new one, and
  // the entry grows to 3.
  const CachedTexture third = get();
  EXPECT_NE(third.texture.id(), first.texture.id());
  EXPECT_NE(third.texture.id(), second.texture.id());
  EXPECT_EQ(cache.textures(descriptor()).size(), 3U);
}

TEST_F(CacheFixture, DescriptorsThatDifferInAnyFieldAreDifferentKeys) {
  std::vector<std::pair<const char*, gpu::TextureDescriptor>> cases;
  // Each case starts from a fresh base descriptor and changes one field, so a field left out of
  // the key would make exactly its own case collide with the base.
  const auto changed = [&](const char* what, auto change) {
    gpu::TextureDescriptor d = descriptor();
    change(d);
    cases.emplace_back(what, std::move(d));
  };
  changed("label", [](gpu::TextureDescriptor& d) { d.label = "main_texture_b"; });
  changed("no label", [](gpu::TextureDescriptor& d) { d.label.reset(); });
  changed("empty label", [](gpu::TextureDescriptor& d) { d.label = ""; });
  changed("width", [](gpu::TextureDescriptor& d) { d.size.width = 65; });
  changed("height", [](gpu::TextureDescriptor& d) { d.size.height = 33; });
  changed("layers", [](gpu::TextureDescriptor& d) { d.size.depth_or_array_layers = 2; });
  changed("mips", [](gpu::TextureDescriptor& d) { d.mip_level_count = 2; });
  changed("samples", [](gpu::TextureDescriptor& d) { d.sample_count = 4; });
  changed("dimension", [](gpu::TextureDescriptor& d) { d.dimension = gpu::TextureDimension::D3; });
  changed("format", [](gpu::TextureDescriptor& d) { d.format = gpu::TextureFormat::Rgba8Unorm; });
  changed("usage", [](gpu::TextureDescriptor& d) { d.usage = gpu::TextureUsages::RENDER_ATTACHMENT; });
  changed("view formats",
          [](gpu::TextureDescriptor& d) { d.view_formats = {gpu::TextureFormat::Rgba16Float}; });

  const TextureId base = get().texture.id();
  cache.update();  // the base texture is free now: only a request with its very descriptor gets it
  std::vector<TextureId> seen{base};
  for (const auto& [what, d] : cases) {
    const TextureId id = get(d).texture.id();
    // Only the base texture is free during this loop, so this check catches a variant taken for
    // the base. Two variants taken for each other would still get separate textures, as both are
    // in use in the same frame. The descriptor count below catches that: 12 variants and the base
    // must give 13 keys.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), id), seen.end()) << what;
    seen.push_back(id);
  }
  EXPECT_EQ(cache.descriptor_count(), cases.size() + 1);
  EXPECT_EQ(get().texture.id(), base);
}

TEST_F(CacheFixture, ATextureNobodyAsksForIsDroppedAtTheThirdUpdate) {
  // `held` keeps its own reference to the texture throughout, so the drop can be seen in the cache
  // while the texture lives on.
  const CachedTexture held = get();
  const TextureId held_id = held.texture.id();
  (void)made_since_last(gpu.device.gpu_device());
  cache.update();
  EXPECT_EQ(ages(), (std::vector<std::uint64_t>{1}));
  cache.update();
  EXPECT_EQ(ages(), (std::vector<std::uint64_t>{2}));
  // The age would now reach 3, and that is where the texture leaves the cache: ages 1 and 2 are
  // still kept.
  cache.update();
  EXPECT_TRUE(cache.textures(descriptor()).empty());
  EXPECT_EQ(cache.descriptor_count(), 0U) << "a descriptor without textures goes too";
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()), (Made{0, 0}))
      << "the cache never destroys a texture itself";
  EXPECT_EQ(held.texture.value().descriptor(), descriptor()) << "a holder keeps its texture";
  EXPECT_NE(get().texture.id(), held_id) << "a dropped texture is never handed out again";
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()).created, 1U);
}

TEST_F(CacheFixture, ATextureAskedForEveryOtherFrameIsKept) {
  const TextureId first = get().texture.id();
  cache.update();
  // The age never passes 2. After a request an update makes it 1, the idle frame's update makes it
  // 2, and the next request resets it in time. The last frame, 11, is an idle one, so the final
  // check sees the texture at age 2 and still cached.
  for (int frame = 1; frame < 12; ++frame) {
    if (frame % 2 == 0) {
      EXPECT_EQ(get().texture.id(), first) << frame;
    }
    cache.update();
  }
  EXPECT_EQ(cache.textures(descriptor()).size(), 1U);
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()).created, 1U);
}

TEST_F(CacheFixture, TheSecondTextureOfADescriptorAgesWhileTheFirstServesEachFrame) {
  const TextureId first = get().texture.id();
  const TextureId second = get().texture.id();
  cache.update();
  EXPECT_EQ(ages(), (std::vector<std::uint64_t>{1, 1}));
  // A single request is served by the first free texture in the list, so the second is never
  // reached. The first is reset and goes back to 1 at the next update, while the second moves on
  // to 2 and then out.
  EXPECT_EQ(get().texture.id(), first);
  cache.update();
  EXPECT_EQ(ages(), (std::vector<std::uint64_t>{1, 2})) << "the later texture ages";
  EXPECT_EQ(get().texture.id(), first);
  cache.update();
  ASSERT_EQ(cache.textures(descriptor()).size(), 1U) << "dropped at the third update since it was handed out";
  EXPECT_EQ(cache.textures(descriptor())[0].texture.id(), first);
  // The first texture is free again after the last update and serves this request; the second is
  // gone from the list.
  EXPECT_NE(get().texture.id(), second);
}

// A descriptor the device refuses makes nothing and raises no GPU error; the refusal names the
// texture and is marked repeated while the descriptor is asked for in every frame, without the
// device being asked again; a frame without the request forgets it.
TEST_F(CacheFixture, ARefusedDescriptorAnswersItsReasonOnceNewAndThenRepeatedUntilItIsNotAskedFor) {
  // Captures the whole test, because the cache is to report a refusal only through its return
  // value. The loop at the end turns any record into a failure, which leaves logging to the
  // caller.
  const platform::log::CaptureLogs logs;
  gpu::TextureDescriptor wide = descriptor("wide");
  // One past the device's own limit, so the descriptor is refused whatever that limit is.
  wide.size = {gpu.device.limits().max_texture_dimension_2d + 1, 4, 1};
  // The ASSERT returns from this lambda only, not from the test, and needs the lambda to return
  // void.
  const auto expect_refused = [&](bool repeated) {
    auto made = cache.get(gpu.device, wide);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().repeated, repeated);
    EXPECT_EQ(made.error().texture,
              fmt::format("'wide' of {}x4x1 texels (Rgba16Float, 1 samples)", wide.size.width));
    EXPECT_FALSE(made.error().reason.empty());
  };
  expect_refused(false);
  expect_refused(true);
  cache.update();
  expect_refused(true);
  EXPECT_EQ(made_since_last(gpu.device.gpu_device()), (Made{0, 0})) << "nothing reaches the device";
  EXPECT_EQ(cache.descriptor_count(), 0U);
  // Two updates are needed. The first closes the frame in which the descriptor was last requested,
  // so the refusal survives it; the second closes a frame without a request and forgets it. After
  // that the same refusal counts as new.
  cache.update();
  cache.update();
  expect_refused(false);
  // A texture the device takes is still handed out beside the refusal.
  EXPECT_TRUE(cache.get(gpu.device, descriptor()).has_value());
  for (const auto& record : logs.records()) ADD_FAILURE() << "logged: " << record.message;
}

// Here the app's own schedule has to call `update` on the cache; the test never does. The request
// made before the first frame stands at age 1 after it, which shows that ageing ran once, and two
// more frames bring the drop at the third update.
TEST(TextureCacheInstall, TheRenderAppAgesTheCacheAtTheEndOfEveryFrame) {
  kelvra_app::App app = testing::render_test_app();
  install_texture_cache(app);
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  const auto& device = render.resource<renderer::RenderDevice>();
  (void)render.resource_mut<TextureCache>().get(device, descriptor());
  app.update();
  EXPECT_EQ(render.resource<TextureCache>().textures(descriptor())[0].frames_since_last_use, 1U);
  app.update();
  app.update();
  EXPECT_EQ(render.resource<TextureCache>().descriptor_count(), 0U);

  // An app without a render sub-app: installing has to be harmless and must not put a cache into
  // the main world instead.
  kelvra_app::App without_renderer;
  install_texture_cache(without_renderer);
  EXPECT_FALSE(without_renderer.world().contains_resource<TextureCache>());
}

// ---- Attachments ----

struct AttachmentFixture : ::testing::Test {
  testing::NullGpu gpu = testing::null_gpu();
  TextureCache cache;
  // This fixture never updates the cache, so each call returns a texture distinct from all earlier
  // ones, even for the same sample count.
  CachedTexture texture(std::uint32_t samples = 1) {
    gpu::TextureDescriptor d = descriptor();
    d.sample_count = samples;
    return cache.get(gpu.device, std::move(d)).value();
  }
};

// These fractions are exact in binary, so the tests can compare the converted clear colour for
// equality without a tolerance.
constexpr kelvra_color::LinearRgba CLEAR{0.25F, 0.5F, 0.75F, 1.0F};

TEST_F(AttachmentFixture, AColorAttachmentClearsOnItsFirstUseOnlyAndResolvesIntoItsTexture) {
  const CachedTexture target = texture();
  const ColorAttachment cleared(target, std::nullopt, CLEAR);
  const ColorAttachment copy = cleared;  // copies share the flag
  // The call has a side effect although the attachment is const: it spends the shared flag. The
  // checks use the stored result, since a second call would already answer with a load.
  const gpu::RenderPassColorAttachment first = cleared.get_attachment();
  EXPECT_EQ(first.view, target.default_view.value());
  EXPECT_FALSE(first.resolve_target.has_value());
  EXPECT_EQ(first.ops.load, gpu::LoadOp<gpu::Color>::clear(gpu::Color{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(first.ops.store, gpu::StoreOp::Store);
  EXPECT_EQ(copy.get_attachment().ops.load, gpu::LoadOp<gpu::Color>::load());
  EXPECT_EQ(cleared.get_attachment().ops.load, gpu::LoadOp<gpu::Color>::load());

  // Without a clear colour there is nothing to spend, so even the first use loads what the texture
  // already holds.
  const ColorAttachment loaded(target, std::nullopt, std::nullopt);
  EXPECT_EQ(loaded.get_attachment().ops.load, gpu::LoadOp<gpu::Color>::load());
  EXPECT_EQ(loaded.get_attachment().ops.load, gpu::LoadOp<gpu::Color>::load());

  // With a multisampled texture present the roles shift: it becomes the view that is drawn into,
  // and the plain texture becomes the resolve target.
  const CachedTexture multisampled = texture(4);
  const ColorAttachment resolved(target, multisampled, CLEAR);
  const gpu::RenderPassColorAttachment pass = resolved.get_attachment();
  EXPECT_EQ(pass.view, multisampled.default_view.value()) << "the pass draws into the multisampled texture";
  EXPECT_EQ(pass.resolve_target, std::optional<gpu::TextureView>(target.default_view.value()));
  EXPECT_EQ(pass.ops.load.kind, gpu::LoadOpKind::Clear);
}

// Unlike a colour attachment, a depth attachment spends its flag only on a use that stores. After
// a discard the cleared depth is not kept, so the next use has to clear again. Once a store has
// happened, later uses load, including those that discard.
TEST_F(AttachmentFixture, ADepthAttachmentClearsUntilAUseStoresIt) {
  using gpu::StoreOp;
  struct Case {
    const char* name;
    std::optional<float> clear_value;
    // Uses in order, each with the store operation passed in and the load operation expected back.
    // The order matters, since each result depends on the uses before it.
    std::vector<std::pair<StoreOp, gpu::LoadOpKind>> uses;
  };
  const std::vector<Case> cases = {
      {"no clear value",
       std::nullopt,
       {{StoreOp::Store, gpu::LoadOpKind::Load}, {StoreOp::Discard, gpu::LoadOpKind::Load}}},
      {"store", 0.0F, {{StoreOp::Store, gpu::LoadOpKind::Clear}, {StoreOp::Store, gpu::LoadOpKind::Load}}},
      {"discard, then store",
       0.0F,
       {{StoreOp::Discard, gpu::LoadOpKind::Clear},
        {StoreOp::Discard, gpu::LoadOpKind::Clear},
        {StoreOp::Store, gpu::LoadOpKind::Clear},
        {StoreOp::Store, gpu::LoadOpKind::Load},
        {StoreOp::Discard, gpu::LoadOpKind::Load}}},
  };
  const CachedTexture depth = texture();
  for (const Case& c : cases) {
    // A new attachment for each case starts with a fresh flag, although all cases share one view.
    // The flag starts out set only if there is a clear value, and 0.0 counts as one: what matters
    // is that the optional is filled, not what it holds.
    const DepthAttachment attachment(depth.default_view, c.clear_value);
    EXPECT_EQ(attachment.is_first_call->load(), c.clear_value.has_value()) << c.name;
    for (std::size_t i = 0; i < c.uses.size(); ++i) {
      const auto [store, load] = c.uses[i];
      const gpu::RenderPassDepthStencilAttachment pass = attachment.get_attachment(store);
      EXPECT_EQ(pass.view, depth.default_view.value());
      ASSERT_TRUE(pass.depth_ops.has_value());
      EXPECT_EQ(pass.depth_ops->load.kind, load) << c.name << ", use " << i;
      if (load == gpu::LoadOpKind::Clear) {
        // Dereferencing is valid here because the table expects a clear only in cases that have a
        // clear value.
        EXPECT_EQ(pass.depth_ops->load.value, *c.clear_value);
      }
      EXPECT_EQ(pass.depth_ops->store, store);
      EXPECT_FALSE(pass.stencil_ops.has_value());
    }
  }
}

TEST_F(AttachmentFixture, AnOutputAttachmentSpendsItsFlagOnTheFirstUseWithOrWithoutAColour) {
  const CachedTexture target = texture();
  // The format is kept as given and not read from the texture, which was made as Rgba16Float. The
  // clear colour is not stored at all but comes with each call, so a colour that first arrives on
  // the second call is too late to clear.
  const OutputColorAttachment late(target.default_view, gpu::TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(late.format, gpu::TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(late.get_attachment(std::nullopt).ops.load, gpu::LoadOp<gpu::Color>::load());
  EXPECT_EQ(late.get_attachment(CLEAR).ops.load, gpu::LoadOp<gpu::Color>::load())
      << "the first call consumed the flag";

  const OutputColorAttachment early(target.default_view, gpu::TextureFormat::Bgra8UnormSrgb);
  const gpu::RenderPassColorAttachment first = early.get_attachment(CLEAR);
  EXPECT_EQ(first.view, target.default_view.value());
  EXPECT_FALSE(first.resolve_target.has_value());
  EXPECT_EQ(first.ops.load, gpu::LoadOp<gpu::Color>::clear(gpu::Color{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(first.ops.store, gpu::StoreOp::Store);
  EXPECT_EQ(early.get_attachment(CLEAR).ops.load, gpu::LoadOp<gpu::Color>::load());
}

// Eight threads with 50 uses each make 400 calls on copies of one attachment, and exactly one of
// them may clear. That takes reading and resetting the flag in a single atomic step: with a
// separate read and write, two threads could both find it set, and the later clear would wipe what
// the first had drawn.
TEST_F(AttachmentFixture, CopiesUsedOnManyThreadsClearOnce) {
  const ColorAttachment attachment(texture(), std::nullopt, CLEAR);
  std::atomic<int> clears = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([copy = attachment, &clears] {
      for (int use = 0; use < 50; ++use)
        if (copy.get_attachment().ops.load.kind == gpu::LoadOpKind::Clear) ++clears;
    });
  }
  // All threads are joined before the count is read, so it is final, and `clears`, which they hold
  // by reference, outlives them.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clears.load(), 1);
}

}  // namespace kelvra_render::texture::texture_cache_test
