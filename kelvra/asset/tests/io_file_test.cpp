#include <platform/testing/death_test.hpp>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>
#include "kelvra_asset/io/file.hpp"

#include <platform/base/escape.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvra_asset::io::file::io_file_test {

namespace fs = std::filesystem;
using kelvra_tasks::block_on;
using TempDir = platform::testing::TempFolder;

// Sets (or unsets) an environment variable for one scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_file(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The value of a result, or nothing for an error (results do not compare).
template <class Result>
auto ok(Result result) -> std::optional<std::remove_cvref_t<decltype(*result)>> {
  if (!result.has_value()) return std::nullopt;
  return *std::move(result);
}

// A reader whose root is exactly `root` (absolute, so the base has no part).
FileAssetReader reader_at(const TempDir& dir) { return FileAssetReader(dir.path()); }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

FileReader open(const FileAssetReader& reader, std::string_view path) {
  auto opened = block_on(reader.read(path));
  EXPECT_TRUE(opened.has_value()) << path;
  return *std::move(opened);
}

TEST(FileBasePath, FollowsTheAssetRootThenTheManifestDirThenTheExecutable) {
  const std::string exe_dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  {
    ScopedEnv root("KELVRA_ASSET_ROOT", "/some/where");
    ScopedEnv manifest("KELVRA_MANIFEST_DIR", "/manifest");
    EXPECT_EQ(get_base_path(), "/some/where");
    EXPECT_EQ(FileAssetReader("assets").root_path(), "/some/where/assets");
  }
  {
    ScopedEnv root("KELVRA_ASSET_ROOT", "");
    ScopedEnv manifest("KELVRA_MANIFEST_DIR", "/manifest");
    EXPECT_EQ(get_base_path(), "");
    EXPECT_EQ(FileAssetReader("assets").root_path(), "assets");
  }
  {
    ScopedEnv root("KELVRA_ASSET_ROOT", std::nullopt);
    ScopedEnv manifest("KELVRA_MANIFEST_DIR", "/manifest");
    EXPECT_EQ(FileAssetWriter("assets", false).root_path(), "/manifest/assets");
  }
  {
    // A value that is not UTF-8 counts as unset.
    ScopedEnv root("KELVRA_ASSET_ROOT", std::string("\xff\xfe"));
    ScopedEnv manifest("KELVRA_MANIFEST_DIR", std::nullopt);
    EXPECT_EQ(get_base_path(), exe_dir);
    EXPECT_EQ(FileAssetReader("assets").root_path(), exe_dir + "/assets");
    // An absolute source folder ignores the base.
    EXPECT_EQ(FileAssetReader("/abs/assets").root_path(), "/abs/assets");
  }
}

TEST(FileAssetReaderLog, NamesTheRootAtDebugLevel) {
  ScopedEnv root("KELVRA_ASSET_ROOT", "/base");
  platform::log::CaptureLogs logs;
  const FileAssetReader reader("assets");
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].level, platform::log::Level::Debug);
  EXPECT_EQ(records[0].target, "kelvra_asset::io::file");
  EXPECT_EQ(records[0].message, "Asset Server using /base/assets as its base path.");
}

TEST(FileAssetReaderListing, LeavesOutMetaAndHiddenEntries) {
  const TempDir dir;
  // Names that are not UTF-8 are listed unless their extension is "meta";
  // the hidden-name rule needs a UTF-8 name.
  for (const char* name :
       {"a.png", "a.png.meta", "B.META", ".hidden", "x.metas", "noext", "\xff.mEtA", ".\xff", ".meta"}) {
    write_file(dir / (std::string("pics/") + name), "x");
  }
  fs::create_directories(dir / "pics/sub");
  fs::create_directories(dir / "pics/.git");
  const FileAssetReader reader = reader_at(dir);
  auto listing = block_on(reader.read_directory("pics"));
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(listing->size_hint().lower, 0U);
  EXPECT_FALSE(listing->size_hint().upper.has_value());
  std::vector<std::string> names;
  for (;;) {
    auto next =
        block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return listing->poll_next(cx); }));
    if (!next) break;
    names.push_back(*next);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"pics/.\xff", "pics/a.png", "pics/noext", "pics/sub", "pics/x.metas"}));

  // The root itself lists bare names.
  auto top = block_on(reader.read_directory(""));
  ASSERT_TRUE(top.has_value());
  auto first = block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return top->poll_next(cx); }));
  EXPECT_EQ(first, std::optional<std::string>("pics"));

  // A folder asked for by an absolute path replaces the root: its entries
  // come back whole.
  const TempDir elsewhere;
  const std::string absolute = elsewhere / "sub";
  write_file(elsewhere / "sub/leaf.png", "x");
  auto outside = block_on(reader.read_directory(absolute));
  ASSERT_TRUE(outside.has_value());
  auto leaf = block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return outside->poll_next(cx); }));
  EXPECT_EQ(leaf, std::optional<std::string>(absolute + "/leaf.png"));
}

TEST(FileAssetReaderErrors, MissingFilesAndFoldersAreNotFound) {
  const TempDir dir;
  write_file(dir / "file.txt", "hello");
  const FileAssetReader reader = reader_at(dir);

  auto listing = block_on(reader.read_directory("missing"));
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error(), AssetReaderError(AssetReaderError::NotFound{dir / "missing"}));
  auto is_dir = block_on(reader.is_directory("missing"));
  ASSERT_FALSE(is_dir.has_value());
  EXPECT_EQ(is_dir.error(), AssetReaderError(AssetReaderError::NotFound{"missing"}));

  auto of_file = block_on(reader.read_directory("file.txt"));
  ASSERT_FALSE(of_file.has_value());
  EXPECT_EQ(of_file.error().kind(), AssetReaderError::Kind::Io);

  auto read = block_on(reader.read("nope.png"));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), AssetReaderError(AssetReaderError::NotFound{dir / "nope.png"}));
  auto meta = block_on(reader.read_meta("file.txt"));
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error(), AssetReaderError(AssetReaderError::NotFound{dir / "file.txt.meta"}));

  // Failures of other kinds are Io, even for the superuser: a file used as a
  // folder, and a link that points at itself.
  auto under_file = block_on(reader.read_meta("file.txt/inner.png"));
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error().kind(), AssetReaderError::Kind::Io);
  fs::create_symlink(dir / "loop", dir / "loop");
  auto looped = block_on(reader.read("loop"));
  ASSERT_FALSE(looped.has_value());
  EXPECT_EQ(looped.error().kind(), AssetReaderError::Kind::Io);
  // ...while is_directory says NotFound with the given path for both.
  EXPECT_EQ(block_on(reader.is_directory("loop")).error(),
            AssetReaderError(AssetReaderError::NotFound{"loop"}));
  EXPECT_EQ(block_on(reader.is_directory("file.txt/x")).error(),
            AssetReaderError(AssetReaderError::NotFound{"file.txt/x"}));
}

TEST(FileAssetReaderErrors, UnreadableMetaIsIo) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const TempDir dir;
  write_file(dir / "a.png.meta", "(meta)");
  fs::permissions(dir / "a.png.meta", fs::perms::none);
  const FileAssetReader reader = reader_at(dir);
  auto meta = block_on(reader.read_meta("a.png"));
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().kind(), AssetReaderError::Kind::Io);
  // Any failure of is_directory is NotFound with the given path.
  fs::create_directories(dir / "locked/inner");
  fs::permissions(dir / "locked", fs::perms::none);
  auto is_dir = block_on(reader.is_directory("locked/inner"));
  ASSERT_FALSE(is_dir.has_value());
  EXPECT_EQ(is_dir.error(), AssetReaderError(AssetReaderError::NotFound{"locked/inner"}));
  fs::permissions(dir / "locked", fs::perms::owner_all);  // so that the folder can be removed
}

