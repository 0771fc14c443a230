/*
 * Checks an in-memory asset tree and the readers over it: assets and meta data go into a Dir, a
 * MemoryAssetReader made from that Dir looks them up, and the results are driven to completion
 * with block_on or polled by hand. The reader is used both directly and through erase_reader, so
 * typed and boxed results are covered. Two local readers stand in where the memory reader cannot
 * exercise a path: one has no meta-bytes method of its own, the other delivers its data in small
 * steps with pending polls between them. Inserts made after a reader was built, even from another
 * thread, are expected to be visible through it.
 */
#include "kelvra_asset/io/memory.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_asset::io::memory::io_memory_test {

using kelvra_tasks::block_on;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Drains a whole directory stream into a vector. A failed listing records a test failure and
// returns an empty vector, so the caller's own comparison still runs instead of dereferencing a
// missing stream.
std::vector<std::string> list(const MemoryAssetReader& reader, std::string_view path) {
  auto stream = block_on(erase_reader(reader)->read_directory(path));
  EXPECT_TRUE(stream.has_value());
  std::vector<std::string> out;
  if (!stream.has_value()) return out;
  kelvra_tasks::Waker waker;
  kelvra_tasks::Context cx(waker);
  for (;;) {
    auto next = (*stream)->poll_next(cx);
    // The loop has no way to wait, so it depends on each poll being ready at once; an empty
    // optional marks the end of the listing.
    EXPECT_TRUE(next.is_ready());
    auto path_text = next.take();
    if (!path_text) break;
    out.push_back(*path_text);
  }
  return out;
}

// Returns the path held by a NotFound error. For another kind it returns a marker text with the
// error's message, so an EXPECT_EQ against the expected path fails and shows what came instead.
std::string not_found_path(const AssetReaderError& error) {
  const auto* not_found = error.get_if<AssetReaderError::NotFound>();
  return not_found ? not_found->path : "<not NotFound: " + error.to_string() + ">";
}

TEST(AssetIoMemory, InsertCreatesFoldersWithAccumulatedPathsAndReplaces) {
  Dir root;
  root.insert_asset("a/b/c.txt", bytes_of("one"));
  // The second insert under the same path must win; the content check below expects "two".
  root.insert_asset("a/b/c.txt", bytes_of("two"));
  auto b = root.get_dir("a/b");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->path(), "a/b");
  EXPECT_EQ(root.get_dir("a")->path(), "a");
  // same_as compares identity rather than content: the empty path names the root folder itself.
  EXPECT_TRUE(root.get_dir("")->same_as(root));
  auto data = root.get_asset("a/b/c.txt");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->path, "a/b/c.txt");
  const auto view = data->value.bytes();
  EXPECT_EQ(std::string(view.begin(), view.end()), "two");
  // Asking for an existing folder must hand back that same folder, not a fresh one that would hide
  // the file already in it.
  EXPECT_TRUE(root.get_or_insert_dir("a/b").same_as(*b));
  // A leading root and "." or ".." are plain names, not interpreted.
  root.insert_asset("/x/../y.txt", bytes_of("r"));
  EXPECT_EQ(root.get_dir("/x/..")->path(), "/x/..");
  EXPECT_TRUE(root.get_asset("/x/../y.txt").has_value());
  EXPECT_FALSE(root.get_asset("y.txt").has_value());
}

TEST(AssetIoMemory, InsertWithoutFileNameStops) {
  Dir root;
  // Each of these lacks a usable last name: empty, ending in "..", a bare root, or just ".". The
  // ".." is accepted as a folder in the middle of a path, as in "/x/../y.txt", but not as the file
  // name.
  for (std::string_view path : {"", "a/..", "/", ".", "./"}) {
    EXPECT_THROW(root.insert_asset(path, bytes_of("x")), platform::base::Panic) << path;
  }
}

