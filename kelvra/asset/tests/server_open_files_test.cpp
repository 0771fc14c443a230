#include "server_support.hpp"

#include <kelvra_asset/io/descriptor_cache.hpp>
#include <kelvra_asset/io/file.hpp>
#include <platform/base/concat.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kelvra_asset::server_open_files_test {

// Loads ".big" files, holding each one's descriptor open while it reads others: the first KiB of
// its file, then every file its first line names through read_asset_bytes (each must hold
// "other " and its own path), then the rest of its file. Its text is the whole file.
struct NestingLoader {
  using Asset = server_support::Text;
  using Settings = std::monostate;
  using Error = server_support::TextError;

  [[nodiscard]] std::span<const std::string_view> extensions() const {
    static constexpr std::string_view EXTENSIONS[] = {"big"};
    return EXTENSIONS;
  }

  kelvra_tasks::Async<platform::base::Expected<Asset, Error>> load(io::Reader& reader, const std::monostate&,
                                                                   LoadContext& context) const {
    using Failure = platform::base::Unexpected<Error>;
    std::vector<std::uint8_t> bytes;
    auto heading = reader.read_at_most(bytes, 1024);
    if (auto head = co_await std::move(heading); !head) co_return Failure(Error{head.error().to_string()});
    const std::string head(bytes.begin(), bytes.end());
    std::istringstream names(head.substr(0, head.find('\n')));
    for (std::string name; names >> name;) {
      auto reading = context.read_asset_bytes(AssetPath::from_string(name));
      auto other = co_await std::move(reading);
      if (!other) co_return Failure(Error{other.error().to_string()});
      if (std::string(other->begin(), other->end()) != "other " + name) co_return Failure(Error{name + " differs"});
    }
    auto rest = reader.read_to_end(bytes);
    if (auto read = co_await std::move(rest); !read) co_return Failure(Error{read.error().to_string()});
    co_return Asset{std::string(bytes.begin(), bytes.end()), {}};
  }
};

}  // namespace kelvra_asset::server_open_files_test

inline constexpr kelvra_reflect::NamedPath NESTING_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_open_files_test", "NestingLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_open_files_test::NestingLoader>
    : kelvra_reflect::NamedTypePath<NESTING_LOADER_PATH> {};

namespace kelvra_asset::server_open_files_test {

// Both futures polled together, as a loader that reads two files at once polls them.
template <kelvra_tasks::Future A, kelvra_tasks::Future B>
struct Both {
  using Output = std::pair<typename A::Output, typename B::Output>;
  A a;
  B b;
  std::optional<typename A::Output> first;
  std::optional<typename B::Output> second;

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    if (!first) {
      if (auto polled = a.poll(cx); polled.is_ready()) first.emplace(polled.take());
    }
    if (!second) {
      if (auto polled = b.poll(cx); polled.is_ready()) second.emplace(polled.take());
    }
    if (!first || !second) return kelvra_tasks::PENDING;
    return Output(std::move(*first), std::move(*second));
  }
};

// Loads ".chain" and ".pair" files, holding each one's descriptor open while it opens others: the
// first KiB of its file, then the files its first line names (each must hold "other " and its own
// path), then the rest of its file. A chain holds every file it names open at once, opened in turn
// by a reader of the folder's own (as a system may hold readers of its own in a load); a pair
// reads the two it names together through read_asset_bytes. Its text is the whole file.
struct ManyLoader {
  using Asset = server_support::Text;
  using Settings = std::monostate;
  using Error = server_support::TextError;

  std::shared_ptr<const io::file::FileAssetReader> files;

  [[nodiscard]] std::span<const std::string_view> extensions() const {
    static constexpr std::string_view EXTENSIONS[] = {"chain", "pair"};
    return EXTENSIONS;
  }

  kelvra_tasks::Async<platform::base::Expected<Asset, Error>> load(io::Reader& reader, const std::monostate&,
                                                                   LoadContext& context) const {
    using Failure = platform::base::Unexpected<Error>;
    std::vector<std::uint8_t> bytes;
    auto heading = reader.read_at_most(bytes, 1024);
    if (auto head = co_await std::move(heading); !head) co_return Failure(Error{head.error().to_string()});
    const std::string head(bytes.begin(), bytes.end());
    std::istringstream line(head.substr(0, head.find('\n')));
    std::vector<std::string> names;
    for (std::string name; line >> name;) names.push_back(name);
    const auto check = [](const std::string& name, const std::vector<std::uint8_t>& other) {
      return std::string(other.begin(), other.end()) == content_of_other(name);
    };
    if (context.path().path().ends_with(".pair")) {
      auto reading = Both<decltype(context.read_asset_bytes(AssetPath::from_string(names[0]))),
                          decltype(context.read_asset_bytes(AssetPath::from_string(names[1])))>{
          context.read_asset_bytes(AssetPath::from_string(names[0])),
          context.read_asset_bytes(AssetPath::from_string(names[1])), {}, {}};
      auto [a, b] = co_await std::move(reading);
      if (!a) co_return Failure(Error{a.error().to_string()});
      if (!b) co_return Failure(Error{b.error().to_string()});
      if (!check(names[0], *a) || !check(names[1], *b)) co_return Failure(Error{"a pair's file differs"});
    } else {
      std::vector<io::file::FileReader> open;
      for (const std::string& name : names) {
        auto opening = files->read(name);
        auto opened = co_await std::move(opening);
        if (!opened) co_return Failure(Error{opened.error().to_string()});
        open.push_back(std::move(*opened));
      }
      for (std::size_t i = 0; i < open.size(); ++i) {
        std::vector<std::uint8_t> other;
        auto whole = open[i].read_to_end(other);
        if (auto read = co_await std::move(whole); !read) co_return Failure(Error{read.error().to_string()});
        if (!check(names[i], other)) co_return Failure(Error{names[i] + " differs"});
      }
    }
    auto rest = reader.read_to_end(bytes);
    if (auto read = co_await std::move(rest); !read) co_return Failure(Error{read.error().to_string()});
    co_return Asset{std::string(bytes.begin(), bytes.end()), {}};
  }