TEST(FileAssetReaderIsDirectory, FollowsLinks) {
  const TempDir dir;
  write_file(dir / "file.txt", "x");
  fs::create_directories(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link");
  const FileAssetReader reader = reader_at(dir);
  EXPECT_EQ(ok(block_on(reader.is_directory("file.txt"))), std::optional<bool>(false));
  EXPECT_EQ(ok(block_on(reader.is_directory("folder"))), std::optional<bool>(true));
  EXPECT_EQ(ok(block_on(reader.is_directory("link"))), std::optional<bool>(true));
}

TEST(FileReader, ReadsSeeksAndReadsToTheEnd) {
  const TempDir dir;
  write_file(dir / "data.bin", "0123456789");
  write_file(dir / "data.bin.meta", "(loader: \"x\")");
  const FileAssetReader reader = reader_at(dir);
  FileReader file = open(reader, "data.bin");

  auto seek = [&](std::uint64_t offset) {
    return block_on(
        kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return file.poll_seek_forward(cx, offset); }));
  };
  auto read_into = [&](std::span<std::uint8_t> buffer) {
    return block_on(
        kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, buffer); }));
  };

  auto too_far = seek(std::uint64_t{1} << 63);
  ASSERT_FALSE(too_far.has_value());
  EXPECT_EQ(too_far.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(too_far.error().message(), "seek position is out of range");
  EXPECT_EQ(ok(seek(0)), std::optional<std::uint64_t>(0));

  std::vector<std::uint8_t> two(2);
  EXPECT_EQ(ok(read_into(two)), std::optional<std::size_t>(2));
  EXPECT_EQ(text_of(two), "01");
  EXPECT_EQ(ok(seek(0)), std::optional<std::uint64_t>(2));
  EXPECT_EQ(ok(seek(3)), std::optional<std::uint64_t>(5));

  std::vector<std::uint8_t> one(1);
  std::vector<std::uint8_t> three(3);
  const std::span<std::uint8_t> buffers[] = {std::span<std::uint8_t>(), one, three};
  EXPECT_EQ(ok(block_on(kelvra_tasks::poll_fn(
                [&](kelvra_tasks::Context& cx) { return file.poll_read_vectored(cx, buffers); }))),
            std::optional<std::size_t>(1));
  EXPECT_EQ(text_of(one), "5");

  std::vector<std::uint8_t> rest = bytes_of(">");
  EXPECT_EQ(ok(block_on(file.read_to_end(rest))), std::optional<std::size_t>(4));
  EXPECT_EQ(text_of(rest), ">6789");
  EXPECT_EQ(ok(read_into(two)), std::optional<std::size_t>(0));
  EXPECT_EQ(ok(seek(100)), std::optional<std::uint64_t>(110));

  // Through the erased form, with the provided meta-bytes read.
  const BoxedAssetReader erased = erase_reader(reader_at(dir));
  EXPECT_EQ(ok(block_on(erased->read_meta_bytes("data.bin"))),
            std::optional<std::vector<std::uint8_t>>(bytes_of("(loader: \"x\")")));
  auto missing = block_on(erased->read_meta_bytes("none.bin"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AssetReaderError(AssetReaderError::NotFound{dir / "none.bin.meta"}));
}

TEST(FileReader, TruncatedOrUnreadableFilesGiveErrorsNotCrashes) {
  const TempDir dir;
  // Larger than a file read whole at its open, which would not see the change.
  write_file(dir / "shrinks.bin", std::string(SMALL_FILE_BYTES + 1000, 'x'));
  fs::create_directories(dir / "folder");
  const FileAssetReader reader = reader_at(dir);

  // Cut under a stream: refused by its path, with nothing read.
  FileReader shrinking = open(reader, "shrinks.bin");
  std::vector<std::uint8_t> head(10);
  EXPECT_EQ(ok(block_on(kelvra_tasks::poll_fn(
                [&](kelvra_tasks::Context& cx) { return shrinking.poll_read(cx, head); }))),
            std::optional<std::size_t>(10));
  fs::resize_file(dir / "shrinks.bin", 4);
  std::vector<std::uint8_t> rest;
  auto cut = block_on(shrinking.read_to_end(rest));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().to_string(),
            "the path \"" + platform::base::escaped(dir / "shrinks.bin") + "\" changed while it was read");
  EXPECT_TRUE(rest.empty());

  // A folder opens but cannot be read: the read reports the system's error.
  auto opened = block_on(reader.read("folder"));
  if (opened.has_value()) {
    std::vector<std::uint8_t> bytes;
    auto read = block_on(opened->read_to_end(bytes));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), IoErrorKind::IsADirectory);
  } else {
    EXPECT_EQ(opened.error().kind(), AssetReaderError::Kind::Io);
  }
  // A meta "file" that is a folder: opening passes, the read error becomes Io.
  fs::create_directories(dir / "odd.png.meta");
  const BoxedAssetReader erased = erase_reader(reader_at(dir));
  auto meta = block_on(erased->read_meta_bytes("odd.png"));
  ASSERT_FALSE(meta.has_value());
  EXPECT_EQ(meta.error().kind(), AssetReaderError::Kind::Io);
}

// A file is read once, into the caller's vector, sized by the length the reader tells first.
TEST(FileReader, ReadsToTheEndIntoTheCallersVectorSizedByItsLength) {
  const TempDir dir;
  write_file(dir / "data.bin", std::string(100000, 'x'));
  const FileAssetReader reader = reader_at(dir);
  FileReader file = open(reader, "data.bin");
  EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(100000));
  std::vector<std::uint8_t> head(10);
  EXPECT_EQ(ok(block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, head); }))),
            std::optional<std::size_t>(10));
  EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(99990));
  std::vector<std::uint8_t> rest;
  EXPECT_EQ(ok(block_on(file.read_to_end(rest))), std::optional<std::size_t>(99990));
  EXPECT_EQ(rest.size(), 99990U);
  EXPECT_EQ(rest.capacity(), rest.size());
  EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(0));
  EXPECT_EQ(FileReader(open(reader, "data.bin")).remaining_length(), std::optional<std::uint64_t>(100000));
}

// A path is given to the system as a C string, which ends at a NUL byte: "file.bin\0.png" would
// name file.bin. Every operation refuses such a path with an error naming it, and file.bin is
// neither read nor changed.
// Lowers the soft limit of open files to the descriptors open now, so that the next open fails
// for want of one, for one scope; the file readers' cache, which still allows opens, is left as
// it was. While it holds, the code that runs should have run before: the sanitizers' first check
// of a polymorphic object asks the system for descriptors of its own.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old_), 0);
    const int lowest_free = ::dup(0);
    EXPECT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit lowered = old_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;
  ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// Every refusal of the reader names its path, escaped as log records show it, and says what it
