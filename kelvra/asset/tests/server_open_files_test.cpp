#include "server_support.hpp"

#include <kelvra_asset/io/descriptor_budget.hpp>
#include <kelvra_asset/io/file.hpp>

#include <sys/resource.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra_asset::server_open_files_test {

using namespace server_support;

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers the soft limit of open files for one scope, then puts it back; the file readers' budget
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

// Many more loads asked for at once than the process may open files: every one is read in its
// turn and gives its own bytes, and the turns held never pass the bound taken from the lowered
// limit. Small files are read whole by their open; a larger one holds its descriptor until it is
// read to the end, and opens its meta file while it holds it, which the turns kept for meta files
// let through. The files of each round are loaded in one frame.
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

// Loads dropped while they wait for their turn, or while they hold one, give it back: the loads
// asked for after them all run, and nothing is held once they are done.
TEST(AssetServerOpenFiles, DroppedLoadsGiveBackTheirTurns) {
  TempFolder folder;
  constexpr int COUNT = 300;
  std::vector<std::string> paths;
  for (int i = 0; i < COUNT; ++i) {
    paths.push_back("f" + std::to_string(i) + ".txt");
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

}  // namespace kelvra_asset::server_open_files_test