  // The text of a file a chain or pair names: "other ", its path, then filler past the size of a
  // file read whole at its open, so that its descriptor is held while it is read.
  static std::string content_of_other(const std::string& name) {
    std::string text = "other " + name;
    text.resize(io::file::SMALL_FILE_BYTES + 100, 'o');
    return text;
  }
};

}  // namespace kelvra_asset::server_open_files_test

inline constexpr kelvra_reflect::NamedPath MANY_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_open_files_test", "ManyLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_open_files_test::ManyLoader>
    : kelvra_reflect::NamedTypePath<MANY_LOADER_PATH> {};

namespace kelvra_asset::server_open_files_test {

// An asset that keeps a stream of another file open, as a streaming asset would, with its own text.
struct Kept {
  std::string text;
  std::shared_ptr<io::file::FileReader> stream;
};

// Loads ".keep" files: the whole file is its text, and the file its first line names is opened,
// its first bytes read, and kept in the asset.
struct KeptLoader {
  using Asset = Kept;
  using Settings = std::monostate;
  using Error = server_support::TextError;

  std::shared_ptr<const io::file::FileAssetReader> files;

  [[nodiscard]] std::span<const std::string_view> extensions() const {
    static constexpr std::string_view EXTENSIONS[] = {"keep"};
    return EXTENSIONS;
  }

  kelvra_tasks::Async<platform::base::Expected<Asset, Error>> load(io::Reader& reader, const std::monostate&,
                                                                   LoadContext&) const {
    using Failure = platform::base::Unexpected<Error>;
    std::vector<std::uint8_t> bytes;
    auto whole = reader.read_to_end(bytes);
    if (auto read = co_await std::move(whole); !read) co_return Failure(Error{read.error().to_string()});
    std::string text(bytes.begin(), bytes.end());
    auto opening = files->read(text.substr(0, text.find('\n')));
    auto opened = co_await std::move(opening);
    if (!opened) co_return Failure(Error{opened.error().to_string()});
    auto stream = std::make_shared<io::file::FileReader>(std::move(*opened));
    std::vector<std::uint8_t> head(6);
    auto heading = kelvra_tasks::poll_fn([&](kelvra_tasks::Context& cx) { return stream->poll_read(cx, head); });
    if (auto read = co_await std::move(heading); !read) co_return Failure(Error{read.error().to_string()});
    if (std::string(head.begin(), head.end()) != "other ") co_return Failure(Error{"the kept stream differs"});
    co_return Asset{std::move(text), std::move(stream)};
  }
};

// All of `futures` polled together, as a loader that reads many files at once polls them.
template <kelvra_tasks::Future F>
struct AllOf {
  using Output = std::vector<typename F::Output>;
  std::vector<F>* futures;
  std::vector<std::optional<typename F::Output>> done;

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    done.resize(futures->size());
    bool all = true;
    for (std::size_t i = 0; i < futures->size(); ++i) {
      if (!done[i]) {
        if (auto polled = (*futures)[i].poll(cx); polled.is_ready()) done[i].emplace(polled.take());
      }
      all = all && done[i].has_value();
    }
    if (!all) return kelvra_tasks::PENDING;
    Output out;
    for (auto& one : done) out.push_back(std::move(*one));
    return out;
  }
};

// Loads ".wide" files: every file its first line names is read at once through read_asset_bytes
// (each must hold "other " and its own path); its text is the whole file.
struct WideLoader {
  using Asset = server_support::Text;
  using Settings = std::monostate;
  using Error = server_support::TextError;

  [[nodiscard]] std::span<const std::string_view> extensions() const {
    static constexpr std::string_view EXTENSIONS[] = {"wide"};
    return EXTENSIONS;
  }

  kelvra_tasks::Async<platform::base::Expected<Asset, Error>> load(io::Reader& reader, const std::monostate&,
                                                                   LoadContext& context) const {
    using Failure = platform::base::Unexpected<Error>;
    std::vector<std::uint8_t> bytes;
    auto whole = reader.read_to_end(bytes);
    if (auto read = co_await std::move(whole); !read) co_return Failure(Error{read.error().to_string()});
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream line(text.substr(0, text.find('\n')));
    std::vector<std::string> names;
    for (std::string name; line >> name;) names.push_back(name);
    using Reading = decltype(context.read_asset_bytes(AssetPath::from_string(names[0])));
    std::vector<Reading> readings;
    readings.reserve(names.size());
    for (const std::string& name : names) readings.push_back(context.read_asset_bytes(AssetPath::from_string(name)));
    auto all = AllOf<Reading>{&readings, {}};
    auto results = co_await std::move(all);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!results[i]) co_return Failure(Error{results[i].error().to_string()});
      if (std::string(results[i]->begin(), results[i]->end()) != ManyLoader::content_of_other(names[i]))
        co_return Failure(Error{names[i] + " differs"});
    }
    co_return Asset{text, {}};
  }
};

}  // namespace kelvra_asset::server_open_files_test

inline constexpr kelvra_reflect::NamedPath KEPT_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_open_files_test", "Kept");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_open_files_test::Kept> : kelvra_reflect::NamedTypePath<KEPT_PATH> {};
inline constexpr kelvra_reflect::NamedPath KEPT_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_open_files_test", "KeptLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_open_files_test::KeptLoader>
    : kelvra_reflect::NamedTypePath<KEPT_LOADER_PATH> {};
inline constexpr kelvra_reflect::NamedPath WIDE_LOADER_PATH =
    KELVRA_NAMED_PATH("kelvra_asset::server_open_files_test", "WideLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_open_files_test::WideLoader>
    : kelvra_reflect::NamedTypePath<WIDE_LOADER_PATH> {};

namespace kelvra_asset::server_open_files_test {

using namespace server_support;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers the soft limit of open files for one scope, then puts it back; the file readers' cache
// reads it again either way.
class LoweredFileLimit {
 public:
  explicit LoweredFileLimit(rlim_t soft) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old_), 0);
    rlimit lowered = old_;
    lowered.rlim_cur = std::min(soft, old_.rlim_max);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    io::file::refresh_descriptor_bound();
  }
  LoweredFileLimit(const LoweredFileLimit&) = delete;
  LoweredFileLimit& operator=(const LoweredFileLimit&) = delete;
  ~LoweredFileLimit() {
    ::setrlimit(RLIMIT_NOFILE, &old_);
    io::file::refresh_descriptor_bound();
  }

 private:
  rlimit old_{};
};