// is: a file that is not a regular file (a FIFO without a writer, a device that never ends, a
// socket, as an asset or as a meta file, refused when opened), a folder (it opens, as the asset
// server relies on, and fails its first read), a read error, a name too long, a listing of a file. None of the opens may wait: each runs with a bounded wait for its
// answer, and were it to block, the FIFO gets a writer so that the open ends and the case fails.
TEST(FileAssetReaderErrors, EveryRefusalNamesItsPathAndWhatItIs) {
  const TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pi\npe.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "a.png.meta").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.bin");
  fs::create_directories(dir / "folder.bin");
  write_file(dir / "plain.bin", "abc");
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir / "socket.bin";
  const bool bound = socket_path.size() < sizeof(address.sun_path);
  if (bound) {
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  }
  const std::string long_name(10000, 'n');
  const FileAssetReader reader = reader_at(dir);
  const FileAssetReader system_files("/proc/self");

  enum class How { Open, Meta, Read, List };
  const struct Case {
    const char* name;
    How how;
    const FileAssetReader* from;
    std::string path;
    IoErrorKind kind;
    std::string message;  // the I/O error's text, after the path
  } cases[] = {
      {"FIFO", How::Open, &reader, "pi\npe.bin", IoErrorKind::InvalidInput, "names a FIFO, not a regular file"},
      {"FIFO meta file", How::Meta, &reader, "a.png", IoErrorKind::InvalidInput, "names a FIFO, not a regular file"},
      {"device", How::Open, &reader, "zero.bin", IoErrorKind::InvalidInput,
       "names a character device, not a regular file"},
      {"socket", How::Open, &reader, "socket.bin", IoErrorKind::InvalidInput, "names a socket, not a regular file"},
      {"folder", How::Read, &reader, "folder.bin", IoErrorKind::IsADirectory, "names a folder, not a regular file"},
      // The process's memory, read where nothing is mapped.
      {"read error", How::Read, &system_files, "mem", IoErrorKind::Other,
       "could not be read: Input/output error (os error 5)"},
      {"name too long", How::Open, &reader, long_name, IoErrorKind::Other,
       "is too long a name to open: File name too long (os error 36)"},
      {"listing of a file", How::List, &reader, "plain.bin", IoErrorKind::NotADirectory,
       "could not be listed: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "socket" && !bound) continue;
    const std::string opened_path = c.how == How::Meta ? c.path + ".meta" : c.path;
    const std::string full = c.from->root_path() + "/" + opened_path;
    std::future<std::optional<IoError>> refusing = std::async(std::launch::async, [&]() -> std::optional<IoError> {
      const auto io_error = [](const AssetReaderError& error) -> std::optional<IoError> {
        const auto* io = error.get_if<AssetReaderError::Io>();
        EXPECT_NE(io, nullptr) << error.to_string();
        if (io == nullptr) return std::nullopt;
        return *io->error;
      };
      if (c.how == How::List) {
        auto listing = block_on(c.from->read_directory(c.path));
        if (listing.has_value()) return std::nullopt;
        return io_error(listing.error());
      }
      std::optional<ReaderResult<FileReader>> opened;
      opened.emplace(block_on(c.how == How::Meta ? c.from->read_meta(c.path) : c.from->read(c.path)));
      if (!opened->has_value()) return io_error(opened->error());
      EXPECT_EQ(c.how, How::Read) << "opened";
      std::vector<std::uint8_t> bytes;
      auto read = block_on((*opened)->read_to_end(bytes));
      if (read.has_value()) return std::nullopt;
      return read.error();
    });
    if (refusing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      const int writer = ::open(full.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the open waited";
    }
    const std::optional<IoError> error = refusing.get();
    ASSERT_TRUE(error.has_value()) << "not refused";
    EXPECT_EQ(error->kind(), c.kind) << error->debug_string();
    const std::string named = "the path \"" + platform::base::escaped(full) + "\" ";
    EXPECT_EQ(error->to_string(), named + c.message);
    // A record's escaping leaves the message as it is: it is already on one line.
    EXPECT_FALSE(platform::base::needs_escape(error->to_string()));
  }
  ::close(listening);
  // A regular file and a folder open as before, and the limit is back: nothing is held.
  EXPECT_TRUE(block_on(reader.read("plain.bin")).has_value());
  EXPECT_TRUE(block_on(reader.read("folder.bin")).has_value());
  EXPECT_EQ(descriptor_usage().held, 0U);
}

// At the system's limit an open closes the cache's idle descriptors and tries again: the idle
// descriptor of a stream held by a reader is closed, the open succeeds at once, and the stream opens
// its file again at its next read. With none of the cache's descriptors open, the open waits,
// trying again on its own, and opens once the limit leaves room (a close the cache cannot hear).
TEST(FileAssetReaderErrors, AnOpenAtTheSystemsLimitClosesIdleDescriptorsOrWaitsForRoom) {
  const TempDir dir;
  const std::string large(SMALL_FILE_BYTES + 1, 'l');
  write_file(dir / "large.bin", large);
  write_file(dir / "small.bin", "small");
  const FileAssetReader reader = reader_at(dir);
  // The cache's bound from the limit as it is now (an earlier test lowered it).
  refresh_descriptor_bound();
  // Each step once before the limit is lowered (see NoFreeDescriptor).
  static_cast<void>(open(reader, "small.bin"));
  static_cast<void>(open(reader, "large.bin"));
  std::optional<FileReader> holding = open(reader, "large.bin");
  ASSERT_EQ(descriptor_usage().held, 1U);
  ASSERT_EQ(descriptor_usage().idle, 1U);
  std::optional<ReaderResult<FileReader>> first;
  {
    const NoFreeDescriptor no_free;
    first.emplace(block_on(reader.read("small.bin")));
  }
  ASSERT_TRUE(first->has_value()) << first->error().to_string();
  EXPECT_EQ(descriptor_usage().held, 0U);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(ok(block_on(holding->read_to_end(bytes))), std::optional<std::size_t>(large.size()));
  EXPECT_EQ(text_of(bytes), large);
  holding.reset();

  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  std::atomic<bool> started{false};
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::atomic<bool> leave{false};
  std::future<ReaderResult<FileReader>> opening = std::async(std::launch::async, [&] {
    started = true;
    platform::testing::step_until(pause, [&] { return go.load(); });
    ReaderResult<FileReader> result = block_on(reader.read("small.bin"));
    done = true;
    // The thread ends once the limit is back: its end is checked by the sanitizers too.
    platform::testing::step_until(pause, [&] { return leave.load(); });
    return result;
  });
  ASSERT_TRUE(platform::testing::step_until(pause, [&] { return started.load(); }));
  bool waited = false;
  {
    const NoFreeDescriptor no_free;
    go = true;
    waited = platform::testing::step_until(pause, [] { return descriptor_usage().waiting == 1; });
  }
  const bool ended = platform::testing::step_until(pause, [&] { return done.load(); });
  leave = true;
  // Checked once the limit is back: a failure's text needs descriptors.
  ASSERT_TRUE(waited);
  ASSERT_TRUE(ended);
  std::optional<ReaderResult<FileReader>> opened(opening.get());
  ASSERT_TRUE(opened->has_value()) << opened->error().to_string();
  bytes.clear();
  EXPECT_EQ(ok(block_on((*opened)->read_to_end(bytes))), std::optional<std::size_t>(5));
  EXPECT_EQ(text_of(bytes), "small");
  EXPECT_EQ(descriptor_usage().held, 0U);
  EXPECT_EQ(descriptor_usage().waiting, 0U);
}

// Saves through the asset writer, below.
bool sink_write(Writer& sink, std::string_view text);
bool sink_close(Writer& sink);

// The time the bytes of `path` last changed, in nanoseconds.
std::int64_t modified_at(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Writes `change` into `path` in place until the file's time of last change moved off `before`:
// where the system's clock is coarse, two writes may fall in one of its ticks.
void change_in_place(const std::string& path, std::int64_t before, const std::function<void()>& change) {
  EXPECT_TRUE(platform::testing::step_until(change, [&] { return modified_at(path) != before; }));
}

// The first four bytes a stream reads from where it is.
std::pair<IoResult<std::size_t>, std::string> read_head(FileReader& file) {
  std::vector<std::uint8_t> head(4);
  auto read = block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, head); }));
  return std::make_pair(std::move(read), text_of(head));
}

