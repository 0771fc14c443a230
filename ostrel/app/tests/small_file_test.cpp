// The launcher's reader of its small package files names the path and the reason of every failure
// other than a missing file: a loop of links, no permission, no descriptor left, a FIFO, a folder.
// The rows that change the user or the descriptor limit run in a child of their own.

#include "small_file.hpp"

#include "ostrel_app/connection.hpp"
#include "ostrel_app/updater.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace small_file_test {

namespace fs = std::filesystem;
using ostrel_app::read_small_file;
using ostrel_app::SmallFileErrorKind;

// "ok <bytes>", "none" or "<open|read> <message>".
std::string outcome(const fs::path& path) {
  const auto read = read_small_file(path, 64);
  if (read) return *read ? "ok " + **read : "none";
  return std::string(read.error().kind == SmallFileErrorKind::Open ? "open " : "read ") +
         read.error().message();
}

TEST(SmallFile, EveryFailureNamesThePathAndTheReason) {
  const kestry_test::TempFolder folder;
  const fs::path root = folder.path();
  fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
  kestry_test::write_file(root / "plain.json", "{}");
  kestry_test::write_file(root / "closed.json", "{}");
  fs::permissions(root / "closed.json", fs::perms::owner_read);
  fs::create_symlink(root / "loop-b.json", root / "loop-a.json");
  fs::create_symlink(root / "loop-a.json", root / "loop-b.json");
  ASSERT_EQ(::mkfifo((root / "fifo.json").c_str(), 0666), 0);
  fs::create_directory(root / "folder.json");

  EXPECT_EQ(outcome(root / "plain.json"), "ok {}");
  EXPECT_EQ(outcome(root / "missing.json"), "none");
  const struct {
    const char* file;
    const char* expected;  // after "<path>: "
  } rows[] = {
      {"loop-a.json", "open Too many levels of symbolic links"},
      {"fifo.json", "read a FIFO, not a regular file"},
      {"folder.json", "read a folder, not a regular file"},
  };
  for (const auto& row : rows) {
    const std::string path = (root / row.file).string();
    const std::string expected = row.expected;
    const std::size_t space = expected.find(' ');
    EXPECT_EQ(outcome(path), expected.substr(0, space) + " " + path + ": " + expected.substr(space + 1));
  }

  // As another user, whom the file's permission keeps out (root reads every file).
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to read as";
  const fs::path closed = root / "closed.json";
  const auto as_nobody = [&] {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) std::_Exit(4);
    std::fprintf(stderr, "%s\n", outcome(closed).c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(as_nobody(), ::testing::ExitedWithCode(0), "open .*closed\\.json: Permission denied");

  // With the descriptor limit at the lowest free descriptor: no open can succeed.
  const fs::path plain = root / "plain.json";
  const auto without_descriptors = [&] {
    const int lowest = ::dup(0);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(5);
    const std::string text = outcome(plain);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(without_descriptors(), ::testing::ExitedWithCode(0),
              "open .*plain\\.json: Too many open files \\(the open-files limit is [0-9]+\\)");
}

// The loaders still show the sentence of each file; the path and the reason go to standard error.
TEST(SmallFile, TheLoadersNameThePathAndTheReasonOnStandardError) {
  const kestry_test::TempFolder folder;
  const fs::path executable = folder.path() / "pkg/MacOS/ostrel-app";
  fs::create_directories(executable.parent_path());
  fs::create_directories(folder.path() / "pkg/Resources");
  const fs::path connection = folder.path() / "pkg/Resources/connection.json";
  const fs::path updates = folder.path() / "pkg/Resources/updates.json";
  ASSERT_EQ(::mkfifo(connection.c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(updates.c_str(), 0666), 0);
  // As the loaders name them: beside the executable's folder.
  const fs::path connection_named = executable.parent_path() / "../Resources/connection.json";
  const fs::path updates_named = executable.parent_path() / "../Resources/updates.json";
  ::testing::internal::CaptureStderr();
  const auto loaded = ostrel_app::connection::load(executable);
  const auto configured = ostrel_app::updater::load(executable);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error(), "Connection configuration unavailable");
  ASSERT_FALSE(configured.has_value());
  EXPECT_EQ(configured.error(), "Update configuration could not be read.");
  EXPECT_EQ(printed, "Connection configuration unavailable: " + connection_named.string() +
                         ": a FIFO, not a regular file\n"
                         "Update configuration could not be read. " +
                         updates_named.string() + ": a FIFO, not a regular file\n");
}

}  // namespace small_file_test
