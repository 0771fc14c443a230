#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "kelvra_image/image.hpp"

namespace kelvra_image::image {
namespace {

// What the render world does with an extracted image: copy its bytes out (the upload), drop its
// copy, and stay alive until the main thread has changed the pixels, so that the thread sanitizer
// still holds its reads then. The flags are relaxed on purpose: they only say when to go on, so
// nothing but the pixels' own owner count may order the upload's reads before the change.
struct RenderThread {
  std::atomic<bool> dropped{false};
  std::atomic<bool> changed{false};
  std::vector<std::uint8_t> staging;

  void upload_and_drop(Image extracted) {
    const auto& bytes = *std::as_const(extracted).data;
    staging.resize(bytes.size());
    std::memcpy(staging.data(), bytes.data(), bytes.size());
    extracted = Image();
    dropped.store(true, std::memory_order_relaxed);
    while (!changed.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
};

TEST(ImageDataThreads, AChangeAfterTheRenderThreadDroppedItsCopyWritesInPlaceAfterItsReads) {
  const std::vector<std::uint8_t> pixel{10, 20, 30, 255};
  for (int round = 0; round < 20; ++round) {
    Image image = Image::new_fill({64, 64, 1}, platform::gpu::TextureDimension::D2, pixel,
                                  platform::gpu::TextureFormat::Rgba8Unorm, kelvra_asset::RenderAssetUsages());
    const std::uint8_t* before = std::as_const(image).data->data();

    RenderThread render;
    std::thread thread([&render, extracted = image]() mutable { render.upload_and_drop(std::move(extracted)); });
    while (!render.dropped.load(std::memory_order_relaxed)) std::this_thread::yield();

    // The only owner now: the change goes to the same bytes, with no copy.
    auto& bytes = *image.data;
    EXPECT_EQ(bytes.data(), before);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{99});
    render.changed.store(true, std::memory_order_relaxed);
    thread.join();

    ASSERT_EQ(render.staging.size(), std::size_t{64} * 64 * 4);
    for (std::size_t i = 0; i < render.staging.size(); ++i) ASSERT_EQ(render.staging[i], pixel[i % 4]) << i;
  }
}

TEST(ImageDataThreads, AChangeWhileAnotherThreadHoldsACopyLeavesThatCopyAsItWas) {
  const std::vector<std::uint8_t> pixel{1, 2, 3, 4};
  Image image = Image::new_fill({16, 16, 1}, platform::gpu::TextureDimension::D2, pixel,
                                platform::gpu::TextureFormat::Rgba8Unorm, kelvra_asset::RenderAssetUsages());
  std::atomic<bool> changed{false};
  std::uint64_t sum = 0;
  std::thread render([extracted = image, &changed, &sum]() {
    while (!changed.load(std::memory_order_acquire)) std::this_thread::yield();
    const auto& bytes = *extracted.data;
    sum = std::accumulate(bytes.begin(), bytes.end(), std::uint64_t{0});
  });
  (*image.data)[0] = 200;
  changed.store(true, std::memory_order_release);
  render.join();
  EXPECT_EQ(sum, std::uint64_t{16} * 16 * (1 + 2 + 3 + 4));
  EXPECT_EQ((*std::as_const(image).data)[0], 200);
}

}  // namespace
}  // namespace kelvra_image::image
