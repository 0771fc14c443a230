// The checked writer over every kind of path a program may be handed in place of the file it
// writes: each is written, or refused at once with its path and its kind or the system's reason, in
// both the in-place and the atomic form. Each row runs in a child process, so that a writer that
// would wait for ever (a FIFO's open without a reader) ends the row by the parent's watchdog
// instead of hanging the test, and so that a row can lower a limit or its user alone.

#include "platform/fs/write_file.hpp"

#include "platform/base/concat.hpp"
#include "platform/base/utf8.hpp"
#include "platform/testing/temp_folder.hpp"

#include "in_child.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform_fs_test {

namespace {

namespace fs = std::filesystem;
using platform::fs::FileError;
using platform::fs::FileErrorKind;
using platform::fs::WriteMode;

// "ok" or "<kind> <reason>|<path>".
std::string write_outcome(const platform::base::Expected<void, FileError>& written) {
  if (written) return "ok";
  const char* kind = "system";
  switch (written.error().kind) {
    case FileErrorKind::NotFound:
      kind = "missing";
      break;
    case FileErrorKind::NotRegular:
      kind = "kind";
      break;
    case FileErrorKind::TooLarge:
      kind = "large";
      break;
    case FileErrorKind::System:
      break;
  }
  return std::string(kind) + " " + written.error().reason + "|" + written.error().path;
}

std::string contents(const fs::path& path) {
  return platform::fs::read_file(path, 1 << 20).value_or("<unreadable>");
}

// The temporary files the atomic form left in `folder`.
int temporaries(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().extension() == ".tmp" ? 1 : 0;
  return count;
}

}  // namespace