// A stream names its file: once its descriptor was closed for another's room, its next read opens
// the path again, and a file replaced or removed meanwhile is refused with its path and what
// happened, never read mixed; a stream whose descriptor stayed open reads on from it. A file saved
// twice (by the asset writer, a temporary renamed over it each time) or removed and written again
// is another file though the system handed it the freed inode number of the first; one rewritten
// in place is the same file with other bytes.
TEST(FileReader, AStreamWhoseFileWasReplacedOrRemovedIsRefusedByName) {
  const TempDir dir;
  const std::string first(SMALL_FILE_BYTES + 10, 'a');
  const std::string second(SMALL_FILE_BYTES + 10, 'b');
  const FileAssetReader reader = reader_at(dir);
  const FileAssetWriter writer(dir.path(), false);
  const auto save = [&](const std::string& text) {
    auto sink = block_on(writer.write("data.bin"));
    ASSERT_TRUE(sink.has_value());
    ASSERT_TRUE(sink_write(*sink, text));
    ASSERT_TRUE(sink_close(*sink));
  };
  const auto inode_of = [&] {
    struct stat st {};
    return ::stat((dir / "data.bin").c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  // A lowered limit, so that the cache's room is filled by a few streams.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit lowered = old;
  lowered.rlim_cur = std::min<rlim_t>(old.rlim_max, static_cast<rlim_t>(lowest_free) + 32);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  refresh_descriptor_bound();
  const std::size_t bound = descriptor_usage().bound;
  enum class How { Renamed, Removed, SavedTwice, RemovedAndWritten, RewrittenInPlace };
  const struct Case {
    const char* name;
    How how;
    IoErrorKind kind;
    const char* what;
  } cases[] = {
      {"replaced", How::Renamed, IoErrorKind::InvalidData, "names another file than the one being read"},
      {"removed", How::Removed, IoErrorKind::NotFound, "was removed while it was read"},
      {"saved twice", How::SavedTwice, IoErrorKind::InvalidData, "names another file than the one being read"},
      {"removed and written again", How::RemovedAndWritten, IoErrorKind::InvalidData,
       "names another file than the one being read"},
      {"rewritten in place", How::RewrittenInPlace, IoErrorKind::InvalidData, "changed while it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "data.bin", first);
    FileReader file = open(reader, "data.bin");
    EXPECT_EQ(read_head(file).second, "aaaa");
    const ino_t inode = inode_of();
    // Others take every room, closing the stream's idle descriptor.
    std::vector<FileReader> others;
    for (std::size_t i = 0; i < bound; ++i) {
      write_file(dir / ("other" + std::to_string(i) + ".bin"), second);
      others.push_back(open(reader, "other" + std::to_string(i) + ".bin"));
    }
    ASSERT_EQ(descriptor_usage().held, bound);
    switch (c.how) {
      case How::Renamed:
        // Replaced as a writer replaces a file: a new one written beside it and renamed over it.
        write_file(dir / "data.bin.new", second);
        fs::rename(dir / "data.bin.new", dir / "data.bin");
        break;
      case How::Removed:
        fs::remove(dir / "data.bin");
        break;
      case How::SavedTwice:
        // The first save's temporary takes a new inode number, the second's the one the first
        // freed (so it is on this machine's file systems; a few more saves are made where not).
        save(second);
        save(second);
        for (int more = 0; more < 8 && inode_of() != inode; ++more) save(second);
        if (inode_of() != inode) std::printf("note: the file system handed the saved file a new inode number\n");
        break;
      case How::RemovedAndWritten:
        fs::remove(dir / "data.bin");
        write_file(dir / "data.bin", second);
        break;
      case How::RewrittenInPlace:
        change_in_place(dir / "data.bin", modified_at(dir / "data.bin"), [&] { write_file(dir / "data.bin", second); });
        break;
    }
    others.clear();
    auto [read, text] = read_head(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), c.kind);
    EXPECT_EQ(read.error().to_string(),
              "the path \"" + platform::base::escaped(reader.root_path() + "/data.bin") + "\" " + c.what);
    std::vector<std::uint8_t> rest;
    EXPECT_FALSE(block_on(file.read_to_end(rest)).has_value());
    EXPECT_TRUE(rest.empty());
  }
  // Kept open: the file replaced under it is still the one read.
  write_file(dir / "kept.bin", first);
  FileReader kept = open(reader, "kept.bin");
  write_file(dir / "kept.bin.new", second);
  fs::rename(dir / "kept.bin.new", dir / "kept.bin");
  std::vector<std::uint8_t> whole;
  EXPECT_EQ(ok(block_on(kept.read_to_end(whole))), std::optional<std::size_t>(first.size()));
  EXPECT_EQ(text_of(whole), first);
  EXPECT_EQ(descriptor_usage().held, 0U);
  ::setrlimit(RLIMIT_NOFILE, &old);
  refresh_descriptor_bound();
}

// A stream reads only the file it began, its descriptor kept open too: a file rewritten in place,
// grown or cut between two reads is refused by its path at the next read of either kind, which
// hands out none of the bytes it read, and at every read after.
TEST(FileReader, AStreamWhoseFileChangesWhileItIsReadIsRefusedByName) {
  const TempDir dir;
  const std::string first(SMALL_FILE_BYTES + 10, 'a');
  const std::string path = dir / "data.bin";
  const FileAssetReader reader = reader_at(dir);
  // Writes `text` at `at` into the file in place.
  const auto put = [&](off_t at, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, text.data(), text.size(), at), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  const struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"rewritten in place", [&] { put(0, std::string(first.size(), 'b')); }},
      {"rewritten in place past what was read", [&] { put(100, "b"); }},
      {"grown", [&] { put(static_cast<off_t>(first.size()), "b"); }},
      {"cut", [&] { fs::resize_file(path, 100); }},
      {"cut to nothing", [&] { fs::resize_file(path, 0); }},
  };
  const std::string refused = "the path \"" + platform::base::escaped(path) + "\" changed while it was read";
  for (const bool to_the_end : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (to_the_end ? ", then read to the end" : ", then read"));
      write_file(path, first);
      FileReader file = open(reader, "data.bin");
      EXPECT_EQ(read_head(file).second, "aaaa");
      ASSERT_EQ(descriptor_usage().idle, 1U);
      change_in_place(path, modified_at(path), c.change);
      std::vector<std::uint8_t> rest;
      IoResult<std::size_t> read = to_the_end ? block_on(file.read_to_end(rest)) : read_head(file).first;
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind(), IoErrorKind::InvalidData);
      EXPECT_EQ(read.error().to_string(), refused);
      EXPECT_TRUE(rest.empty());
      // Refused again, its descriptor closed and its file opened anew.
      EXPECT_EQ(descriptor_usage().held, 0U);
      auto again = read_head(file).first;
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().to_string(), refused);
    }
  }
  EXPECT_EQ(descriptor_usage().held, 0U);
}

// Reads `inner`, and grows what it reads by `growth` bytes of 'g' right after its length was first
// asked: a file, or a stream of the test's own, written while it is read.
class GrowsOnceAsked final : public Reader {
 public:
  GrowsOnceAsked(Reader& inner, std::function<void(const std::string&)> append, std::size_t growth)
      : inner_(&inner), append_(std::move(append)), growth_(growth) {}

  kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context& cx,
                                                      std::span<std::uint8_t> buffer) override {
    return inner_->poll_read(cx, buffer);
  }
  kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context& cx,
                                                                std::uint64_t offset) override {
    return inner_->poll_seek_forward(cx, offset);
  }
  ReadToEndFuture read_at_most(std::vector<std::uint8_t>& buffer, std::uint64_t limit) override {
    return inner_->read_at_most(buffer, limit);
  }
  std::optional<std::uint64_t> remaining_length() override {
    const std::optional<std::uint64_t> length = inner_->remaining_length();
    if (!asked_) {
      asked_ = true;
      append_(std::string(growth_, 'g'));
    }
    return length;
  }

 private:
  Reader* inner_;
  std::function<void(const std::string&)> append_;
  std::size_t growth_;
  bool asked_ = false;
};