// The text of file `name`, `size` bytes long: its name, then filler.
std::string content_of(const std::string& name, std::size_t size) {
  std::string text = name + " ";
  while (text.size() < size) text += name.substr(0, std::min(name.size(), size - text.size()));
  return text;
}

// Runs the disabled test `test` of this program in a child process that starts with a soft limit of
// open files of `soft`, with this one's environment and `variable` (no test report of its own), and
// expects it to pass.
void expect_passes_in_a_child(const std::string& test, const std::string& variable, rlim_t soft) {
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GTEST_OUTPUT=", 13) != 0) environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=AssetServerOpenFiles." + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* arguments[] = {self.data(), filter.data(), disabled.data(), nullptr};
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_max, soft);
  limit.rlim_cur = soft;
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe between a fork and an exec.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    ::execve(self.c_str(), arguments, environment.data());
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Many more loads asked for at once than the process may open files: every one is read in its
// turn and gives its own bytes, and the descriptors held never pass the bound taken from the
// lowered limit. Small files are read whole by their open; a larger one is a stream, whose idle
// descriptor may be closed for another's room while its load opens its meta file. The files of
// each round are loaded in one frame.
TEST(AssetServerOpenFiles, LoadsFarPastTheDescriptorLimitAllWaitForTheirTurnAndGiveTheirOwnBytes) {
  TempFolder folder;
  TestApp t(folder);
  run_frames(t.app, 2);
  const std::size_t before = open_descriptors();
  // Room for what the process holds now and a few dozen more; each kind asks for four times that.
  const std::size_t soft = before + 48;
  const int per_kind = static_cast<int>(4 * soft);
  constexpr std::size_t LARGE = io::file::SMALL_FILE_BYTES + 1000;
  const struct Round {
    const char* name;
    int small;
    int large;
  } rounds[] = {{"small", per_kind, 0}, {"large", 0, per_kind}, {"both", per_kind, per_kind}};
  std::vector<std::vector<std::pair<std::string, std::string>>> files;  // per round: path, text
  for (const Round& round : rounds) {
    auto& mine = files.emplace_back();
    for (int i = 0; i < round.small + round.large; ++i) {
      const bool large = i >= round.small;
      const std::string path =
          std::string(round.name) + "/" + (large ? "large" : "small") + std::to_string(i) + ".txt";
      mine.emplace_back(path, content_of(path, large ? LARGE : 100 + static_cast<std::size_t>(i)));
      folder.write(path, mine.back().second);
    }
  }
  {
    const LoweredFileLimit limit(static_cast<rlim_t>(soft));
    const io::file::DescriptorUsage usage = io::file::descriptor_usage();
    ASSERT_LT(usage.bound, soft);
    for (std::size_t r = 0; r < std::size(rounds); ++r) {
      SCOPED_TRACE(rounds[r].name);
      io::file::reset_descriptor_peak();
      Collected<UntypedAssetLoadFailedEvent> failures;
      std::vector<Handle<Text>> handles;
      for (const auto& [path, text] : files[r]) handles.push_back(t.server().load<Text>(path));
      std::vector<UntypedAssetLoadFailedEvent> failed;
      ASSERT_TRUE(run_until(t.app, [&] {
        for (auto& failure : failures.read(t.app)) failed.push_back(std::move(failure));
        return !failed.empty() || std::all_of(handles.begin(), handles.end(),
                                              [&](const Handle<Text>& h) { return t.text(h) != nullptr; });
      }));
      ASSERT_TRUE(failed.empty()) << failed.front().path.to_string() << ": " << failed.front().error.to_string();
      for (std::size_t i = 0; i < handles.size(); ++i) {
        ASSERT_EQ(t.text(handles[i])->text, files[r][i].second) << files[r][i].first;
      }
      const io::file::DescriptorUsage after = io::file::descriptor_usage();
      EXPECT_LE(after.peak, usage.bound);
      EXPECT_GT(after.peak, 0U);
      EXPECT_EQ(after.held, 0U);
    }
  }
  // Nothing is left open.
  EXPECT_EQ(open_descriptors(), before);
}

// Loads dropped while they wait for room, or while they hold some, give it back: the loads asked
// for after them all run, and nothing is held once they are done.
TEST(AssetServerOpenFiles, DroppedLoadsGiveBackTheirTurns) {
  TempFolder folder;
  constexpr int COUNT = 300;
  std::vector<std::string> paths;
  for (int i = 0; i < COUNT; ++i) {
    paths.push_back(platform::base::concat("f", std::to_string(i), ".txt"));
    folder.write(paths.back(), content_of(paths.back(), io::file::SMALL_FILE_BYTES + 1));
  }
  TestApp t(folder);
  run_frames(t.app, 2);
  const std::size_t before = open_descriptors();
  {
    const LoweredFileLimit limit(static_cast<rlim_t>(before + 32));
    std::vector<Handle<Text>> kept;
    {
      std::vector<Handle<Text>> dropped;
      for (int i = 0; i < COUNT; ++i) {
        (i % 2 == 0 ? kept : dropped).push_back(t.server().load<Text>(paths[static_cast<std::size_t>(i)]));
      }
      t.app.update();
    }
    ASSERT_TRUE(run_until(t.app, [&] {
      return std::all_of(kept.begin(), kept.end(), [&](const Handle<Text>& h) { return t.text(h) != nullptr; });
    }));
    ASSERT_TRUE(run_until(t.app, [&] { return io::file::descriptor_usage().held == 0; }));
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(t.text(kept[i])->text, content_of(paths[2 * i], io::file::SMALL_FILE_BYTES + 1));
  }
  ASSERT_TRUE(run_until(t.app, [&] { return open_descriptors() == before; }));
}

// The files of the nesting loads: each load's own file, larger than a file read whole at its open,
// names three of the other files on its first line.
constexpr int NESTING_LOADS = 1000;
constexpr int OTHER_FILES = 100;
constexpr const char* NESTING_FOLDER_VARIABLE = "KELVRA_TEST_NESTING_FOLDER";

