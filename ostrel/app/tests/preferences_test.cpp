#include "ostrel_app/preferences.hpp"
#include "save_fault.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace preferences_test {

namespace fs = std::filesystem;
namespace prefs = ostrel_app::preferences;
using ostrel_protocol::Intensity;
using ostrel_protocol::MachineSettings;
using ostrel_protocol::Schedule;

const MachineSettings DEFAULTS{};

const char* const SAVED_TEXT = R"({
  "printers_on": false,
  "printer_schedule": {
    "days": 127,
    "start_minute": 1439,
    "end_minute": 15
  },
  "currency_generator_schedule": {
    "days": 1,
    "start_minute": 600,
    "end_minute": 600
  },
  "intensity": "high"
})";

using kestry_test::read_file;
using kestry_test::write_file;

// Every entry of a folder, to spot a temporary file left behind.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// A fresh folder as HOME (and as the temporary folder), both restored afterwards.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    prefs::internal::set_save_fault(std::nullopt);
    const char* names[] = {"HOME", "TMPDIR"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }

  const kestry_test::TempFolder folder_;
  const fs::path root_ = folder_.path();
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(Preferences, LocationLoadSaveAndClear) {
  // Location from HOME: set, empty (relative), unset (under the temporary folder).
  EXPECT_EQ(prefs::preferences_path(),
            root_ / "Library/Application Support/Quenlow/Ostrel Kestry/machines.json");
  EXPECT_EQ(ostrel_app::preferences_path(), prefs::preferences_path());
  ::setenv("HOME", "", 1);
  EXPECT_EQ(prefs::preferences_path(),
            fs::path("Library/Application Support/Quenlow/Ostrel Kestry/machines.json"));
  EXPECT_TRUE(prefs::preferences_path().is_relative());
  ::unsetenv("HOME");
  ::setenv("TMPDIR", root_.c_str(), 1);
  EXPECT_EQ(prefs::preferences_path(), root_ / "Quenlow/Ostrel Kestry/machines.json");
  ::setenv("HOME", root_.c_str(), 1);

  const fs::path path = prefs::preferences_path();
  const fs::path folder = path.parent_path();

  // No file yet: the defaults, and the folder is not created by reading.
  EXPECT_EQ(prefs::load(path), DEFAULTS);
  EXPECT_FALSE(fs::exists(folder));

  // Saving creates the folders, writes the validated settings with computing off, in the exact layout.
  const MachineSettings edited{true, Schedule{255, 5000, 15}, Schedule{1, 600, 600}, Intensity::High};
  ASSERT_TRUE(prefs::save(path, edited).has_value());
  EXPECT_EQ(read_file(path), SAVED_TEXT);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"machines.json"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(
      info.st_mode & 0777, 0666u & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<unsigned>(mask);
      }());

  MachineSettings expected = edited.validated();
  expected.printers_on = false;
  EXPECT_EQ(prefs::load(path), expected);

  // A second save replaces the file whole.
  ASSERT_TRUE(prefs::save(path, DEFAULTS).has_value());
  EXPECT_EQ(prefs::load(path), DEFAULTS);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"machines.json"});

  // Files as the player or another program may leave them.
  const std::string valid = SAVED_TEXT;
  struct FileCase {
    std::string text;
    MachineSettings expected;
  };
  MachineSettings read_on = expected;  // a stored true comes back false
  const std::string padded_65536 = valid + std::string(prefs::MAX_FILE_BYTES - valid.size(), ' ');
  const std::vector<FileCase> files = {
      {[&] {
         std::string t = valid;
         t.replace(t.find("false"), 5, "true");
         return t;
       }(),
       read_on},
      {[&] {
         std::string t = valid;
         t.replace(t.find("1439"), 4, "2000");
         return t;
       }(),
       expected},
      {padded_65536, expected},
      {padded_65536 + " ", DEFAULTS},
      {std::string(1 << 20, '{'), DEFAULTS},
      {valid.substr(0, valid.size() / 2), DEFAULTS},
      {valid + ",", DEFAULTS},
      {[&] {
         std::string t = valid;
         t.replace(t.find("1439"), 4, "70000");
         return t;
       }(),
       DEFAULTS},
      {[&] {
         std::string t = valid;
         t.replace(t.find("\"high\""), 6, "\"h\xFFgh\"");
         return t;
       }(),
       DEFAULTS},
      {[&] {
         std::string t = valid;
         t.replace(t.find(",\n  \"intensity\": \"high\""), 23, "");
         return t;
       }(),
       DEFAULTS},
      {std::string("\0\0\0\0", 4), DEFAULTS},
  };
  for (const auto& file : files) {
    write_file(path, file.text);
    EXPECT_EQ(prefs::load(path), file.expected) << file.text.substr(0, 120);
  }

  // Things at the path that are not readable files, or never end.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(prefs::load(path), DEFAULTS);
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(prefs::load(path), DEFAULTS);
  fs::remove(path);
  EXPECT_EQ(prefs::load("/dev/zero"), DEFAULTS);

  // Clearing: removes the file, and a missing file counts as cleared.
  ASSERT_TRUE(prefs::save(path, edited).has_value());
  EXPECT_TRUE(prefs::clear(path).has_value());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(prefs::load(path), DEFAULTS);
  EXPECT_TRUE(prefs::clear(path).has_value());
  EXPECT_TRUE(prefs::clear(root_ / "no such folder" / "machines.json").has_value());
  // Other failures come back: a non-empty folder cannot be unlinked.
  fs::create_directories(path / "inside");
  auto cleared = prefs::clear(path);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_TRUE(cleared.error().code);
  EXPECT_FALSE(cleared.error().text.empty());
  fs::remove_all(path);
}