TEST(PlatformFs, EveryPathThatIsNotAWritableRegularFileIsRefusedAtOnceWithItsPathAndReason) {
  const platform::testing::TempFolder folder("platform-fs-write");
  ASSERT_FALSE(folder.path().empty());
  // Others may write in the folder, so that the row run as another user meets the file's own
  // permission and the atomic form can still put its temporary file beside it.
  fs::permissions(folder.path(), fs::perms::all);
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string read_fifo = folder / "read-fifo";
  ASSERT_EQ(::mkfifo(read_fifo.c_str(), 0666), 0);
  // A reader on the second FIFO: its open for writing then succeeds, and only its status refuses it.
  const int reader = ::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fs::create_directory(folder / "folder");
  const std::string socket_path = folder / "socket";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/full", folder / "full-link");

  const passwd* nobody = ::getpwnam("nobody");
  const std::function<void()> none = [] {};
  // As another user: root writes every file whatever its permission.
  const std::function<void()> unprivileged = [nobody] {
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(4);
  };
  // Files no larger than 4 bytes: a longer write fails midway (EFBIG), as a full disk fails it.
  const std::function<void()> small_files = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
  };
  const std::function<void()> no_descriptor = [] {
    const int lowest = ::dup(0);
    ::close(lowest);
    const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(5);
  };

  const struct {
    const char* name;
    std::string path;
    const std::function<void()>* prepare;
    const char* before;    // the file written there first, or none
    std::string in_place;  // the outcome of each form; "{}" is the path
    std::string atomic;
  } rows[] = {
      {"a new file", folder / "new.json", &none, nullptr, "ok", "ok"},
      {"a file replaced", folder / "old.json", &none, "older and longer", "ok", "ok"},
      {"a FIFO without a reader", fifo, &none, nullptr, "kind a FIFO, not a regular file|{}",
       "kind a FIFO, not a regular file|{}"},
      {"a FIFO with a reader", read_fifo, &none, nullptr, "kind a FIFO, not a regular file|{}",
       "kind a FIFO, not a regular file|{}"},
      {"a socket", socket_path, &none, nullptr, "kind a socket, not a regular file|{}",
       "kind a socket, not a regular file|{}"},
      {"a folder", folder / "folder", &none, nullptr, "kind a folder, not a regular file|{}",
       "kind a folder, not a regular file|{}"},
      {"a full device", "/dev/full", &none, nullptr, "kind a character device, not a regular file|{}",
       "kind a character device, not a regular file|{}"},
      {"a link to a full device", folder / "full-link", &none, nullptr,
       "kind a character device, not a regular file|{}", "kind a character device, not a regular file|{}"},
      {"a missing folder", folder / "gone/file.json", &none, nullptr, "missing No such file or directory|{}",
       "missing No such file or directory|{}"},
      {"below a file", folder / "below-file/file.json", &none, nullptr, "missing Not a directory|{}",
       "missing Not a directory|{}"},
      {"a path with a NUL byte", std::string(folder / "nul.json") + std::string(1, '\0') + "x", &none,
       nullptr, "system the path holds a NUL byte|{}", "system the path holds a NUL byte|{}"},
      // A rename replaces a read-only file: the atomic form writes it.
      {"a read-only file", folder / "read-only.json", &unprivileged, "kept", "system Permission denied|{}",
       "ok"},
      {"a write that fails midway", folder / "short.json", &small_files, "kept", "system File too large|{}",
       "system File too large|{}"},
      {"no descriptor left", folder / "limit.json", &no_descriptor, "kept",
       "system Too many open files (the open-files limit is ",
       "system Too many open files (the open-files limit is "},
  };
  folder.write("below-file", std::string_view("a file"));
  const std::string text = "{\"written\": true}";
  for (const auto& row : rows) {
    for (const WriteMode mode : {WriteMode::InPlace, WriteMode::Atomic}) {
      const bool atomic = mode == WriteMode::Atomic;
      SCOPED_TRACE(std::string(row.name) + (atomic ? ", atomic" : ", in place"));
      if (row.prepare == &unprivileged && nobody == nullptr) {
        ADD_FAILURE() << "no user \"nobody\" to write as";
        continue;
      }
      if (row.before != nullptr) {
        folder.write(fs::path(row.path).filename().string(), std::string_view(row.before));
        if (row.prepare == &unprivileged)
          fs::permissions(row.path, fs::perms::owner_read | fs::perms::others_read);
      }
      std::string expected = atomic ? row.atomic : row.in_place;
      if (const std::size_t at = expected.find("{}"); at != std::string::npos)
        expected.replace(at, 2, row.path);
      const auto written = in_child(
          *row.prepare, [&] { return write_outcome(platform::fs::write_file(row.path, text, mode)); });
      ASSERT_TRUE(written.has_value()) << "the writer did not end";
      if (row.prepare == &no_descriptor) {
        EXPECT_TRUE(written->starts_with(expected)) << *written;
        EXPECT_TRUE(written->ends_with(")|" + row.path)) << *written;
      } else {
        EXPECT_EQ(*written, expected);
      }
      if (expected == "ok") {
        EXPECT_EQ(contents(row.path), text);
      } else if (row.before != nullptr && (atomic || row.prepare != &small_files)) {
        // Refused before a byte was written; the atomic form keeps the old file whatever failed.
        EXPECT_EQ(contents(row.path), row.before);
      }
      EXPECT_EQ(temporaries(folder.path()), 0);
    }
  }
  // Nothing reached the FIFO's reader.
  int waiting = -1;
  ASSERT_EQ(::ioctl(reader, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  ::close(reader);
  ::close(listening);
}

// A name as long as a folder holds, and a path as long as the system takes, are written atomically
// as any other: the temporary beside the target is no longer than the target's name and does not
// end inside a character, a temporary dropped is removed, and a write that fails midway keeps the
// old file whole.
TEST(PlatformFs, AtomicWritesTakeNamesAndPathsAtTheSystemsLimits) {
  const platform::testing::TempFolder folder("platform-fs-limits");
  ASSERT_FALSE(folder.path().empty());
  // Folders down to where a name of 150 to 255 bytes makes a path of PATH_MAX - 1 bytes.
  fs::path deep = folder.path();
  const auto left = [&] { return std::size_t{PATH_MAX} - 1 - deep.native().size(); };
  while (left() - 1 > 255) deep /= std::string(std::min<std::size_t>(250, left() - 152), 'd');
  fs::create_directories(deep);
  std::string two_byte_name;
  for (int i = 0; i < 127; ++i) two_byte_name += "\xC3\xA9";
  // Each in a folder of its own, which holds nothing else.
  const fs::path targets[] = {
      fs::path(folder.path()) / "ascii" / std::string(255, 'n'),
      // Both ways of pairing: wherever the cut falls, one of them has a character there.
      fs::path(folder.path()) / "two-byte" / (two_byte_name + 'x'),
      fs::path(folder.path()) / "two-byte, shifted" / ('x' + two_byte_name),
      deep / std::string(left() - 1, 'p'),
  };
  for (int i = 0; i < 3; ++i) fs::create_directory(targets[i].parent_path());
  const auto entries = [](const fs::path& in) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(in))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  };
  const std::string old_text = "old and whole";
  const std::string new_text = "new, and longer than four bytes";
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.filename().string().substr(0, 8) + "... of " +
                 std::to_string(target.filename().native().size()) + " bytes in a path of " +
                 std::to_string(target.native().size()));
    ASSERT_TRUE(platform::fs::write_file(target, old_text));

    const auto limited = in_child(
        [] {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit limit{4, 4};
          if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
        },
        [&] { return write_outcome(platform::fs::write_file(target, new_text, WriteMode::Atomic)); });
    EXPECT_EQ(limited, platform::base::concat("system File too large|", target.native()));
    EXPECT_EQ(contents(target), old_text);
    EXPECT_EQ(entries(target.parent_path()).size(), 1U);

    {
      auto dropped = platform::fs::AtomicFile::create(target);
      ASSERT_TRUE(dropped) << dropped.error().message();
      const std::vector<std::string> beside = entries(target.parent_path());
      ASSERT_EQ(beside.size(), 2U);
      const std::string& temporary = beside[0] == target.filename() ? beside[1] : beside[0];
      EXPECT_TRUE(temporary.starts_with(".")) << temporary;
      EXPECT_LE(temporary.size(), target.filename().native().size()) << temporary;
      EXPECT_TRUE(platform::base::is_utf8(temporary)) << temporary;
      ASSERT_TRUE(platform::fs::write_all(dropped->file(), new_text));
    }
    EXPECT_EQ(contents(target), old_text);
    EXPECT_EQ(entries(target.parent_path()).size(), 1U);

    EXPECT_EQ(write_outcome(platform::fs::write_file(target, new_text, WriteMode::Atomic)), "ok");
    EXPECT_EQ(contents(target), new_text);
    EXPECT_EQ(entries(target.parent_path()).size(), 1U);
  }
}

}  // namespace platform_fs_test