std::string own_path(int i) { return "own/" + std::to_string(i) + ".big"; }
std::string other_path(int k) { return "others/" + std::to_string(k % OTHER_FILES) + ".txt"; }
std::string own_text(int i) {
  const std::string head = other_path(i) + " " + other_path(i + 1) + " " + other_path(i + 7) + "\n";
  std::string text = head + own_path(i) + " ";
  text.resize(io::file::SMALL_FILE_BYTES + 1 + static_cast<std::size_t>(i % 5), static_cast<char>('a' + i % 26));
  return text;
}

// Run by the test below in a child process, whose soft limit of open files it set: every nesting
// load loads with its own bytes, and nothing is held at the end.
TEST(AssetServerOpenFiles, DISABLED_NestingLoadsInAChild) {
  const char* folder = std::getenv(NESTING_FOLDER_VARIABLE);
  ASSERT_NE(folder, nullptr);
  kelvra_app::App app;
  AssetPlugin plugin;
  plugin.asset_folder = folder;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
  init_asset<Text>(app);
  register_asset_loader(app, NestingLoader{});
  const AssetServer& server = app.world().resource<AssetServer>();
  const Assets<Text>& texts = app.world().resource<Assets<Text>>();
  Collected<UntypedAssetLoadFailedEvent> failures;
  std::vector<Handle<Text>> handles;
  for (int i = 0; i < NESTING_LOADS; ++i) handles.push_back(server.load<Text>(own_path(i)));
  std::vector<UntypedAssetLoadFailedEvent> failed;
  ASSERT_TRUE(run_until(app, [&] {
    for (auto& failure : failures.read(app)) failed.push_back(std::move(failure));
    return !failed.empty() ||
           std::all_of(handles.begin(), handles.end(), [&](const Handle<Text>& h) { return texts.get(h) != nullptr; });
  })) << "held " << io::file::descriptor_usage().held << ", waiting " << io::file::descriptor_usage().waiting;
  ASSERT_TRUE(failed.empty()) << failed.front().path.to_string() << ": " << failed.front().error.to_string();
  for (int i = 0; i < NESTING_LOADS; ++i) ASSERT_EQ(texts.get(handles[static_cast<std::size_t>(i)])->text, own_text(i));
  const io::file::DescriptorUsage usage = io::file::descriptor_usage();
  EXPECT_EQ(usage.held, 0U);
  EXPECT_EQ(usage.waiting, 0U);
  EXPECT_LE(usage.peak, usage.bound);
}

// 1,000 loads that each read three other files while their own is open, at soft limits of 16, 64
// and 256, each in a child process of its own (the limit set before it starts): at each, every
// load loads with its own bytes.
TEST(AssetServerOpenFiles, LoadsThatReadOtherFilesWhileTheirOwnIsOpenAllLoadAtEverySoftLimit) {
  TempFolder folder;
  for (int k = 0; k < OTHER_FILES; ++k) folder.write(other_path(k), "other " + other_path(k));
  for (int i = 0; i < NESTING_LOADS; ++i) folder.write(own_path(i), own_text(i));
  const std::string variable = std::string(NESTING_FOLDER_VARIABLE) + "=" + folder.path();
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  for (const rlim_t soft : {rlim_t{16}, rlim_t{64}, rlim_t{256}}) {
    SCOPED_TRACE("soft limit " + std::to_string(soft));
    expect_passes_in_a_child("DISABLED_NestingLoadsInAChild", variable, std::min(soft, limit.rlim_max));
  }
}

// A waker that raises a flag, for rooms polled by hand.
void* flag_clone(void* data) noexcept { return data; }
void flag_wake(void* data) noexcept { static_cast<std::atomic<bool>*>(data)->store(true); }
void flag_drop(void*) noexcept {}
constexpr kelvra_tasks::WakerVTable FLAG_WAKER{&flag_clone, &flag_wake, &flag_wake, &flag_drop};

// One room of the process's cache, polled by hand, as a call outside any load would take it.
struct HandRoom {
  std::optional<io::file::DescriptorRoom> room{std::in_place, io::file::DescriptorCache::process(), nullptr};
  std::atomic<bool> woken{false};

  // The lease, when the room was handed one.
  std::optional<io::file::DescriptorLease> poll() {
    woken = false;
    const kelvra_tasks::Waker waker(&FLAG_WAKER, &woken);
    kelvra_tasks::Context cx(waker);
    auto polled = room->poll(cx);
    if (polled.is_pending()) return std::nullopt;
    room.reset();
    return polled.take();
  }
};

// Takes every room of the cache's bound as it knows it, by hand.
struct AllTheRoom {
  std::vector<std::unique_ptr<HandRoom>> rooms;
  std::vector<io::file::DescriptorLease> leases;

  void take() {
    while (io::file::descriptor_usage().held < io::file::descriptor_usage().bound) {
      rooms.push_back(std::make_unique<HandRoom>());
      std::optional<io::file::DescriptorLease> lease = rooms.back()->poll();
      ASSERT_TRUE(lease.has_value()) << leases.size();
      leases.push_back(std::move(*lease));
    }
  }
};

// Each way a lease ends hands its room on, and a load waiting for room loads after it: a lease
// given back; a lease handed to a wait dropped before it took it (it goes on to the next waiter);
// a lease whose descriptor is kept idle for a stream (the waiting load closes it for its room).
TEST(AssetServerOpenFiles, EveryEndOfALeaseHandsItOnAndALoadLoadsAfterIt) {
  TempFolder folder;
  const std::string large = content_of("after.txt", io::file::SMALL_FILE_BYTES + 10);
  folder.write("after.txt", large);
  TestApp t(folder);
  run_frames(t.app, 2);
  const LoweredFileLimit limit(static_cast<rlim_t>(open_descriptors() + 16));
  const auto loads_after = [&](std::size_t waiting, const std::function<void()>& end) {
    {
      const Handle<Text> handle = t.server().load<Text>("after.txt");
      ASSERT_TRUE(run_until(t.app, [&] { return io::file::descriptor_usage().waiting == waiting; }));
      end();
      ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
      EXPECT_EQ(t.text(handle)->text, large);
    }
    // Dropped, so that the next one reads it again.
    EXPECT_TRUE(run_until(t.app, [&] { return t.texts().len() == 0; }));
  };
  {
    SCOPED_TRACE("a lease given back");
    AllTheRoom all;
    all.take();
    loads_after(1, [&] { all.leases.pop_back(); });
  }
  {
    SCOPED_TRACE("a lease handed to a wait dropped before it took it");
    AllTheRoom all;
    all.take();
    HandRoom dropped;
    EXPECT_FALSE(dropped.poll().has_value());
    loads_after(2, [&] {
      all.leases.pop_back();
      EXPECT_TRUE(dropped.woken.load());
      dropped.room.reset();
    });
  }
  {
    SCOPED_TRACE("a lease kept idle for a stream");
    AllTheRoom all;
    all.take();
    io::file::CachedFile stream(io::file::DescriptorCache::process());
    loads_after(1, [&] {
      all.leases.back().adopt(::dup(0));
      all.leases.back().keep_in(stream);
      all.leases.pop_back();
    });
    EXPECT_FALSE(stream.holds_idle());
  }
  EXPECT_EQ(io::file::descriptor_usage().held, 0U);
  EXPECT_EQ(io::file::descriptor_usage().waiting, 0U);
}