// The preferences are kept elsewhere and linked, private to their user, and an earlier launcher
// was killed in the middle of a save: the save goes through the link, keeps the file's mode and
// clears the dead save's temporary.
TEST_F(Preferences, ASaveReplacesTheFileBehindItsLinkKeepsItsModeAndClearsDeadSaves) {
  const fs::path path = prefs::preferences_path();
  const fs::path folder = path.parent_path();
  const fs::path kept = root_ / "dotfiles" / "machines.json";
  fs::create_directories(folder);
  fs::create_directories(kept.parent_path());
  write_file(kept, "{}");
  ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
  fs::create_symlink(kept, path);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const fs::path stale = kept.parent_path() / (".machines.json." + std::to_string(child) + ".0.tmp");
  write_file(stale, "half");

  const MachineSettings settings{false, Schedule{64, 1, 2}, Schedule{0, 5, 6}, Intensity::High};
  ASSERT_TRUE(prefs::save(path, settings).has_value());
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(fs::read_symlink(path), kept);
  EXPECT_EQ(prefs::load(path), settings);
  EXPECT_EQ(prefs::load(kept), settings);
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(entries(kept.parent_path()), std::vector<std::string>{"machines.json"});
}

TEST_F(Preferences, FailedSaveKeepsTheOldFile) {
  const fs::path path = prefs::preferences_path();
  const fs::path folder = path.parent_path();
  const MachineSettings old_settings{false, Schedule{3, 60, 120}, Schedule{4, 0, 30}, Intensity::Medium};
  const MachineSettings new_settings{false, Schedule{64, 1, 2}, Schedule{0, 5, 6}, Intensity::High};
  ASSERT_TRUE(prefs::save(path, old_settings).has_value());
  const std::string old_text = read_file(path);

  // A disk failing at each step of the save: the error comes back, the file is unchanged, nothing is left
  // over.
  struct FaultCase {
    prefs::internal::SaveStep step;
    int error;
  };
  const std::vector<FaultCase> faults = {
      {prefs::internal::SaveStep::Create, EACCES},
      {prefs::internal::SaveStep::Write, ENOSPC},
      {prefs::internal::SaveStep::Sync, EIO},
      {prefs::internal::SaveStep::Rename, EXDEV},
  };
  for (const auto& fault : faults) {
    prefs::internal::set_save_fault(prefs::internal::SaveFault{fault.step, fault.error});
    auto saved = prefs::save(path, new_settings);
    ASSERT_FALSE(saved.has_value()) << static_cast<int>(fault.step);
    EXPECT_EQ(saved.error().code, std::error_code(fault.error, std::generic_category()));
    EXPECT_EQ(saved.error().text, path.string() + ": " + std::error_code(fault.error, std::generic_category()).message());
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"machines.json"}) << static_cast<int>(fault.step);
    EXPECT_EQ(prefs::load(path), old_settings);
  }
  prefs::internal::set_save_fault(std::nullopt);

  // A real rename failure: a non-empty folder stands at the target.
  const fs::path blocked = folder / "blocked.json";
  fs::create_directories(blocked / "inside");
  auto over_folder = prefs::save(blocked, new_settings);
  ASSERT_FALSE(over_folder.has_value());
  EXPECT_TRUE(over_folder.error().code);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(entries(folder).size(), 2u);  // machines.json and blocked.json only
  fs::remove_all(blocked);

  // A parent folder that cannot be created (a file is in the way): an error and no temporary file anywhere.
  write_file(root_ / "plain", "x");
  auto no_folder = prefs::save(root_ / "plain" / "sub" / "machines.json", new_settings);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().code);
  EXPECT_EQ(read_file(root_ / "plain"), "x");

  // A path without a parent folder writes nothing.
  const fs::path here = fs::current_path();
  fs::current_path(root_);
  auto bare = prefs::save("machines.json", new_settings);
  const bool written = fs::exists(root_ / "machines.json");
  fs::current_path(here);
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().text, "Missing preferences directory");
  EXPECT_FALSE(written);

  // The old file survived all of it and a working save still goes through.
  EXPECT_EQ(prefs::load(path), old_settings);
  ASSERT_TRUE(prefs::save(path, new_settings).has_value());
  EXPECT_EQ(prefs::load(path), new_settings);
  EXPECT_EQ(entries(folder), std::vector<std::string>{"machines.json"});
}