TEST(AssetIoMemory, ReaderAnswersEveryOperation) {
  Dir root;
  static constexpr std::uint8_t STATIC_BYTES[] = {1, 2, 3};
  root.insert_asset("shaders/a.wgsl", STATIC_BYTES);
  root.insert_asset("top.txt", bytes_of("top"));
  const BoxedAssetReader reader = erase_reader(MemoryAssetReader(root));

  auto file = block_on(reader->read("shaders/a.wgsl"));
  ASSERT_TRUE(file.has_value());
  std::vector<std::uint8_t> out;
  EXPECT_EQ(*block_on((*file)->read_to_end(out)), 3u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));

  struct Missing {
    std::string_view path;
  };
  // The four cases are a missing file in a real folder, a missing folder, the empty path, and a
  // path that names a folder instead of a file. All give NotFound with the path exactly as it was
  // asked for.
  for (const Missing& c : {Missing{"shaders/b.wgsl"}, Missing{"nope/a.wgsl"}, Missing{""}, Missing{"shaders"}}) {
    auto missing = block_on(reader->read(c.path));
    ASSERT_FALSE(missing.has_value()) << c.path;
    EXPECT_EQ(not_found_path(missing.error()), c.path);
    EXPECT_EQ(missing.error().to_string(), "Path not found: " + std::string(c.path));
  }
  // No meta data is stored: an existing asset has no meta file.
  auto meta = block_on(reader->read_meta("top.txt"));
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(not_found_path(meta.error()), "top.txt");
  auto meta_bytes = block_on(reader->read_meta_bytes("top.txt"));
  ASSERT_FALSE(meta_bytes.has_value());
  EXPECT_EQ(not_found_path(meta_bytes.error()), "top.txt");

  EXPECT_TRUE(*block_on(reader->is_directory("shaders")));
  EXPECT_TRUE(*block_on(reader->is_directory("")));
  // A file and an absent path both answer false as a successful result; neither is reported as an
  // error.
  EXPECT_FALSE(*block_on(reader->is_directory("top.txt")));
  EXPECT_FALSE(*block_on(reader->is_directory("missing")));

  auto listing = block_on(reader->read_directory("missing/dir"));
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(not_found_path(listing.error()), "missing/dir");
}

TEST(AssetIoMemory, MetaDataIsReadUnderTheAssetsOwnName) {
  Dir root;
  root.insert_asset("a/t.png", bytes_of("png"));
  root.insert_meta("a/t.png", bytes_of("(meta)"));
  // The reader is kept typed here because the test needs read_meta's own future for the provided
  // form; erase_reader is applied separately for the boxed call.
  const MemoryAssetReader reader(root);
  EXPECT_EQ(*block_on(erase_reader(reader)->read_meta_bytes("a/t.png")), bytes_of("(meta)"));
  // The provided form over read_meta reads the same bytes.
  EXPECT_EQ(*block_on(ReadMetaBytesFuture<MemoryAssetReader>(reader.read_meta("a/t.png"))), bytes_of("(meta)"));
  // The provided form has to pass on the error from opening the meta data, with the asset's path
  // unchanged.
  auto missing = block_on(ReadMetaBytesFuture<MemoryAssetReader>(reader.read_meta("a/u.png")));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(not_found_path(missing.error()), "a/u.png");
  // Meta data does not appear as an entry: the folder holds an asset and its meta data, yet one
  // path is listed.
  EXPECT_EQ(list(reader, "a"), std::vector<std::string>{"a/t.png"});
}

// A typed reader that hands out boxed readers and streams and has no
// read_meta_bytes of its own: the erased adapter and the provided form serve.
struct BoxingReader {
  MemoryAssetReader inner;
  kelvra_tasks::Ready<ReaderResult<BoxedReader>> read(std::string_view path) const { return boxed(inner.read(path)); }
  kelvra_tasks::Ready<ReaderResult<BoxedReader>> read_meta(std::string_view path) const {
    return boxed(inner.read_meta(path));
  }
  kelvra_tasks::Ready<ReaderResult<BoxedPathStream>> read_directory(std::string_view path) const {
    // Blocking inside a method that returns a Ready is workable because the inner lookup completes
    // by itself; the outcome is then rewrapped under the boxed type.
    auto result = block_on(inner.read_directory(path));
    if (!result.has_value()) return kelvra_tasks::ready(ReaderResult<BoxedPathStream>(platform::base::Unexpected(result.error())));
    return kelvra_tasks::ready(ReaderResult<BoxedPathStream>(BoxedPathStream(std::make_unique<DirStream>(*std::move(result)))));
  }
  kelvra_tasks::Ready<ReaderResult<bool>> is_directory(std::string_view path) const { return inner.is_directory(path); }

