/*
 * Exercises the write loop that an asset writer gets when it brings no write_bytes of its own.
 * MapWriter opens sinks into a shared map, and MapSink takes a few bytes at a time and is pending
 * before each write, so the loop must resume, continue after partial writes and flush at the end.
 * A SinkPlan makes a sink refuse bytes or fail its flush. The tests call through the erased writer
 * and then inspect the map and the flush counter.
 */
#include "kelvra_asset/io/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::io::io_writer_test {

using kelvra_tasks::block_on;
using kelvra_tasks::Poll;
using platform::base::Unexpected;

// How the test sink behaves.
struct SinkPlan {
  // Kept below the length of the main test text so that one write cannot finish it: 34 bytes at 3
  // per write take 12 writes, the last of a single byte.
  std::size_t max_per_write = 3;
  bool accept_nothing = false;
  bool fail_flush = false;
};

// A sink into a shared map entry: accepts a few bytes per write and is pending
// before each write, so the provided write loop must come back.
class MapSink final : public Writer {
 public:
  // Stores plain pointers, so the target bytes and the counter must outlive the sink. MapWriter
  // holds both through shared pointers.
  MapSink(std::vector<std::uint8_t>& target, SinkPlan plan, int& flushes) : target_(&target), plan_(plan), flushes_(&flushes) {}
  Poll<IoResult<std::size_t>> poll_write(kelvra_tasks::Context& cx, std::span<const std::uint8_t> bytes) override {
    // Flips on each call: the first poll is pending, the second writes, the third is pending
    // again. The waker is called before returning, because otherwise nothing would cause another
    // poll and block_on would wait forever.
    if ((pending_ = !pending_)) {
      cx.waker().wake_by_ref();
      return kelvra_tasks::PENDING;
    }
    // Reports success with zero bytes, which the write loop must treat as an error and not retry
    // without end.
    if (plan_.accept_nothing) return IoResult<std::size_t>(std::size_t{0});
    const std::size_t n = std::min(bytes.size(), plan_.max_per_write);
    target_->insert(target_->end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return IoResult<std::size_t>(n);
  }
  Poll<IoResult<void>> poll_flush(kelvra_tasks::Context&) override {
    // Counted before the plan is looked at, so a flush that fails is counted too.
    ++*flushes_;
    if (plan_.fail_flush) return IoResult<void>(Unexpected(IoError(IoErrorKind::Other, "disk full")));
    return IoResult<void>();
  }
  Poll<IoResult<void>> poll_close(kelvra_tasks::Context&) override { return IoResult<void>(); }

 private:
  std::vector<std::uint8_t>* target_;
  SinkPlan plan_;
  int* flushes_;
  bool pending_ = false;
};

// A typed writer that relies on the provided write_bytes/write_meta_bytes.
struct MapWriter {
  // Shared, so the writer held by the erased box and the one in the test see the same files. The
  // plan is a plain value and is therefore set before the writer is erased.
  std::shared_ptr<std::map<std::string, std::vector<std::uint8_t>>> files =
      std::make_shared<std::map<std::string, std::vector<std::uint8_t>>>();
  std::shared_ptr<int> flushes = std::make_shared<int>(0);
  SinkPlan plan;

