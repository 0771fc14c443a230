/*
 * Builds a document of eight PNG-backed textures in memory and times load_textures on it, without
 * touching a model file. The document is made once and shared by all runs, while the app and the
 * pool are made anew for each run, before its timed loop.
 */
#include "kelvra_gltf/loader/textures.hpp"

#include "bench_pictures.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The texture step over eight embedded 1024 x 1024 PNGs (a buffer view each), on a pool whose
// workers plus the waiting loader thread make `threads` threads: the figure to compare is the
// time at 4 threads against the time at 1.
namespace {

namespace gltf = platform::gltf;
using kelvra_gltf::loader::GltfLoaderSettings;
using kelvra_gltf::loader::LinearTextures;
using kelvra_gltf::loader::TextureInputs;

using kelvra_gltf::bench_pictures::picture;

// The number t names the buffer, its view, the image and the texture alike, so the four lists must
// grow in step.
struct EightTextures {
  gltf::Document document;
  std::vector<std::vector<std::uint8_t>> buffers;

  EightTextures() {
    for (std::uint32_t t = 0; t < 8; ++t) {
      buffers.push_back(picture(1024, t));
      gltf::BufferView& view = document.buffer_views.emplace_back();
      view.buffer = t;
      view.byte_length = buffers.back().size();
      gltf::Image image;
      image.buffer_view = t;
      image.mime_type = "image/png";
      document.images.push_back(image);
      gltf::Texture texture;
      texture.source = t;
      document.textures.push_back(texture);
    }
  }
};

void BM_TextureStep(benchmark::State& state) {
  static const EightTextures FILE;
  const auto threads = static_cast<std::size_t>(state.range(0));
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_asset::init_asset<kelvra_image::Image>(app);
  const auto& server = app.world().resource<kelvra_asset::AssetServer>();
  // The calling thread counts as one: an argument of 4 asks for 3 workers, and 1 asks for none.
  // The argument must be at least 1, as the subtraction is unsigned and 0 would wrap to a huge
  // count.
  const kelvra_tasks::TaskPool pool = kelvra_tasks::TaskPoolBuilder().worker_count(threads - 1).build();
  const LinearTextures linear;
  const auto path = kelvra_asset::AssetPath::parse("models/a.gltf").into_owned();
  const kelvra_image::image::ImageSamplerDescriptor sampler;
  const GltfLoaderSettings settings;
  for (auto _ : state) {
    // The budget and context are new for every iteration, so nothing charged or labelled by one
    // pass carries into the next.
    gltf::ByteBudget budget(gltf::ByteBudget::DEFAULT_BYTES);
    kelvra_asset::LoadContext context(server, path.clone_owned(), false, false);
    const TextureInputs inputs{FILE.document, FILE.buffers, linear, path, {}, sampler, settings, budget};
    auto textures = kelvra_gltf::loader::load_textures(inputs, context, pool);
    if (!textures || textures->images.size() != 8) state.SkipWithError("the texture step failed");
    benchmark::DoNotOptimize(textures);
  }
  // Items are pictures, so the rate reads as textures per second.
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_TextureStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