// A stream of the test's own over `bytes`, which may grow while it is read; it tells its length.
class OwnStream final : public Reader {
 public:
  explicit OwnStream(const std::string& bytes) : bytes_(&bytes) {}

  kelvra_tasks::Poll<IoResult<std::size_t>> poll_read(kelvra_tasks::Context&, std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), left());
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(std::min(at_, bytes_->size())), count, buffer.begin());
    at_ += count;
    return IoResult<std::size_t>(count);
  }
  kelvra_tasks::Poll<IoResult<std::uint64_t>> poll_seek_forward(kelvra_tasks::Context&, std::uint64_t offset) override {
    at_ += static_cast<std::size_t>(offset);
    return IoResult<std::uint64_t>(at_);
  }
  std::optional<std::uint64_t> remaining_length() override { return left(); }

 private:
  [[nodiscard]] std::size_t left() const { return at_ < bytes_->size() ? bytes_->size() - at_ : 0; }
  const std::string* bytes_;
  std::size_t at_ = 0;
};

// A bounded read holds no more of a stream than the bound, whatever its length said: one longer
// than the bound is refused before a byte is read; one that grows past the bound after its length
// was asked is refused once the growth shows (one byte past the length it told), its new length
// given; one that grows within the bound is read whole. A file read whole is read into room made
// once. These files are larger than a file read whole at its open; a small one is read as it was
// then, whatever it became. A file that grows while it is streamed is refused by its path instead,
// holding none of it; a stream of the test's own shows the growth.
TEST(FileReader, ABoundedReadHoldsNoMoreThanItsBoundWhateverTheLengthSaid) {
  constexpr std::size_t L = SMALL_FILE_BYTES + 1000;
  const struct Case {
    const char* name;
    std::size_t length;
    std::size_t growth;
    std::uint64_t bound;
    bool whole;
    std::uint64_t told;  // the length the read answers
  } cases[] = {
      {"fits", L, 0, 2 * L, true, L},
      {"exactly the bound", L, 0, L, true, L},
      {"longer than the bound", L, 0, L - 1, false, L},
      {"grows past the bound", L, 1000000, L + 4000, false, L + 1000000},
      {"grows within the bound", L, 500, L + 1000, true, L + 500},
      {"grows past the bound by a byte", L, L + 1, 2 * L, false, 2 * L + 1},
      {"small, grows past the bound after its open", 1000, 1001, 2000, true, 1000},
      {"small, longer than the bound", 1000, 0, 999, false, 1000},
  };
  for (const bool own : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (own ? ", a stream of the test's own" : ", a file"));
      const bool small = c.length <= SMALL_FILE_BYTES;
      // The file read whole is the file's alone.
      if (own && small) continue;
      const TempDir dir;
      const std::string path = dir / "data.bin";
      write_file(path, std::string(c.length, 'x'));
      const FileAssetReader reader = reader_at(dir);
      FileReader file = open(reader, "data.bin");
      EXPECT_EQ(file.holds_whole_file(), small);
      std::string bytes_of_own(c.length, 'x');
      OwnStream own_stream(bytes_of_own);
      Reader& inner = own ? static_cast<Reader&>(own_stream) : file;
      GrowsOnceAsked growing(inner, [&](const std::string& more) {
        if (own) {
          bytes_of_own += more;
        } else {
          std::ofstream(path, std::ios::binary | std::ios::app) << more;
        }
      }, c.growth);
      std::vector<std::uint8_t> bytes;
      auto read = block_on(read_within(growing, bytes, c.bound));
      if (!own && !small && c.growth > 0) {
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().to_string(), "the path \"" + platform::base::escaped(path) + "\" changed while it was read");
        EXPECT_TRUE(bytes.empty());
        continue;
      }
      ASSERT_TRUE(read.has_value()) << read.error().to_string();
      EXPECT_EQ(read->whole, c.whole);
      EXPECT_EQ(read->length, c.told);
      // What the read took from the stream: never more than the length it told and one byte.
      // (A file read on here did not grow, or is small and does not see it.)
      const std::uint64_t length = own ? c.length + c.growth : c.length;
      const std::uint64_t taken = length - inner.remaining_length().value_or(0);
      if (c.whole) {
        EXPECT_EQ(bytes.size(), c.told);
        const std::size_t seen = small ? 0 : c.growth;
        EXPECT_EQ(text_of(bytes), std::string(c.length, 'x') + std::string(seen, 'g'));
        if (c.growth == 0 && !own) {
          EXPECT_EQ(bytes.capacity(), c.length + 1);
        }
      } else {
        EXPECT_TRUE(bytes.empty());
        EXPECT_LE(taken, c.length + 1);
      }
    }
  }
}

// The outcome of one poll with a waker that never wakes: a small file's reader must answer each
// operation at its first poll.
template <class Poll>
auto at_once(Poll&& poll) {
  const kelvra_tasks::Waker waker = kelvra_tasks::Waker::noop();
  kelvra_tasks::Context cx(waker);
  auto polled = poll(cx);
  EXPECT_FALSE(polled.is_pending());
  return polled.take();
}