// The bound follows the limit and what the program holds: all loads load while the program's own
// descriptors fill all but a few of those the limit leaves, and once they are closed the cache
// holds as many descriptors as its bound allows again; the limit lowered, and then raised, while
// the program runs, without a word to the cache, is followed by the bound both ways, at the next
// open that would wait (no open need meet the system's limit for it).
TEST(AssetServerOpenFiles, TheBoundFollowsTheLimitAndWhatTheProgramHolds) {
  TempFolder folder;
  constexpr int COUNT = 200;
  std::vector<std::string> paths;
  for (int i = 0; i < COUNT; ++i) {
    paths.push_back(platform::base::concat("f", std::to_string(i), ".txt"));
    folder.write(paths.back(), content_of(paths.back(), io::file::SMALL_FILE_BYTES + 1));
  }
  // One descriptor for each load: with its meta file, each load that holds its file would need a
  // second, which the system may have none of (then one of them fails, and the others go on).
  TestApp t(folder, [](AssetPlugin& plugin) { plugin.meta_file_check = MetaFileCheck::never(); });
  run_frames(t.app, 2);
  const auto load_all = [&] {
    io::file::reset_descriptor_peak();
    Collected<UntypedAssetLoadFailedEvent> failures;
    std::vector<Handle<Text>> handles;
    for (const std::string& path : paths) handles.push_back(t.server().load<Text>(path));
    std::vector<UntypedAssetLoadFailedEvent> failed;
    ASSERT_TRUE(run_until(t.app, [&] {
      for (auto& failure : failures.read(t.app)) failed.push_back(std::move(failure));
      return !failed.empty() || std::all_of(handles.begin(), handles.end(),
                                            [&](const Handle<Text>& h) { return t.text(h) != nullptr; });
    }));
    ASSERT_TRUE(failed.empty()) << failed.front().path.to_string() << ": " << failed.front().error.to_string();
    for (std::size_t i = 0; i < handles.size(); ++i) {
      ASSERT_EQ(t.text(handles[i])->text, content_of(paths[i], io::file::SMALL_FILE_BYTES + 1));
    }
    EXPECT_EQ(io::file::descriptor_usage().held, 0U);
    // Loaded again by the next round.
    handles.clear();
    ASSERT_TRUE(run_until(t.app, [&] { return t.texts().len() == 0; }));
  };
  const auto bound_of = [](rlim_t soft) {
    const auto limit = static_cast<std::size_t>(soft);
    return std::clamp<std::size_t>(limit - std::max(limit / 4, std::min<std::size_t>(limit / 2, 64)), 2, 4096);
  };
  const std::size_t before = open_descriptors();
  {
    SCOPED_TRACE("the program's own descriptors");
    const rlim_t soft = static_cast<rlim_t>(before + 64);
    const LoweredFileLimit limit(soft);
    // The sanitizers' first check of a polymorphic object asks the system for descriptors: the
    // error of an open at the limit is made once, and loads run once, before they are scarce.
    EXPECT_FALSE(IoError::from_os(EMFILE, "warm").to_string().empty());
    load_all();
    // All but 8 of the descriptors the limit leaves.
    std::vector<int> own;
    while (open_descriptors() + 8 < soft) own.push_back(::dup(0));
    load_all();
    for (const int fd : own) ::close(fd);
    load_all();
    const io::file::DescriptorUsage usage = io::file::descriptor_usage();
    EXPECT_EQ(usage.bound, bound_of(soft));
    EXPECT_LE(usage.peak, usage.bound);
    EXPECT_GT(usage.peak, 0U);
  }
  rlimit hard{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &hard), 0);
  const rlim_t high = std::min<rlim_t>(1024, hard.rlim_max);
  const rlim_t low = static_cast<rlim_t>(before + 64);
  {
    SCOPED_TRACE("the limit lowered and raised while running");
    const LoweredFileLimit limit(high);
    ASSERT_EQ(io::file::descriptor_usage().bound, bound_of(high));
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    now.rlim_cur = low;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &now), 0);
    // Leases held outside any load take all of the bound the cache knows: the next open would
    // wait, and reads the limit first.
    {
      AllTheRoom all;
      all.take();
      const Handle<Text> waiting = t.server().load<Text>(paths[0]);
      ASSERT_TRUE(run_until(t.app, [&] { return io::file::descriptor_usage().waiting == 1; }));
      EXPECT_EQ(io::file::descriptor_usage().bound, bound_of(low));
      all.leases.clear();
      ASSERT_TRUE(run_until(t.app, [&] { return t.text(waiting) != nullptr; }));
      EXPECT_EQ(t.text(waiting)->text, content_of(paths[0], io::file::SMALL_FILE_BYTES + 1));
    }
    ASSERT_TRUE(run_until(t.app, [&] { return t.texts().len() == 0; }));
    // Raised without a word: the next open that would wait reads the limit, and takes room of the
    // raised bound at once.
    now.rlim_cur = high;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &now), 0);
    {
      AllTheRoom all;
      all.take();
      HandRoom one_more;
      EXPECT_TRUE(one_more.poll().has_value());
      EXPECT_EQ(io::file::descriptor_usage().bound, bound_of(high));
    }
    load_all();
    EXPECT_EQ(io::file::descriptor_usage().held, 0U);
  }
}