  using Open = kelvra_tasks::Ready<WriteResult<MapSink>>;
  using Unit = kelvra_tasks::Ready<WriteResult<void>>;
  // Paths under "locked/" fail at opening, before a map entry is made.
  Open write(std::string_view path) const {
    if (path.starts_with("locked/")) {
      return kelvra_tasks::ready(WriteResult<MapSink>(Unexpected(AssetWriteError(IoError(IoErrorKind::Other, "locked")))));
    }
    auto& target = (*files)[std::string(path)];
    // Opening again starts from an empty file. The reference stays valid for the sink, since
    // std::map does not move its entries when others are added.
    target.clear();
    return kelvra_tasks::ready(WriteResult<MapSink>(MapSink(target, plan, *flushes)));
  }
  // Goes through write, so the "locked/" rule holds for meta files too. The joined string is a
  // temporary, which is enough because write copies the path into the map key.
  Open write_meta(std::string_view path) const { return write(std::string(path) + ".meta"); }
  // The operations below succeed without doing anything. They are there to satisfy the AssetWriter
  // concept.
  Unit ok() const { return kelvra_tasks::ready(WriteResult<void>()); }
  Unit remove(std::string_view) const { return ok(); }
  Unit remove_meta(std::string_view) const { return ok(); }
  Unit rename(std::string_view, std::string_view) const { return ok(); }
  Unit rename_meta(std::string_view, std::string_view) const { return ok(); }
  Unit create_directory(std::string_view) const { return ok(); }
  Unit remove_directory(std::string_view) const { return ok(); }
  Unit remove_empty_directory(std::string_view) const { return ok(); }
  Unit remove_assets_in_directory(std::string_view) const { return ok(); }
};
static_assert(AssetWriter<MapWriter>);
// Guards the purpose of these tests: if MapWriter had its own write_bytes, the provided loop would
// no longer be what runs.
static_assert(!HasOwnWriteBytes<MapWriter>);

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(AssetIoWriter, ProvidedWriteBytesWritesAllThenFlushes) {
  MapWriter writer;
  const BoxedAssetWriter erased = erase_writer(writer);
  const auto text = bytes_of("a longer text than one write takes");
  ASSERT_TRUE(block_on(erased->write_bytes("a/b.txt", text)).has_value());
  ASSERT_TRUE(block_on(erased->write_meta_bytes("a/b.txt", bytes_of("(meta)"))).has_value());
  EXPECT_EQ(writer.files->at("a/b.txt"), text);
  EXPECT_EQ(writer.files->at("a/b.txt.meta"), bytes_of("(meta)"));
  // One flush for each of the two calls, not one for each partial write.
  EXPECT_EQ(*writer.flushes, 2);
  // Nothing to write still flushes.
  ASSERT_TRUE(block_on(erased->write_bytes("empty", {})).has_value());
  // The entry exists, so an empty write still opens and creates the file.
  EXPECT_TRUE(writer.files->at("empty").empty());
  EXPECT_EQ(*writer.flushes, 3);
}

TEST(AssetIoWriter, ProvidedWriteBytesFailures) {
  {
    MapWriter writer;
    writer.plan.accept_nothing = true;
    auto result = block_on(erase_writer(writer)->write_bytes("f", bytes_of("x")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_error().kind(), IoErrorKind::WriteZero);
    // The loop stops at the WriteZero error and never reaches the flush.
    EXPECT_EQ(*writer.flushes, 0);
  }
  {
    MapWriter writer;
    // The bytes are accepted here, but the call must still fail, with the flush error passed on
    // unchanged.
    writer.plan.fail_flush = true;
    auto result = block_on(erase_writer(writer)->write_bytes("f", bytes_of("xyz")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_error().message(), "disk full");
  }
  {
    MapWriter writer;
    auto result = block_on(erase_writer(writer)->write_meta_bytes("locked/f", bytes_of("x")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().io_error().message(), "locked");
  }
}

TEST(AssetIoWriter, ErasedSinkWritesFromTheFirstNonEmptyBuffer) {
  MapWriter writer;
  // Larger than the 11 bytes of both buffers together, so a result of 5 comes from the choice of
  // buffer and not from this limit.
  writer.plan.max_per_write = 100;
  auto sink = block_on(erase_writer(writer)->write("v"));
  ASSERT_TRUE(sink.has_value());
  const auto first = bytes_of("first");
  const auto second = bytes_of("second");
  // The empty span comes first on purpose: passing it on would write zero bytes, which callers may
  // take for a sink that is full.
  const std::span<const std::uint8_t> buffers[] = {{}, first, second};
  kelvra_tasks::Waker waker;
  kelvra_tasks::Context cx(waker);
  // The sink is polled by hand because its first poll is pending. The second poll writes the 5
  // bytes of "first" and leaves "second" for a later call.
  EXPECT_TRUE((*sink)->poll_write_vectored(cx, buffers).is_pending());
  EXPECT_EQ(*(*sink)->poll_write_vectored(cx, buffers).take(), first.size());
  EXPECT_EQ(writer.files->at("v"), first);
}

}  // namespace kelvra_asset::io::io_writer_test