  // Turns a typed open result into a boxed one. An error is carried over unchanged, while a reader
  // is moved to the heap and owned by the BoxedReader.
  static kelvra_tasks::Ready<ReaderResult<BoxedReader>> boxed(kelvra_tasks::Ready<ReaderResult<DataReader>> opened) {
    auto result = block_on(std::move(opened));
    if (!result.has_value()) return kelvra_tasks::ready(ReaderResult<BoxedReader>(platform::base::Unexpected(result.error())));
    return kelvra_tasks::ready(ReaderResult<BoxedReader>(BoxedReader(std::make_unique<DataReader>(*std::move(result)))));
  }
};
// Pins what the next test relies on. If BoxingReader gained its own read_meta_bytes, the adapter
// could use that and the provided form would go untested.
static_assert(AssetReader<BoxingReader> && !HasOwnReadMetaBytes<BoxingReader>);
static_assert(AssetReader<MemoryAssetReader> && HasOwnReadMetaBytes<MemoryAssetReader>);

TEST(AssetIoMemory, ErasedAdapterTakesBoxedResultsAndProvidesMetaBytes) {
  Dir root;
  root.insert_asset("a/t.png", bytes_of("png"));
  root.insert_meta("a/t.png", bytes_of("(meta)"));
  const BoxedAssetReader reader = erase_reader(BoxingReader{MemoryAssetReader(root)});
  EXPECT_EQ(*block_on(reader->read_meta_bytes("a/t.png")), bytes_of("(meta)"));
  auto missing = block_on(reader->read_meta_bytes("a/none.png"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(not_found_path(missing.error()), "a/none.png");
  std::vector<std::uint8_t> out;
  // The boxed reader is a temporary that lives until the end of the full expression, long enough
  // for read_to_end to finish. The count of 3 is the length of "png", not of the meta data.
  EXPECT_EQ(*block_on((*block_on(reader->read("a/t.png")))->read_to_end(out)), 3u);
  auto stream = block_on(reader->read_directory("a"));
  ASSERT_TRUE(stream.has_value());
  kelvra_tasks::Waker waker;
  kelvra_tasks::Context cx(waker);
  EXPECT_EQ((*stream)->poll_next(cx).take(), std::optional<std::string>("a/t.png"));
  // The stream promises nothing about what is left: the lower bound is 0 and there is no upper
  // bound.
  EXPECT_EQ((*stream)->size_hint().lower, 0u);
  EXPECT_FALSE((*stream)->size_hint().upper.has_value());
}

TEST(AssetIoMemory, ListingYieldsFoldersFirstThenFiles) {
  Dir root;
  for (std::string_view path : {"d/one/x", "d/two/y", "d/f1", "d/f2", "d/f3"}) root.insert_asset(path, bytes_of("."));
  const MemoryAssetReader reader(root);
  const auto paths = list(reader, "d");
  // Must be an ASSERT, since the iterator arithmetic below needs at least two entries.
  ASSERT_EQ(paths.size(), 5u);
  std::vector<std::string> folders(paths.begin(), paths.begin() + 2);
  std::vector<std::string> files(paths.begin() + 2, paths.end());
  // Only the split between folders and files is guaranteed; each group is sorted first because the
  // order inside it is not part of the check.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"d/one", "d/two"}));
  EXPECT_EQ(files, (std::vector<std::string>{"d/f1", "d/f2", "d/f3"}));
  EXPECT_EQ(list(reader, "d/one"), std::vector<std::string>{"d/one/x"});
  // The root lists paths usable as asset paths of the same source.
  EXPECT_EQ(list(reader, ""), std::vector<std::string>{"d"});
}

TEST(AssetIoMemory, DataReaderReadsSeeksAndEndsWithoutErrors) {
  Dir root;
  root.insert_asset("f", bytes_of("abcdef"));
  root.insert_asset("empty", std::vector<std::uint8_t>{});
  const BoxedAssetReader reader = erase_reader(MemoryAssetReader(root));
  kelvra_tasks::Waker waker;
  kelvra_tasks::Context cx(waker);

  BoxedReader file = *block_on(reader->read("f"));
  std::uint8_t small[4] = {};
  auto read = file->poll_read(cx, small);
  ASSERT_TRUE(read.is_ready());
  // A read fills the buffer when enough data is left: 4 of the 6 bytes, leaving the position at 4.
  EXPECT_EQ(*read.take(), 4u);
  // Seeking reports the new absolute position, 4 + 1 = 5, not the distance moved, so just the "f"
  // remains.
  EXPECT_EQ(*file->poll_seek_forward(cx, 1).take(), 5u);
  std::uint8_t rest[8] = {};
  // The leading empty buffer must be skipped. Reading into it would give 0 bytes, which looks like
  // the end although one byte is left.
  std::span<std::uint8_t> buffers[] = {std::span<std::uint8_t>(), std::span<std::uint8_t>(rest)};
  EXPECT_EQ(*file->poll_read_vectored(cx, buffers).take(), 1u);
  EXPECT_EQ(rest[0], 'f');
  EXPECT_EQ(*file->poll_read(cx, rest).take(), 0u);

  // Seeking beyond the end (even by the largest offset, twice) reads as the end.
  EXPECT_EQ(*file->poll_seek_forward(cx, 100).take(), 106u);
  // The vector starts with content to show that read_to_end appends: with nothing left to read,
  // "kept" stays as it was.
  std::vector<std::uint8_t> out = bytes_of("kept");
  EXPECT_EQ(*block_on(file->read_to_end(out)), 0u);
  EXPECT_EQ(out, bytes_of("kept"));
  // The position saturates. A plain sum of 106 and UINT64_MAX would wrap to 105, and after further
  // seeks could land back inside the data.
  EXPECT_EQ(*file->poll_seek_forward(cx, UINT64_MAX).take(), UINT64_MAX);
  EXPECT_EQ(*file->poll_seek_forward(cx, UINT64_MAX).take(), UINT64_MAX);
  EXPECT_EQ(*file->poll_read(cx, rest).take(), 0u);

  BoxedReader empty = *block_on(reader->read("empty"));
  EXPECT_EQ(*empty->poll_read(cx, rest).take(), 0u);
  EXPECT_EQ(*block_on(empty->read_to_end(out)), 0u);
  // An empty list of buffers is accepted and reads 0 bytes.
  EXPECT_EQ(*empty->poll_read_vectored(cx, {}).take(), 0u);
}

TEST(AssetIoMemory, BytesThatAreNotUtf8AreStoredReplacedAndNeverFound) {
  Dir root;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so both the folder name and the file name need
  // replacing.
  const std::string bad = "d\xff/f\xfe.txt";
  root.insert_asset(bad, bytes_of("x"));
  // The names are stored with U+FFFD; the file keeps the path it was given.
  auto data = root.get_asset("d\xEF\xBF\xBD/f\xEF\xBF\xBD.txt");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->path, bad);
  EXPECT_EQ(root.get_dir("d\xEF\xBF\xBD")->path(), "d\xff");
  // Looking up the raw bytes answers NotFound, not a stop.
  const BoxedAssetReader reader = erase_reader(MemoryAssetReader(root));
  // Lookup does not apply the replacement that insertion does, so the path that was inserted does
  // not find its own asset, and the error repeats the raw bytes.
  auto missing = block_on(reader->read(bad));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(not_found_path(missing.error()), bad);
  EXPECT_FALSE(*block_on(reader->is_directory("d\xff")));
  EXPECT_FALSE(block_on(reader->read_directory("d\xff")).has_value());
}

TEST(AssetIoMemory, ReadersSeeInsertsFromAnotherThread) {
  Dir root;
  constexpr int FILES = 200;
  (void)root.get_or_insert_dir("t");
  std::thread writer([&] {
    // Spreads the files over seven folders by remainder, for example f8 into "t/1", so that new
    // folders and new files both appear while the other thread is listing.
    for (int i = 0; i < FILES; ++i) root.insert_asset("t/" + std::to_string(i % 7) + "/f" + std::to_string(i), bytes_of("v"));
  });
  const MemoryAssetReader reader(root);
  std::size_t seen = 0;
  // Counts afresh on each pass, since a listing taken during the writes may be short. The loop
  // ends once a single pass has seen all 200 files.
  while (seen < FILES) {
    seen = 0;
    const std::vector<std::string> folders = list(reader, "t");
    // Putting the names in a set drops repeats, so equal sizes mean that no entry was listed twice
    // while the folder was growing.
    ASSERT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), folders.size());
    for (const std::string& folder : folders) {
      const std::vector<std::string> files = list(reader, folder);
      ASSERT_EQ(std::set<std::string>(files.begin(), files.end()).size(), files.size()) << folder;
      seen += files.size();
    }
    std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(seen, static_cast<std::size_t>(FILES));
  EXPECT_TRUE(block_on(erase_reader(reader)->read("t/3/f3")).has_value());
}