// Every holder of descriptors against the limit, in a child process of its own for each soft limit:
// the files, and the loads asked for at each limit.
constexpr const char* MANY_FOLDER_VARIABLE = "KELVRA_TEST_MANY_FOLDER";
constexpr int PLAIN_LOADS = 40;
constexpr int OTHERS = 60;
constexpr int PAIRS = 50;
constexpr int MOST_CHAINS = 300;
constexpr int KEPT_ASSETS = 3;
constexpr int META_LOADS = 300;
constexpr std::size_t META_LOAD_BYTES = 68 << 10;
const struct LimitRound {
  rlim_t soft;
  int chains;
  // The files each chain holds open at once, its own among them.
  int depth;
  // The files one load reads at once.
  int wide;
} LIMIT_ROUNDS[] = {{16, 50, 3, 40}, {32, 100, 3, 60}, {64, 200, 4, 100}, {256, 300, 4, 100}};

std::string plain_path(int i) { return "plain/" + std::to_string(i) + ".txt"; }
std::string many_other(int k) { return "others/" + std::to_string(k % OTHERS) + ".txt"; }
std::string chain_path(int i, int depth) { return "chain" + std::to_string(depth) + "/" + std::to_string(i) + ".chain"; }
std::string pair_path(int i) { return "pair/" + std::to_string(i) + ".pair"; }
// A chain's or pair's own file: the others it names on its first line, then its path and filler.
std::string many_text(const std::string& own, const std::vector<std::string>& others, int i) {
  std::string text;
  for (const std::string& other : others) text += other + " ";
  text += "\n" + own + " ";
  text.resize(io::file::SMALL_FILE_BYTES + 1 + static_cast<std::size_t>(i % 5), static_cast<char>('a' + i % 26));
  return text;
}
std::string chain_text(int i, int depth) {
  std::vector<std::string> others;
  for (int k = 1; k < depth; ++k) others.push_back(many_other(i + 7 * k));
  return many_text(chain_path(i, depth), others, i);
}
std::string pair_text(int i) { return many_text(pair_path(i), {many_other(i), many_other(i + 3)}, i); }
std::string kept_path(int i) { return "kept/" + std::to_string(i) + ".keep"; }
std::string kept_text(int i) { return many_other(i + 11) + "\n" + kept_path(i); }
std::string wide_path(int width) { return "wide/" + std::to_string(width) + ".wide"; }
std::string wide_text(int width) {
  std::vector<std::string> others;
  for (int k = 0; k < width; ++k) others.push_back(many_other(k));
  return many_text(wide_path(width), others, width);
}
std::string meta_load_path(int i) { return "meta/" + std::to_string(i) + ".txt"; }

// Waits until every handle's text is loaded, or a load failed; then each must hold `texts`.
// `each_frame` runs at each frame of the wait.
void expect_all_loaded(kelvra_app::App& app, const std::vector<Handle<Text>>& handles,
                       const std::vector<std::string>& texts, const std::function<void()>& each_frame = {}) {
  const Assets<Text>& stored = app.world().resource<Assets<Text>>();
  Collected<UntypedAssetLoadFailedEvent> failures;
  std::vector<UntypedAssetLoadFailedEvent> failed;
  ASSERT_TRUE(run_until(app, [&] {
    if (each_frame) each_frame();
    for (auto& failure : failures.read(app)) failed.push_back(std::move(failure));
    return !failed.empty() ||
           std::all_of(handles.begin(), handles.end(), [&](const Handle<Text>& h) { return stored.get(h) != nullptr; });
  })) << "held " << io::file::descriptor_usage().held << ", waiting " << io::file::descriptor_usage().waiting
       << ", bound " << io::file::descriptor_usage().bound;
  ASSERT_TRUE(failed.empty()) << failed.front().path.to_string() << ": " << failed.front().error.to_string();
  for (std::size_t i = 0; i < handles.size(); ++i) ASSERT_EQ(stored.get(handles[i])->text, texts[i]) << i;
}

// The program's own pipes, sockets, files and copies, until `free` descriptors are left of `soft`.
std::vector<int> fill_the_limit_but(std::size_t free, rlim_t soft) {
  std::vector<int> own;
  // One more for the listing that counts them.
  for (int kind = 0; open_descriptors() + free + 1 < soft; ++kind) {
    int pair[2] = {-1, -1};
    if (kind % 4 == 0 && open_descriptors() + free + 2 < soft && ::pipe(pair) == 0) {
      own.insert(own.end(), {pair[0], pair[1]});
    } else if (kind % 4 == 1 && open_descriptors() + free + 2 < soft && ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
      own.insert(own.end(), {pair[0], pair[1]});
    } else if (const int fd = kind % 4 == 2 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::dup(0); fd >= 0) {
      own.push_back(fd);
    }
  }
  return own;
}