// How many descriptors the process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A regular file of at most SMALL_FILE_BYTES is read whole by its open, in that one call on the
// blocking pool, and its descriptor is closed there: its reads, seeks, bounded reads and read to
// the end are answered at their first poll, and give the same bytes and positions as a larger
// file's, on both sides of the bound. The same operations run over each length, against what the
// file holds.
TEST(FileReader, ASmallFileIsReadWholeByItsOpenAndAnsweredWithoutWaiting) {
  constexpr std::size_t SMALL = SMALL_FILE_BYTES;
  const TempDir dir;
  const FileAssetReader reader = reader_at(dir);
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}, SMALL - 1,
                                   SMALL, SMALL + 1, 3 * SMALL}) {
    SCOPED_TRACE(length);
    std::string content(length, '\0');
    for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<char>((i * 131 + 7) % 251);
    const std::string name = "file" + std::to_string(length) + ".bin";
    write_file(dir / name, content);
    const bool small = length <= SMALL;

    const std::size_t fds_before = open_descriptors();
    FileReader file = open(reader, name);
    // The small file's descriptor is closed by the open; a larger file's stays open.
    EXPECT_EQ(open_descriptors(), fds_before + (small ? 0 : 1));
    ASSERT_EQ(file.holds_whole_file(), small);

    // Each operation, polled once when the file is held whole, else awaited.
    auto run = [&](auto poll) {
      if (small) return at_once(poll);
      return block_on(kelvra_tasks::poll_fn(poll));
    };
    std::size_t at = 0;  // the position the operations should be at
    const auto left = [&] { return at < length ? length - at : 0; };
    std::string got;

    EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(length));
    std::vector<std::uint8_t> three(3);
    const auto first = ok(run([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, three); }));
    ASSERT_EQ(first, std::optional<std::size_t>(std::min<std::size_t>(3, length)));
    got.append(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(*first));
    at += *first;

    EXPECT_EQ(ok(run([&](kelvra_tasks::Context& cx) { return file.poll_seek_forward(cx, 5); })),
              std::optional<std::uint64_t>(at + 5));
    at += 5;
    EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(left()));

    std::vector<std::uint8_t> bounded;
    auto reading = file.read_at_most(bounded, 100);
    const auto some = ok(run([&](kelvra_tasks::Context& cx) { return reading.poll(cx); }));
    ASSERT_EQ(some, std::optional<std::size_t>(std::min<std::size_t>(100, left())));
    got.append(bounded.begin(), bounded.end());
    at += *some;

    std::vector<std::uint8_t> rest = bytes_of(">");
    auto to_end = file.read_to_end(rest);
    const auto last = ok(run([&](kelvra_tasks::Context& cx) { return to_end.poll(cx); }));
    ASSERT_EQ(last, std::optional<std::size_t>(left()));
    ASSERT_EQ(rest.front(), '>');
    got.append(rest.begin() + 1, rest.end());
    at += *last;
    EXPECT_EQ(file.remaining_length(), std::optional<std::uint64_t>(0));

    EXPECT_EQ(ok(run([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, three); })),
              std::optional<std::size_t>(0));
    // A seek may pass the end, and the reads after it read nothing.
    const std::size_t end = std::max(at, length);
    EXPECT_EQ(ok(run([&](kelvra_tasks::Context& cx) { return file.poll_seek_forward(cx, 10); })),
              std::optional<std::uint64_t>(end + 10));
    EXPECT_EQ(ok(run([&](kelvra_tasks::Context& cx) { return file.poll_read(cx, three); })),
              std::optional<std::size_t>(0));

    std::string expected = content.substr(0, std::min<std::size_t>(3, length));
    if (length > 8) expected += content.substr(8);
    EXPECT_EQ(got, expected);

    // Read to the end into an empty vector from the start, the file is held once, with no room to spare.
    FileReader again = open(reader, name);
    std::vector<std::uint8_t> whole;
    auto all = again.read_to_end(whole);
    EXPECT_EQ(ok(run([&](kelvra_tasks::Context& cx) { return all.poll(cx); })), std::optional<std::size_t>(length));
    EXPECT_EQ(text_of(whole), content);
    EXPECT_EQ(whole.capacity(), whole.size());
  }

  // A small file is read as it was when it was opened: a write after the open does not show.
  write_file(dir / "changes.bin", "before");
  FileReader changing = open(reader, "changes.bin");
  write_file(dir / "changes.bin", "after, and longer");
  std::vector<std::uint8_t> seen;
  EXPECT_EQ(ok(block_on(changing.read_to_end(seen))), std::optional<std::size_t>(6));
  EXPECT_EQ(text_of(seen), "before");

  // A regular file that holds more than its status tells (a system file whose size reads as 0) is
  // read as a larger file is, from the bytes the open read on.
  const FileAssetReader system_files("/proc/self");
  auto status = block_on(system_files.read("status"));
  if (status.has_value()) {
    EXPECT_FALSE(status->holds_whole_file());
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ok(block_on(status->read_to_end(bytes))).has_value());
    EXPECT_EQ(text_of(bytes).substr(0, 5), "Name:");
  }
}

TEST(FileAssetReaderErrors, APathHoldingANulByteIsRefusedByEveryOperation) {
  const TempDir dir;
  write_file(dir / "file.bin", "kept");
  fs::create_directories(dir / "folder");
  const FileAssetReader reader = reader_at(dir);
  const FileAssetWriter writer(dir.path(), false);
  const std::string nul_file("file.bin\0.png", 13);
  const std::string nul_folder("folder\0x", 8);
  const auto is_nul_error = [](const IoError& error) {
    return error.kind() == IoErrorKind::InvalidInput &&
           error.message().find("holds a NUL byte") != std::string::npos &&
           error.message().find("file.bin\\0.png") != std::string::npos;
  };
  const auto reader_refuses = [&](auto result) {
    if (result.has_value()) return false;
    const auto* io = result.error().template get_if<AssetReaderError::Io>();
    return io != nullptr && io->error->kind() == IoErrorKind::InvalidInput &&
           io->error->message().find("holds a NUL byte") != std::string::npos;
  };
  auto read = block_on(reader.read(nul_file));
  ASSERT_FALSE(read.has_value());
  const auto* io = read.error().get_if<AssetReaderError::Io>();
  ASSERT_NE(io, nullptr) << read.error().to_string();
  EXPECT_TRUE(is_nul_error(*io->error)) << io->error->message();
  EXPECT_TRUE(reader_refuses(block_on(reader.read_meta(nul_file))));
  EXPECT_TRUE(reader_refuses(block_on(reader.read_directory(nul_folder))));
  auto is_dir = block_on(reader.is_directory(nul_folder));
  EXPECT_FALSE(is_dir.has_value());

  const auto writer_refuses = [&](auto result) {
    if (result.has_value()) return false;
    const IoError& error = result.error().io_error();
    return error.kind() == IoErrorKind::InvalidInput && error.message().find("holds a NUL byte") != std::string::npos;
  };
  EXPECT_TRUE(writer_refuses(block_on(writer.write(nul_file))));
  EXPECT_TRUE(writer_refuses(block_on(writer.write_meta(nul_file))));
  EXPECT_TRUE(writer_refuses(block_on(writer.remove(nul_file))));
  EXPECT_TRUE(writer_refuses(block_on(writer.rename(nul_file, "moved.bin"))));
  EXPECT_TRUE(writer_refuses(block_on(writer.rename("file.bin", nul_file))));
  EXPECT_TRUE(writer_refuses(block_on(writer.create_directory(nul_folder))));
  EXPECT_TRUE(writer_refuses(block_on(writer.remove_directory(nul_folder))));
  EXPECT_TRUE(writer_refuses(block_on(writer.remove_empty_directory(nul_folder))));
  EXPECT_TRUE(writer_refuses(block_on(writer.remove_assets_in_directory(nul_folder))));
  EXPECT_EQ(read_file(dir / "file.bin"), "kept");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileAssetWriter, WritesRenamesAndRemoves) {
  const TempDir dir;
  const FileAssetWriter writer(dir.path(), false);

  ASSERT_TRUE(block_on(write_bytes(writer, "deep/er/a.png", bytes_of("png"))).has_value());
  ASSERT_TRUE(block_on(write_meta_bytes(writer, "deep/er/a.png", bytes_of("meta"))).has_value());
  EXPECT_EQ(read_file(dir / "deep/er/a.png"), "png");
  EXPECT_EQ(read_file(dir / "deep/er/a.png.meta"), "meta");
  // A second write truncates.
  ASSERT_TRUE(block_on(write_bytes(writer, "deep/er/a.png", bytes_of("p"))).has_value());
  EXPECT_EQ(read_file(dir / "deep/er/a.png"), "p");

  ASSERT_TRUE(block_on(writer.rename("deep/er/a.png", "new/folder/b.png")).has_value());
  ASSERT_TRUE(block_on(writer.rename_meta("deep/er/a.png", "other/b.png")).has_value());
  EXPECT_EQ(read_file(dir / "new/folder/b.png"), "p");
  EXPECT_EQ(read_file(dir / "other/b.png.meta"), "meta");
  EXPECT_FALSE(fs::exists(dir / "deep/er/a.png"));

  ASSERT_TRUE(block_on(writer.remove("new/folder/b.png")).has_value());
  ASSERT_TRUE(block_on(writer.remove_meta("other/b.png")).has_value());
  EXPECT_FALSE(fs::exists(dir / "new/folder/b.png"));
  EXPECT_FALSE(fs::exists(dir / "other/b.png.meta"));
  auto again = block_on(writer.remove("new/folder/b.png"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().io_error().kind(), IoErrorKind::NotFound);

  ASSERT_TRUE(block_on(writer.create_directory("made/in/one")).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "made/in/one"));
  write_file(dir / "made/in/one/f.txt", "x");
  EXPECT_FALSE(block_on(writer.remove_empty_directory("made/in/one")).has_value());
  ASSERT_TRUE(block_on(writer.remove_assets_in_directory("made/in")).has_value());
  EXPECT_TRUE(fs::is_directory(dir / "made/in"));
  EXPECT_TRUE(fs::is_empty(dir / "made/in"));
  ASSERT_TRUE(block_on(writer.remove_empty_directory("made/in")).has_value());
  ASSERT_TRUE(block_on(writer.remove_directory("made")).has_value());
  EXPECT_FALSE(fs::exists(dir / "made"));

  auto missing = block_on(writer.remove_directory("made"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().io_error().kind(), IoErrorKind::NotFound);
  EXPECT_FALSE(block_on(writer.remove_assets_in_directory("made")).has_value());
  EXPECT_FALSE(fs::exists(dir / "made"));
  EXPECT_FALSE(block_on(writer.rename("absent.png", "x/y.png")).has_value());

  // The sink itself, through the erased form: write, vectored write, close.
  const BoxedAssetWriter erased = erase_writer(FileAssetWriter(dir.path(), false));
  auto sink = block_on(erased->write("s.txt"));
  ASSERT_TRUE(sink.has_value());
  const std::vector<std::uint8_t> ab = bytes_of("ab");
  const std::vector<std::uint8_t> cd = bytes_of("cd");
  const std::span<const std::uint8_t> buffers[] = {std::span<const std::uint8_t>(), cd, ab};
  auto& out = **sink;
  EXPECT_EQ(
      ok(block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return out.poll_write(cx, ab); }))),
      std::optional<std::size_t>(2));
  EXPECT_EQ(ok(block_on(kelvra_tasks::poll_fn(
                [&](kelvra_tasks::Context& cx) { return out.poll_write_vectored(cx, buffers); }))),
            std::optional<std::size_t>(2));
  EXPECT_TRUE(block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) {
                return out.poll_flush(cx);
              })).has_value());
  EXPECT_TRUE(block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) {
                return out.poll_close(cx);
              })).has_value());
  EXPECT_EQ(read_file(dir / "s.txt"), "abcd");
}