TEST(AssetIoMemory, ListingYieldsTheFolderAsItWasWhenMade) {
  Dir root;
  for (int i = 0; i < 4; ++i) root.insert_asset("d/sub" + std::to_string(i) + "/x", bytes_of("."));
  for (int i = 0; i < 4; ++i) root.insert_asset("d/f" + std::to_string(i), bytes_of("."));
  const BoxedAssetReader reader = erase_reader(MemoryAssetReader(root));
  auto stream = block_on(reader->read_directory("d"));
  ASSERT_TRUE(stream.has_value());
  kelvra_tasks::Waker waker;
  kelvra_tasks::Context cx(waker);
  // Between every two steps the folder gains enough folders and files to rebuild its tables.
  std::vector<std::string> listed;
  for (int step = 0;; ++step) {
    // Ends the test if the stream keeps picking up the entries added below, which would otherwise
    // make the loop endless.
    ASSERT_LT(step, 100) << "the listing does not end";
    auto next = (*stream)->poll_next(cx);
    ASSERT_TRUE(next.is_ready());
    auto path = next.take();
    if (!path) break;
    listed.push_back(*path);
    for (int i = 0; i < 40; ++i) {
      const std::string name = std::to_string(step) + "_" + std::to_string(i);
      root.insert_asset("d/late_sub" + name + "/x", bytes_of("."));
      root.insert_asset("d/late_f" + name, bytes_of("."));
    }
  }
  // Four folders and four files existed when the stream was made; the late ones must not show up,
  // and none of the eight may be lost.
  ASSERT_EQ(listed.size(), 8u);
  std::vector<std::string> folders(listed.begin(), listed.begin() + 4);
  std::vector<std::string> files(listed.begin() + 4, listed.end());
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"d/sub0", "d/sub1", "d/sub2", "d/sub3"}));
  EXPECT_EQ(files, (std::vector<std::string>{"d/f0", "d/f1", "d/f2", "d/f3"}));
  // A listing made now sees the later entries too.
  EXPECT_EQ(list(MemoryAssetReader(root), "d").size(), 8u + 8u * 80u);
}