// Run by the test below in a child process, whose soft limit of open files it set.
TEST(AssetServerOpenFiles, DISABLED_EveryHolderAtTheLimitInAChild) {
  const char* folder = std::getenv(MANY_FOLDER_VARIABLE);
  ASSERT_NE(folder, nullptr);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const LimitRound* round = nullptr;
  for (const LimitRound& r : LIMIT_ROUNDS) {
    if (r.soft == limit.rlim_cur) round = &r;
  }
  ASSERT_NE(round, nullptr) << limit.rlim_cur;
  kelvra_app::App app;
  AssetPlugin plugin;
  plugin.asset_folder = folder;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
  init_asset<Text>(app);
  register_asset_loader(app, TextLoader{});
  const auto files = std::make_shared<const io::file::FileAssetReader>(folder);
  register_asset_loader(app, ManyLoader{files});
  init_asset<Kept>(app);
  register_asset_loader(app, KeptLoader{files});
  register_asset_loader(app, WideLoader{});
  run_frames(app, 2);
  const AssetServer& server = app.world().resource<AssetServer>();
  // The sanitizers' first check of a polymorphic object asks the system for descriptors: the
  // error of an open at the limit is made once, and a load of each kind runs, before they are
  // scarce.
  EXPECT_FALSE(IoError::from_os(EMFILE, "warm").to_string().empty());
  expect_all_loaded(app, {server.load<Text>("warm.txt"), server.load<Text>(chain_path(0, 3)), server.load<Text>(pair_path(0))},
                    {content_of("warm.txt", io::file::SMALL_FILE_BYTES + 1000), chain_text(0, 3), pair_text(0)});
  {
    SCOPED_TRACE("a reader held outside any load, and the program's own descriptors");
    auto opened = kelvra_tasks::block_on(files->read("held.big"));
    ASSERT_TRUE(opened.has_value());
    std::optional<io::file::FileReader> held(std::move(*opened));
    ASSERT_EQ(io::file::descriptor_usage().idle, 1U);
    io::file::reset_descriptor_peak();
    // Pipes, sockets, files and copies, until two descriptors are left.
    std::vector<int> own = fill_the_limit_but(2, limit.rlim_cur);
    std::vector<Handle<Text>> handles;
    std::vector<std::string> texts;
    for (int i = 0; i < PLAIN_LOADS; ++i) {
      if (i == PLAIN_LOADS / 2) {
        run_frames(app, 5);
        for (const int fd : own) ::close(fd);
      }
      handles.push_back(server.load<Text>(plain_path(i)));
      texts.push_back(content_of(plain_path(i), io::file::SMALL_FILE_BYTES + 1000));
    }
    expect_all_loaded(app, handles, texts);
    const io::file::DescriptorUsage usage = io::file::descriptor_usage();
    EXPECT_LE(usage.peak, usage.bound);
    // Loaded while the reader is still held: at most its idle descriptor is left.
    EXPECT_LE(usage.held, 1U);
    held.reset();
    EXPECT_EQ(io::file::descriptor_usage().held, 0U);
  }
  {
    SCOPED_TRACE("loads that hold chains of files, and loads that read two files at once");
    io::file::reset_descriptor_peak();
    std::vector<Handle<Text>> handles;
    std::vector<std::string> texts;
    for (int i = 0; i < round->chains; ++i) {
      handles.push_back(server.load<Text>(chain_path(i, round->depth)));
      texts.push_back(chain_text(i, round->depth));
    }
    for (int i = 0; i < PAIRS; ++i) {
      handles.push_back(server.load<Text>(pair_path(i)));
      texts.push_back(pair_text(i));
    }
    expect_all_loaded(app, handles, texts);
    const io::file::DescriptorUsage usage = io::file::descriptor_usage();
    EXPECT_LE(usage.peak, usage.bound);
    EXPECT_LT(usage.bound, static_cast<std::size_t>(round->soft));
    EXPECT_EQ(usage.held, 0U);
    EXPECT_EQ(usage.waiting, 0U);
  }
  {
    SCOPED_TRACE("assets keeping streams alive while loads hold chains of four files");
    io::file::reset_descriptor_peak();
    const Assets<Kept>& kept = app.world().resource<Assets<Kept>>();
    std::vector<Handle<Kept>> streams;
    for (int i = 0; i < KEPT_ASSETS; ++i) streams.push_back(server.load<Kept>(kept_path(i)));
    ASSERT_TRUE(run_until(app, [&] {
      return std::all_of(streams.begin(), streams.end(), [&](const Handle<Kept>& h) { return kept.get(h) != nullptr; });
    }));
    std::vector<Handle<Text>> handles;
    std::vector<std::string> texts;
    for (int i = 0; i < round->chains; ++i) {
      handles.push_back(server.load<Text>(chain_path(i, 4)));
      texts.push_back(chain_text(i, 4));
    }
    expect_all_loaded(app, handles, texts);
    // The kept streams read on, from where they were.
    for (int i = 0; i < KEPT_ASSETS; ++i) {
      const Kept* asset = kept.get(streams[static_cast<std::size_t>(i)]);
      ASSERT_NE(asset, nullptr);
      EXPECT_EQ(asset->text, kept_text(i));
      std::vector<std::uint8_t> rest;
      ASSERT_TRUE(kelvra_tasks::block_on(asset->stream->read_to_end(rest)).has_value());
      EXPECT_EQ("other " + std::string(rest.begin(), rest.end()), ManyLoader::content_of_other(many_other(i + 11)));
    }
    EXPECT_LE(io::file::descriptor_usage().peak, io::file::descriptor_usage().bound);
    streams.clear();
  }
  {
    SCOPED_TRACE("one load reading many files at once");
    io::file::reset_descriptor_peak();
    expect_all_loaded(app, {server.load<Text>(wide_path(round->wide))}, {wide_text(round->wide)});
    EXPECT_LE(io::file::descriptor_usage().peak, io::file::descriptor_usage().bound);
  }
  for (const std::size_t free : {std::size_t{4}, std::size_t{1}}) {
    SCOPED_TRACE("large files whose meta files open while the program leaves " + std::to_string(free) + " free");
    std::vector<Handle<Text>> handles;
    std::vector<std::string> texts;
    {
      const std::vector<int> own = fill_the_limit_but(free, limit.rlim_cur);
      for (int i = 0; i < META_LOADS; ++i) {
        handles.push_back(server.load<Text>(meta_load_path(i)));
        texts.push_back(content_of(meta_load_path(i), META_LOAD_BYTES));
      }
      expect_all_loaded(app, handles, texts);
      for (const int fd : own) ::close(fd);
    }
    handles.clear();
    ASSERT_TRUE(run_until(app, [&] { return app.world().resource<Assets<Text>>().len() == 0; }));
  }
  {
    SCOPED_TRACE("the limit moved while loading");
    io::file::reset_descriptor_peak();
    std::vector<Handle<Text>> handles;
    std::vector<std::string> texts;
    for (int i = 0; i < round->chains; ++i) {
      handles.push_back(server.load<Text>(chain_path(i, 4)));
      texts.push_back(chain_text(i, 4));
      handles.push_back(server.load<Text>(plain_path(i % PLAIN_LOADS)));
      texts.push_back(content_of(plain_path(i % PLAIN_LOADS), io::file::SMALL_FILE_BYTES + 1000));
    }
    rlimit moved = limit;
    int frame = 0;
    expect_all_loaded(app, handles, texts, [&] {
      moved.rlim_cur = ++frame % 2 == 0 ? limit.rlim_cur : limit.rlim_cur - limit.rlim_cur / 4;
      ::setrlimit(RLIMIT_NOFILE, &moved);
    });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_GT(frame, 0);
  }
  // Nothing is held once the assets that kept streams are gone.
  ASSERT_TRUE(run_until(app, [&] { return io::file::descriptor_usage().held == 0; }));
  EXPECT_EQ(io::file::descriptor_usage().waiting, 0U);
}