// The files of a folder, hidden ones too: a temporary left behind shows here.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Polls one operation of a sink to its end.
template <class Op>
auto sink_op(Writer& sink, Op op) {
  return block_on(kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return op(sink, cx); }));
}

bool sink_write(Writer& sink, std::string_view text) {
  const std::vector<std::uint8_t> bytes = bytes_of(text);
  auto put = sink_op(sink, [&](Writer& w, kelvra_tasks::Context& cx) { return w.poll_write(cx, bytes); });
  return put.has_value() && *put == bytes.size();
}

bool sink_flush(Writer& sink) {
  return sink_op(sink, [](Writer& w, kelvra_tasks::Context& cx) { return w.poll_flush(cx); }).has_value();
}

bool sink_close(Writer& sink) {
  return sink_op(sink, [](Writer& w, kelvra_tasks::Context& cx) { return w.poll_close(cx); }).has_value();
}

// An asset is replaced as a whole: until its sink is flushed or closed the old file stays as it
// was, and a sink dropped before that (as after a failed write) leaves it so, with no temporary.
TEST(FileAssetWriter, ReplacesAFileWholeOrLeavesItAsItWas) {
  const TempDir dir;
  const FileAssetWriter writer(dir.path(), false);
  write_file(dir / "a.bin", "old");
  {
    auto sink = block_on(writer.write("a.bin"));
    ASSERT_TRUE(sink.has_value());
    ASSERT_TRUE(sink_write(*sink, "new"));
    EXPECT_EQ(read_file(dir / "a.bin"), "old");
    EXPECT_EQ(files_in(dir.path()).size(), 2U);
  }
  EXPECT_EQ(read_file(dir / "a.bin"), "old");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.bin"});

  // Flushed: in place. What follows goes into the file in place, and the close keeps it.
  auto flushed = block_on(writer.write("a.bin"));
  ASSERT_TRUE(flushed.has_value());
  ASSERT_TRUE(sink_write(*flushed, "new"));
  ASSERT_TRUE(sink_flush(*flushed));
  EXPECT_EQ(read_file(dir / "a.bin"), "new");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.bin"});
  ASSERT_TRUE(sink_write(*flushed, ", more"));
  ASSERT_TRUE(sink_close(*flushed));
  EXPECT_EQ(read_file(dir / "a.bin"), "new, more");

  // Closed without a flush: in place too.
  auto closed = block_on(writer.write("b.bin"));
  ASSERT_TRUE(closed.has_value());
  ASSERT_TRUE(sink_write(*closed, "b"));
  ASSERT_TRUE(sink_close(*closed));
  EXPECT_EQ(read_file(dir / "b.bin"), "b");
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_FALSE(sink_write(*closed, "after"));
}

using FileAssetWriterDeathTest = platform::testing::IsolatedTest;

// A write that fails midway (a file-size limit, as a full disk fails it) names the asset's path
// and the reason, and the asset it would have replaced stays byte for byte, with no temporary
// beside it. The limit is the child's alone.
TEST_F(FileAssetWriterDeathTest, AFailedWriteKeepsTheOldAssetAndNamesItsPath) {
  const TempDir dir;
  const std::string old_asset(10'000, 'o');
  write_file(dir / "textures/stone.ktx2", old_asset);
  const auto replace_under_a_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) platform::testing::child_fail("setrlimit");
    const FileAssetWriter writer(dir.path(), false);
    const std::vector<std::uint8_t> new_asset(20'000, 'n');
    auto written = block_on(write_bytes(writer, "textures/stone.ktx2", new_asset));
    if (written.has_value()) platform::testing::child_fail("the write succeeded");
    if (read_file(dir / "textures/stone.ktx2") != old_asset) platform::testing::child_fail("the old asset changed");
    if (files_in(dir / "textures") != std::vector<std::string>{"stone.ktx2"})
      platform::testing::child_fail("a temporary was left");
    const std::string said = written.error().io_error().to_string();
    std::fprintf(stderr, "%s\n", said.c_str());
    if (said != dir / "textures/stone.ktx2" + ": File too large (os error 27)") platform::testing::child_fail(said.c_str());
    std::_Exit(0);
  };
  // The child, run anew, has a folder of its own: it checks the whole path itself.
  EXPECT_EXIT(replace_under_a_limit(), ::testing::ExitedWithCode(0),
              "/textures/stone\\.ktx2: File too large \\(os error 27\\)\n");
}