// A reader that hands out only a few bytes per poll and is pending between
// them: the provided read-to-end must gather everything.
class TrickleReader final : public Reader {
 public:
  explicit TrickleReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context& cx,
                                                      std::span<std::uint8_t> buffer) override {
    // The flag flips on every poll and starts false, so the first poll is pending, the second
    // delivers, and so on in turn.
    if ((pending_ = !pending_)) {
      // The wake has to be requested before returning pending, or an executor that sleeps until
      // woken would not poll again.
      cx.waker().wake_by_ref();
      return kelvra_tasks::PENDING;
    }
    // The failure comes once the position has reached the limit. With steps of 3 and a limit of 6,
    // two reads succeed and the third fails.
    if (fail_at_ && at_ >= *fail_at_) return IoResult<std::size_t>(platform::base::Unexpected(IoError(IoErrorKind::Other, "boom")));
    // Takes the smallest of the room in the buffer, the bytes left and 3. At the end this is 0,
    // which callers read as end of stream; at_ cannot pass the size, so the subtraction does not
    // wrap.
    const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, std::size_t{3}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return IoResult<std::size_t>(n);
  }
  // Ignores the offset and reports the unchanged position.
  kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context&, std::uint64_t) override {
    return IoResult<std::uint64_t>(at_);
  }
  [[nodiscard]] std::size_t read_so_far() const { return at_; }
  // Left empty, the reader does not fail; a test sets it to the position at which reads start to
  // give an error.
  std::optional<std::size_t> fail_at_;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool pending_ = false;
};

