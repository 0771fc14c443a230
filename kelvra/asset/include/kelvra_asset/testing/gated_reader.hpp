#pragma once

// For tests of load races: an asset reader that holds the read of each file until the test
// releases that file, so that loads end in the order, and at the frames, that a test chooses.
//
//   auto gate = std::make_shared<kelvra_asset::testing::ReadGate>();
//   builders.insert(CowText::from_static("gated"), AssetSourceBuilder().with_reader([dir, gate] {
//     return kelvra_asset::testing::gated_reader(erase_reader(MemoryAssetReader(dir)), gate);
//   }));
//   ...
//   gate->release("shaders/lib.wgsl");
//
// Only the file's own bytes wait; its `.meta` file and folder listings are read at once.

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_tasks/future.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_asset::testing {

// The files whose reads may go on, and the load tasks waiting for one of them.
class ReadGate {
 public:
  // Lets the reads of `path` go on, now and later, and wakes every waiting read.
  void release(std::string path) {
    std::vector<kelvra_tasks::Waker> woken;
    {
      const std::lock_guard lock(mutex_);
      released_.insert(std::move(path));
      woken = std::exchange(waiting_, {});
    }
    for (kelvra_tasks::Waker& waker : woken) std::move(waker).wake();
  }

  // Whether `path` is released; when not, `waker` is woken at the next release.
  [[nodiscard]] bool passes(std::string_view path, const kelvra_tasks::Waker& waker) {
    const std::lock_guard lock(mutex_);
    if (released_.contains(path)) return true;
    waiting_.push_back(waker);
    return false;
  }

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> released_;
  std::vector<kelvra_tasks::Waker> waiting_;
};

class GatedAssetReader final : public io::ErasedAssetReader {
 public:
  GatedAssetReader(io::BoxedAssetReader inner, std::shared_ptr<ReadGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {}

  kelvra_tasks::BoxFuture<io::ReaderResult<io::BoxedReader>> read(std::string_view path) const override {
    using Result = io::ReaderResult<io::BoxedReader>;
    return kelvra_tasks::poll_fn(
        [inner = inner_, gate = gate_, path = std::string(path),
         reading = std::optional<kelvra_tasks::BoxFuture<Result>>()](kelvra_tasks::Context& cx) mutable
        -> kelvra_tasks::Poll<Result> {
          if (!reading) {
            if (!gate->passes(path, cx.waker())) return kelvra_tasks::PENDING;
            reading.emplace(inner->read(path));
          }
          return reading->poll(cx);
        });
  }
  kelvra_tasks::BoxFuture<io::ReaderResult<io::BoxedReader>> read_meta(std::string_view path) const override {
    return inner_->read_meta(path);
  }
  kelvra_tasks::BoxFuture<io::ReaderResult<io::BoxedPathStream>> read_directory(
      std::string_view path) const override {
    return inner_->read_directory(path);
  }
  kelvra_tasks::BoxFuture<io::ReaderResult<bool>> is_directory(std::string_view path) const override {
    return inner_->is_directory(path);
  }
  kelvra_tasks::BoxFuture<io::ReaderResult<std::vector<std::uint8_t>>> read_meta_bytes(
      std::string_view path) const override {
    return inner_->read_meta_bytes(path);
  }

 private:
  // Shared with the reads under way, which may outlive the reader.
  std::shared_ptr<io::ErasedAssetReader> inner_;
  std::shared_ptr<ReadGate> gate_;
};

[[nodiscard]] inline io::BoxedAssetReader gated_reader(io::BoxedAssetReader inner, std::shared_ptr<ReadGate> gate) {
  return std::make_unique<GatedAssetReader>(std::move(inner), std::move(gate));
}

}  // namespace kelvra_asset::testing