// Whatever stands where the file belongs, the save never waits: a FIFO, a socket, a device or a
// folder is refused at once with its path and kind, and leaves no temporary file; a read-only file
// is replaced, as the rename replaces any file.
TEST_F(Preferences, SaveRefusesWhatIsNotARegularFileAtOnce) {
  const fs::path folder = prefs::preferences_path().parent_path();
  fs::create_directories(folder);
  const MachineSettings settings{false, Schedule{3, 60, 120}, Schedule{4, 0, 30}, Intensity::Medium};
  const fs::path fifo = folder / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const fs::path socket_path = folder / "socket.json";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/full", folder / "full.json");
  fs::create_directory(folder / "folder.json");
  write_file(folder / "read-only.json", "{}");
  fs::permissions(folder / "read-only.json", fs::perms::owner_read);

  const struct {
    fs::path path;
    const char* refusal;  // none: saved
  } rows[] = {
      {fifo, "a FIFO, not a regular file"},
      {socket_path, "a socket, not a regular file"},
      {folder / "full.json", "a character device, not a regular file"},
      {folder / "folder.json", "a folder, not a regular file"},
      {folder / "read-only.json", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto saved = prefs::save(row.path, settings);
    if (row.refusal == nullptr) {
      ASSERT_TRUE(saved.has_value()) << saved.error().text;
      EXPECT_EQ(prefs::load(row.path), settings);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_TRUE(saved.error().code);
      EXPECT_EQ(saved.error().text, row.path.string() + ": " + row.refusal);
    }
    for (const std::string& name : entries(folder)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_socket(socket_path));
  EXPECT_TRUE(fs::is_symlink(folder / "full.json"));
  ::close(listening);
}

}  // namespace preferences_test

namespace preferences_test {

// Every way a file can be there and still unusable gives the defaults and says why; a missing file
// and a good one say nothing.
TEST_F(Preferences, ReadSaysWhyAFileCannotBeUsed) {
  const fs::path path = prefs::preferences_path();
  fs::create_directories(path.parent_path());
  const struct {
    const char* name;
    std::function<void()> make;
    std::optional<std::string> problem;
  } cases[] = {
      {"no file", [] {}, std::nullopt},
      {"a good file", [&] { write_file(path, SAVED_TEXT); }, std::nullopt},
      {"cut short", [&] { write_file(path, std::string(SAVED_TEXT).substr(0, 40)); },
       "EOF while parsing a string at line 3 column 15"},
      {"a key missing", [&] { write_file(path, R"({"printers_on": false})"); },
       "missing key \"printer_schedule\""},
      {"a word out of range",
       [&] {
         write_file(path, std::string(SAVED_TEXT).replace(std::string(SAVED_TEXT).find("high"), 4, "loud"));
       },
       "\"intensity\" must be \"low\", \"medium\" or \"high\""},
      {"empty", [&] { write_file(path, ""); }, "EOF while parsing a value at line 1 column 1"},
      {"too large", [&] { write_file(path, std::string(prefs::MAX_FILE_BYTES + 1, ' ')); },
       "the file is larger than 65536 bytes"},
      {"a folder", [&] { fs::create_directory(path); }, "a folder, not a regular file"},
      {"a FIFO nothing writes to", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(path, ignored);
    c.make();
    const prefs::Reading reading = prefs::read(path);
    EXPECT_EQ(reading.problem, c.problem);
    if (c.problem) {
      EXPECT_EQ(reading.settings, DEFAULTS);
    }
    EXPECT_EQ(reading.settings, prefs::load(path));
  }
  std::error_code ignored;
  fs::remove_all(path, ignored);
  // A device that never ends is refused by its kind, before anything is read.
  EXPECT_EQ(prefs::read("/dev/zero").problem, "a character device, not a regular file");
}

TEST_F(Preferences, KeepUnreadableMovesTheFileAside) {
  const fs::path path = prefs::preferences_path();
  const fs::path kept = path.parent_path() / "machines.json.unreadable";
  EXPECT_EQ(prefs::unreadable_path(path), kept);
  fs::create_directories(path.parent_path());

  // Nothing there: nothing to keep, nothing made.
  EXPECT_TRUE(prefs::keep_unreadable(path).has_value());
  EXPECT_FALSE(fs::exists(kept));

  // The file goes aside byte for byte, over an earlier copy.
  write_file(kept, "an earlier copy");
  write_file(path, "{\"printers_on\": tru");
  ASSERT_TRUE(prefs::keep_unreadable(path).has_value());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(kept), "{\"printers_on\": tru");

  // When it cannot go aside (a folder with something in it stands there), it stays where it is.
  fs::remove(kept);
  fs::create_directories(kept / "inside");
  write_file(path, "{");
  const auto refused = prefs::keep_unreadable(path);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().code);
  EXPECT_EQ(read_file(path), "{");
}

}  // namespace preferences_test