// Every holder of descriptors against the limit, at soft limits of 16, 32, 64 and 256, each in a
// child process that starts with that limit: a reader held outside any load while the program's
// own descriptors (pipes, sockets, files) fill the limit, 20 loads asked for then and 20 more once
// the program has closed them, which all load while the reader is still held; then loads that each
// hold a chain of three or four files open at once, and loads that read two files together, all
// asked for at once; then assets that keep streams of other files alive while loads hold chains
// of four; one load reading 40 to 100 files at once; 300 files of 68 KiB whose meta files open
// while the program's own descriptors leave 4, then 1, free; and chains and plain loads while the
// limit moves at every frame. Every load loads with its own bytes, no descriptor is held past the bound,
// and nothing is held at the end: a wait at the limit ends at a close the cache cannot hear.
TEST(AssetServerOpenFiles, EveryHolderLoadsAtEverySoftLimitWithinTheBound) {
  TempFolder folder;
  folder.write("held.big", content_of("held.big", io::file::SMALL_FILE_BYTES + 1000));
  folder.write("warm.txt", content_of("warm.txt", io::file::SMALL_FILE_BYTES + 1000));
  for (int i = 0; i < PLAIN_LOADS; ++i) folder.write(plain_path(i), content_of(plain_path(i), io::file::SMALL_FILE_BYTES + 1000));
  for (int k = 0; k < OTHERS; ++k) folder.write(many_other(k), ManyLoader::content_of_other(many_other(k)));
  for (const int depth : {3, 4}) {
    for (int i = 0; i < MOST_CHAINS; ++i) folder.write(chain_path(i, depth), chain_text(i, depth));
  }
  for (int i = 0; i < PAIRS; ++i) folder.write(pair_path(i), pair_text(i));
  for (int i = 0; i < KEPT_ASSETS; ++i) folder.write(kept_path(i), kept_text(i));
  for (const LimitRound& round : LIMIT_ROUNDS) folder.write(wide_path(round.wide), wide_text(round.wide));
  for (int i = 0; i < META_LOADS; ++i) folder.write(meta_load_path(i), content_of(meta_load_path(i), META_LOAD_BYTES));
  const std::string variable = std::string(MANY_FOLDER_VARIABLE) + "=" + folder.path();
  for (const LimitRound& round : LIMIT_ROUNDS) {
    SCOPED_TRACE("soft limit " + std::to_string(round.soft));
    expect_passes_in_a_child("DISABLED_EveryHolderAtTheLimitInAChild", variable, round.soft);
  }
}

// The limit lowered from outside while the cache holds many idle descriptors, in a child process
// that starts at a soft limit of 1,024: its bound is 768, all of it taken by streams kept idle; then
// the limit is lowered to 64, which the program's own descriptors and the cache's share. Within the
// next frame, with no file read, the idle descriptors are closed down to the new bound of 32, so that
// the program's own opens and a save through the asset writer succeed; every stream still reads its
// own bytes, those whose descriptors were closed opening their file again.
constexpr const char* LOWERED_FOLDER_VARIABLE = "KELVRA_TEST_LOWERED_FOLDER";
constexpr rlim_t LOWERED_FROM = 1024;
constexpr rlim_t LOWERED_TO = 64;

TEST(AssetServerOpenFiles, DISABLED_ALoweredLimitInAChild) {
  const char* folder = std::getenv(LOWERED_FOLDER_VARIABLE);
  ASSERT_NE(folder, nullptr);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_EQ(limit.rlim_cur, LOWERED_FROM);
  kelvra_app::App app;
  AssetPlugin plugin;
  plugin.asset_folder = folder;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
  run_frames(app, 2);
  const io::file::FileAssetReader files(folder);
  const io::file::FileAssetWriter writer(folder, false);
  const std::string big = content_of("big.bin", io::file::SMALL_FILE_BYTES + 1000);
  const auto save = [&](std::string_view text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return kelvra_tasks::block_on(io::write_bytes(writer, "saved.txt", bytes));
  };
  // The sanitizers' first check of a polymorphic object asks the system for descriptors: a save, a
  // stream's read and the error of an open at the limit are made once before they are scarce.
  EXPECT_FALSE(IoError::from_os(EMFILE, "warm").to_string().empty());
  ASSERT_TRUE(save("warm").has_value());
  std::vector<io::file::FileReader> streams;
  while (io::file::descriptor_usage().idle < io::file::descriptor_usage().bound) {
    auto opened = kelvra_tasks::block_on(files.read("big.bin"));
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    streams.push_back(*std::move(opened));
  }
  ASSERT_EQ(streams.size(), 768U);
  limit.rlim_cur = LOWERED_TO;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  app.update();
  const io::file::DescriptorUsage usage = io::file::descriptor_usage();
  EXPECT_EQ(usage.bound, 32U);
  EXPECT_EQ(usage.idle, 32U);
  EXPECT_EQ(usage.held, 32U);
  const auto saved = save("saved");
  ASSERT_TRUE(saved.has_value()) << saved.error().to_string();
  const int own = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(own, 0);
  if (own >= 0) ::close(own);
  EXPECT_LT(open_descriptors(), static_cast<std::size_t>(LOWERED_TO));
  // The first stream's descriptor was closed, the last one's kept.
  for (io::file::FileReader* stream : {&streams.front(), &streams.back()}) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(kelvra_tasks::block_on(stream->read_to_end(bytes)).has_value());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  }
  streams.clear();
  EXPECT_EQ(io::file::descriptor_usage().held, 0U);
  std::ifstream in(std::string(folder) + "/saved.txt");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "saved");
}

TEST(AssetServerOpenFiles, ALoweredLimitClosesIdleDescriptorsWithinAFrameAndASaveSucceeds) {
  TempFolder folder;
  folder.write("big.bin", content_of("big.bin", io::file::SMALL_FILE_BYTES + 1000));
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < LOWERED_FROM) GTEST_SKIP() << "the hard limit of open files is under 1,024";
  expect_passes_in_a_child("DISABLED_ALoweredLimitInAChild",
                           std::string(LOWERED_FOLDER_VARIABLE) + "=" + folder.path(), LOWERED_FROM);
}

}  // namespace kelvra_asset::server_open_files_test
