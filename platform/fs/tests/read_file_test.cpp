// The checked reader over every kind of path a program may be handed in place of its file: each is
// refused with its path and its kind or the system's reason, and none blocks. Each row runs in a
// child process, so that a reader that would wait for ever (a FIFO's open without a writer) ends
// the row by the parent's watchdog instead of hanging the test, and so that a row can lower its
// descriptor limit or its user without touching the test process.

#include "platform/fs/read_file.hpp"

#include "platform/testing/temp_folder.hpp"

#include "in_child.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform_fs_test {

namespace fs = std::filesystem;
using platform::fs::FileError;
using platform::fs::FileErrorKind;

// What a child's read came to: "ok <size>" or "<kind> <reason>|<path>".
std::string outcome(const platform::base::Expected<std::size_t, FileError>& read) {
  if (read) return "ok " + std::to_string(*read);
  const char* kind = "system";
  switch (read.error().kind) {
    case FileErrorKind::NotFound: kind = "missing"; break;
    case FileErrorKind::NotRegular: kind = "kind"; break;
    case FileErrorKind::TooLarge: kind = "large"; break;
    case FileErrorKind::System: break;
  }
  const std::string message = read.error().message();
  EXPECT_EQ(message, read.error().path + ": " + read.error().reason);
  return std::string(kind) + " " + read.error().reason + "|" + read.error().path;
}

TEST(PlatformFs, EveryPathThatIsNotAReadableRegularFileIsRefusedAtOnceWithItsPathAndReason) {
  const platform::testing::TempFolder folder("platform-fs");
  ASSERT_FALSE(folder.path().empty());
  // Others may pass through the folder, so that the row run as another user meets the file's own
  // permission.
  fs::permissions(folder.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  folder.write("plain.txt", std::string_view("twelve bytes"));
  folder.write("closed.txt", std::string_view("secret"));
  fs::permissions(folder / "closed.txt", fs::perms::owner_read | fs::perms::owner_write);
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  fs::create_directory(folder / "folder");
  const std::string socket_path = folder / "socket";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);

  const passwd* nobody = ::getpwnam("nobody");
  const std::function<void()> none = [] {};
  // As another user: root reads every file whatever its permission.
  const std::function<void()> unprivileged = [nobody] {
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(4);
  };
  // With the descriptor limit at the lowest free descriptor: no open can succeed.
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
    std::string expected;  // "{}" is the path
  } rows[] = {
      {"a regular file", folder / "plain.txt", &none, "ok 12"},
      {"a file of /proc, whose status tells 0 bytes", "/proc/self/stat", &none, "ok"},
      {"a FIFO without a writer", fifo, &none, "kind a FIFO, not a regular file|{}"},
      {"a character device", "/dev/null", &none, "kind a character device, not a regular file|{}"},
      {"an endless device", "/dev/zero", &none, "kind a character device, not a regular file|{}"},
      {"a socket", socket_path, &none, "kind a socket, not a regular file|{}"},
      {"a folder", folder / "folder", &none, "kind a folder, not a regular file|{}"},
      {"a missing file", folder / "gone.txt", &none, "missing No such file or directory|{}"},
      {"below a file", folder / "plain.txt/below", &none, "missing Not a directory|{}"},
      {"a path with a NUL byte", std::string(folder / "plain.txt") + std::string(1, '\0') + "x", &none,
       "system the path holds a NUL byte|{}"},
      {"a file without read permission", folder / "closed.txt", &unprivileged, "system Permission denied|{}"},
      {"no descriptor left", folder / "plain.txt", &no_descriptor,
       "system Too many open files (the open-files limit is "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.prepare == &unprivileged && nobody == nullptr) {
      ADD_FAILURE() << "no user \"nobody\" to read as";
      continue;
    }
    std::string expected = row.expected;
    if (const std::size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, row.path);
    // The three entry points in turn: the same refusal from each.
    const auto read = in_child(*row.prepare, [&] {
      auto whole = platform::fs::read_file(row.path, 1 << 20);
      auto bytes = platform::fs::read_file_bytes(row.path, 1 << 20);
      auto checked = platform::fs::check_file(row.path);
      const std::string a = outcome(whole ? platform::base::Expected<std::size_t, FileError>(whole->size())
                                          : platform::base::Unexpected(whole.error()));
      const std::string b = outcome(bytes ? platform::base::Expected<std::size_t, FileError>(bytes->size())
                                          : platform::base::Unexpected(bytes.error()));
      const std::string c = outcome(checked ? platform::base::Expected<std::size_t, FileError>(whole ? whole->size() : 0)
                                            : platform::base::Unexpected(checked.error()));
      return a + "\n" + b + "\n" + c;
    });
    ASSERT_TRUE(read.has_value()) << "the reader did not end";
    const std::string first = read->substr(0, read->find('\n'));
    EXPECT_EQ(*read, first + "\n" + first + "\n" + first);
    if (row.expected == "ok") {
      EXPECT_TRUE(first.starts_with("ok ")) << first;
      EXPECT_NE(first, "ok 0");
    } else if (row.prepare == &no_descriptor) {
      EXPECT_TRUE(first.starts_with(expected)) << first;
      EXPECT_TRUE(first.ends_with(")|" + row.path)) << first;
    } else {
      EXPECT_EQ(first, expected);
    }
  }
  ::close(listening);
}

// A whole-file read takes at most its bound: a file one byte over is refused before it is read, and
// one that tells less than it holds is refused as it passes the bound.
TEST(PlatformFs, AWholeFileReadIsBounded) {
  const platform::testing::TempFolder folder("platform-fs-bound");
  folder.write("ten.bin", std::string_view("0123456789"));
  EXPECT_EQ(platform::fs::read_file(folder / "ten.bin", 10).value_or("-"), "0123456789");
  const auto over = platform::fs::read_file(folder / "ten.bin", 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, FileErrorKind::TooLarge);
  EXPECT_EQ(over.error().message(), folder / "ten.bin" + ": larger than 9 bytes");
  // A file of /proc tells 0 bytes and holds more.
  const auto proc = platform::fs::read_file("/proc/self/maps", 16);
  ASSERT_FALSE(proc.has_value());
  EXPECT_EQ(proc.error().kind, FileErrorKind::TooLarge);
  // The open file reads the rest from where it stands.
  auto open = platform::fs::open_file(folder / "ten.bin");
  ASSERT_TRUE(open.has_value()) << open.error().message();
  EXPECT_EQ(open->size(), 10U);
  EXPECT_EQ(open->read_rest(10).value_or("-"), "0123456789");
  EXPECT_EQ(open->read_rest(10).value_or("-"), "");
}

}  // namespace platform_fs_test