TEST(AssetIoMemory, ProvidedReadToEndGathersAPendingStreamAndKeepsItsErrors) {
  std::vector<std::uint8_t> big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  TrickleReader reader(big);
  std::vector<std::uint8_t> out = bytes_of("pre");
  // The result counts just the bytes added, 5000, while the vector ends up at 5003 because of the
  // "pre" prefix.
  EXPECT_EQ(*block_on(reader.read_to_end(out)), big.size());
  ASSERT_EQ(out.size(), big.size() + 3);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), out.begin() + 3));

  TrickleReader failing(big);
  failing.fail_at_ = 6;
  std::vector<std::uint8_t> partial;
  auto result = block_on(failing.read_to_end(partial));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "boom");
  // Bytes gathered before the error stay in the caller's vector.
  EXPECT_EQ(partial.size(), 6u);
}

TEST(AssetIoMemory, ABoundedReadTakesNoMoreFromTheStreamThanItsBound) {
  std::vector<std::uint8_t> big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  // Covers nothing, a single byte, one below, exactly and one above the 5000 bytes, and the
  // largest bound, which must not overflow or be used as a size to allocate.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4999}, std::uint64_t{5000},
                                    std::uint64_t{5001}, UINT64_MAX}) {
    SCOPED_TRACE(limit);
    TrickleReader reader(big);
    std::vector<std::uint8_t> out = bytes_of("pre");
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(limit, big.size()));
    EXPECT_EQ(*block_on(read_at_most(reader, out, limit)), expected);
    // Checks what was taken from the stream, not just what was stored. With a limit of 1 the
    // reader would give 3 bytes if offered the room, so the buffer passed to it must itself be cut
    // to the bound.
    EXPECT_EQ(reader.read_so_far(), expected);
    ASSERT_EQ(out.size(), expected + 3);
    EXPECT_TRUE(std::equal(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(expected), out.begin() + 3));
  }
}

// A data reader tells its length, so a bounded read of it refuses a longer one before taking any
// byte, and reads one that fits whole; its own bounded read takes no more than the bound.
TEST(AssetIoMemory, ABoundedReadOfDataRefusesItByItsLengthOrTakesItWhole) {
  Dir root;
  root.insert_asset("f", bytes_of("abcdef"));
  const MemoryAssetReader reader(root);
  for (const std::uint64_t bound : {std::uint64_t{5}, std::uint64_t{6}, std::uint64_t{100}}) {
    SCOPED_TRACE(bound);
    DataReader file = *block_on(reader.read("f"));
    EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(6));
    std::vector<std::uint8_t> out;
    auto read = block_on(read_within(file, out, bound));
    // Data that is too long is no error: the result still has a value, carrying the real length of
    // 6 with whole set to false.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->length, 6u);
    EXPECT_EQ(read->whole, bound >= 6);
    EXPECT_EQ(out, bound >= 6 ? bytes_of("abcdef") : std::vector<std::uint8_t>{});
    // With a bound of 5 the position stays at 0, so the refused data could still be read from its
    // start.
    EXPECT_EQ(file.position(), bound >= 6 ? 6u : 0u);
  }
  DataReader file = *block_on(reader.read("f"));
  std::vector<std::uint8_t> out;
  // Unlike read_within, read_at_most cuts longer data at the bound: 4 bytes are taken and 2
  // remain.
  EXPECT_EQ(*block_on(read_at_most(file, out, 4)), 4u);
  EXPECT_EQ(out, bytes_of("abcd"));
  EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(2));
}

}  // namespace kelvra_asset::io::memory::io_memory_test