// A FIFO (with a reader or none), a socket or a device where an asset is written is refused at
// once with its path and kind, and nothing is written into it.
TEST(FileAssetWriter, RefusesWhatIsNotARegularFileAtOnce) {
  const TempDir dir;
  const FileAssetWriter writer(dir.path(), false);
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "read-fifo.bin").c_str(), 0666), 0);
  const int reader = ::open((dir / "read-fifo.bin").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string socket_path = dir / "socket.bin";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/full", dir / "full.bin");
  const struct {
    const char* path;
    const char* kind;
  } rows[] = {
      {"fifo.bin", "a FIFO"},
      {"read-fifo.bin", "a FIFO"},
      {"socket.bin", "a socket"},
      {"full.bin", "a character device"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto written = block_on(write_bytes(writer, row.path, bytes_of("asset")));
    ASSERT_FALSE(written.has_value());
    const IoError& error = written.error().io_error();
    EXPECT_EQ(error.kind(), IoErrorKind::InvalidInput);
    EXPECT_NE(error.message().find(std::string(row.kind) + ", not a regular file"), std::string::npos)
        << error.message();
    EXPECT_NE(error.message().find(row.path), std::string::npos) << error.message();
  }
  int waiting = -1;
  ASSERT_EQ(::ioctl(reader, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  ::close(reader);
  ::close(listening);
}

// The folder step of a write, a meta write, a rename and a folder's creation names the folder it
// could not make, as the writer's other failures name their path.
TEST(FileAssetWriter, TheFolderStepNamesItsPath) {
  const TempDir dir;
  const FileAssetWriter writer(dir.path(), false);
  write_file(dir / "plain", "a file");
  write_file(dir / "moved.bin", "moved");
  const std::string long_name(300, 'l');
  const struct {
    const char* folder;  // relative to the root
    const char* reason;
  } rows[] = {
      {"plain/sub", "Not a directory (os error 20)"},
      {long_name.c_str(), "File name too long (os error 36)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const std::string said = (dir / row.folder) + ": " + row.reason;
    const std::string asset = std::string(row.folder) + "/a.bin";
    const auto told = [](const auto& result) {
      return result.has_value() ? std::string("<done>") : result.error().io_error().to_string();
    };
    EXPECT_EQ(told(block_on(write_bytes(writer, asset, bytes_of("asset")))), said);
    EXPECT_EQ(told(block_on(write_meta_bytes(writer, asset, bytes_of("meta")))), said);
    EXPECT_EQ(told(block_on(writer.rename("moved.bin", asset))), said);
    EXPECT_EQ(told(block_on(writer.create_directory(row.folder))), said);
  }
  EXPECT_EQ(read_file(dir / "moved.bin"), "moved");
}

// A folder the writer may not write in is named too. The child writes as another user: root makes
// any folder.
TEST_F(FileAssetWriterDeathTest, AFolderItMayNotMakeIsNamed) {
  const TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(dir / "locked");
  const auto write_as_nobody = [&] {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      platform::testing::child_fail("no user \"nobody\" to write as");
    const FileAssetWriter writer(dir.path(), false);
    auto written = block_on(write_bytes(writer, "locked/new/a.bin", bytes_of("asset")));
    if (written.has_value()) platform::testing::child_fail("the write succeeded");
    const std::string said = written.error().io_error().to_string();
    std::fprintf(stderr, "%s\n", said.c_str());
    if (said != dir / "locked/new" + ": Permission denied (os error 13)")
      platform::testing::child_fail(said.c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(write_as_nobody(), ::testing::ExitedWithCode(0),
              "/locked/new: Permission denied \\(os error 13\\)\n");
}

// An asset saved through a link is written to the file the link names, which keeps its mode; the
// link stays, and the temporary of a writer that ended before its rename is gone with the save.
TEST(FileAssetWriter, SavesThroughALinkKeepingTheModeAndClearingStaleTemporaries) {
  const TempDir dir;
  write_file(dir / "shared/stone.png", "old");
  ASSERT_EQ(::chmod((dir / "shared/stone.png").c_str(), 0600), 0);
  fs::create_directories(dir / "assets");
  fs::create_symlink("../shared/stone.png", dir / "assets/stone.png");
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);
  const std::string stale = ".stone.png." + std::to_string(ended) + ".0.tmp";
  write_file(dir / ("shared/" + stale), "partial");

  const FileAssetWriter writer(dir / "assets", false);
  ASSERT_TRUE(block_on(write_bytes(writer, "stone.png", bytes_of("new"))).has_value());
  EXPECT_EQ(fs::read_symlink(dir / "assets/stone.png"), fs::path("../shared/stone.png"));
  EXPECT_EQ(read_file(dir / "shared/stone.png"), "new");
  EXPECT_EQ(fs::status(dir / "shared/stone.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files_in(dir / "shared"), std::vector<std::string>{"stone.png"});
  EXPECT_EQ(files_in(dir / "assets"), std::vector<std::string>{"stone.png"});
}

TEST(FileAssetWriter, CreatesItsRootOrLogsWhyNot) {
  const TempDir dir;
  {
    platform::log::CaptureLogs logs;
    const FileAssetWriter writer(dir / "root/nested", true);
    EXPECT_TRUE(fs::is_directory(dir / "root/nested"));
    const FileAssetWriter again(dir / "root/nested", true);  // an existing root is fine
    for (const auto& record : logs.records()) EXPECT_NE(record.level, platform::log::Level::Error);
  }
  write_file(dir / "plain", "x");
  platform::log::CaptureLogs logs;
  const FileAssetWriter writer(dir / "plain/root", true);
  const auto records = logs.records();
  const auto error = std::find_if(records.begin(), records.end(),
                                  [](const auto& r) { return r.level == platform::log::Level::Error; });
  ASSERT_NE(error, records.end());
  EXPECT_EQ(error->target, "kelvra_asset::io::file");
  EXPECT_TRUE(error->message.starts_with("Failed to create root directory " + (dir / "plain/root") +
                                         " for file asset writer: "))
      << error->message;
  // Still made; its writes fail.
  EXPECT_FALSE(block_on(write_bytes(writer, "a.txt", bytes_of("x"))).has_value());
}

TEST(FilePlatformDefault, MakesFileReadersAndWritersAndDeclinesWatching) {
  const TempDir dir;
  write_file(dir / "assets/a.txt", "A");
  ScopedEnv root("KELVRA_ASSET_ROOT", dir.path());

  source::AssetSourceBuilder plain = platform_default("assets");
  ASSERT_TRUE(plain.reader && plain.writer && plain.watcher);
  EXPECT_FALSE(plain.processed_reader || plain.processed_writer || plain.processed_watcher);
  EXPECT_EQ(plain.watch_warning,
            std::optional<std::string_view>("Consider enabling the `file_watcher` feature."));
  EXPECT_FALSE(plain.processed_watch_warning.has_value());
  {
    platform::log::CaptureLogs logs;
    const BoxedAssetReader reader = plain.reader();
    EXPECT_EQ(logs.records().size(), 1U);  // each call logs the base path
    EXPECT_EQ(block_on(reader->read_meta_bytes("a.txt")).error().kind(), AssetReaderError::Kind::NotFound);
    auto file = block_on(reader->read("a.txt"));
    ASSERT_TRUE(file.has_value());
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(ok(block_on((*file)->read_to_end(bytes))), std::optional<std::size_t>(1));
  }
  auto channel = std::make_shared<watcher_detail::EventChannel>();
  EXPECT_EQ(plain.watcher(AssetSourceEventSender(channel)), nullptr);
  EXPECT_EQ(channel.use_count(), 1);  // the sender was released

  source::AssetSourceBuilder processed = platform_default("assets", "imported");
  ASSERT_TRUE(processed.processed_reader && processed.processed_writer && processed.processed_watcher);
  EXPECT_EQ(processed.processed_watch_warning,
            std::optional<std::string_view>("Consider enabling the `file_watcher` feature."));
  const BoxedAssetWriter writer = processed.processed_writer(true);
  EXPECT_TRUE(fs::is_directory(dir / "imported"));
  ASSERT_TRUE(block_on(writer->write_bytes("x.bin", bytes_of("xy"))).has_value());
  const BoxedAssetReader reader = processed.processed_reader();
  EXPECT_EQ(block_on(reader->read_meta_bytes("x.bin")).error(),
            AssetReaderError(AssetReaderError::NotFound{dir / "imported/x.bin.meta"}));
  EXPECT_EQ(processed.processed_watcher(AssetSourceEventSender(channel)), nullptr);
  // A writer made without create_root leaves its root alone.
  static_cast<void>(platform_default("fresh").writer(false));
  EXPECT_FALSE(fs::exists(dir / "fresh"));

  // The builders install it as the default source once: a second call keeps
  // the first builder.
  source::AssetSourceBuilders builders;
  builders.ensure_default_source("assets");
  ASSERT_TRUE(builders.default_builder.has_value());
  EXPECT_FALSE(builders.default_builder->processed_reader);
  builders.ensure_default_source("assets", "imported");
  EXPECT_FALSE(builders.default_builder->processed_reader);
  EXPECT_TRUE(source::AssetSourceBuilder::platform_default("assets", "imported").processed_reader);
}

}  // namespace kelvra_asset::io::file::io_file_test
