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
#include "write_calls.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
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

// The names in `folder`, hidden ones too.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What the link at `path` names, or "<not a link>".
std::string link_text(const fs::path& path) {
  std::error_code ec;
  const fs::path named = fs::read_symlink(path, ec);
  return ec ? "<not a link>" : named.string();
}

// The permission and set-id bits, owner and group of the file at `path`: "0640 65534:65534".
std::string mode_and_owner(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "<missing>";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return platform::base::concat(mode, " ", std::to_string(st.st_uid), ":", std::to_string(st.st_gid));
}

// A child that waits until its pipe closes: a process that runs for as long as the test wants.
struct RunningChild {
  int pipe_end = -1;
  pid_t pid = -1;

  RunningChild() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ends[1]);
      char byte = 0;
      while (::read(ends[0], &byte, 1) != 0) {
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    pipe_end = ends[1];
  }
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() {
    ::close(pipe_end);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
};

// "file <inode> <mode>" or "folder <inode>" of what is open at `fd`, or stands at `path`.
std::string identity(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return S_ISDIR(st.st_mode) ? "folder " + std::to_string(st.st_ino)
                             : platform::base::concat("file ", std::to_string(st.st_ino), " ", mode);
}
std::string identity(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? identity(st) : "<closed>";
}
std::string identity(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? identity(st) : "<missing>";
}

// The calls of atomic writes, each passed on to the system's own and told here as it is made.
std::vector<std::string> calls_seen;

int see_open_in(int folder, const char* name, int flags, mode_t mode) {
  const int fd = platform::fs::internal::system_write_calls().open_in(folder, name, flags, mode);
  calls_seen.push_back(platform::base::concat("open ", name, " in ", identity(folder), ": ", identity(fd)));
  return fd;
}
int see_sync(int fd) {
  calls_seen.push_back("sync " + identity(fd));
  return platform::fs::internal::system_write_calls().sync(fd);
}
int see_rename_in(int from_folder, const char* from, int to_folder, const char* to) {
  calls_seen.push_back(platform::base::concat("rename ", from, " in ", identity(from_folder), " to ", to,
                                              " in ", identity(to_folder)));
  return platform::fs::internal::system_write_calls().rename_in(from_folder, from, to_folder, to);
}
constexpr platform::fs::internal::WriteCalls SEEN_CALLS{&see_open_in, &see_sync, &see_rename_in};

// The calls seen for one scope, whatever ends it.
struct SeeingCalls {
  SeeingCalls() {
    calls_seen.clear();
    platform::fs::internal::set_write_calls(&SEEN_CALLS);
  }
  SeeingCalls(const SeeingCalls&) = delete;
  SeeingCalls& operator=(const SeeingCalls&) = delete;
  ~SeeingCalls() { platform::fs::internal::set_write_calls(nullptr); }
};

}  // namespace

// A link at the path is written through, in both forms: the file it ends at is replaced in its own
// folder, and the link stays as it was (a setting kept elsewhere and linked gets the new bytes). A
// link that names nothing gets the file it names; one that never ends is refused by the path.
TEST(PlatformFs, AWriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  const platform::testing::TempFolder folder("platform-fs-links");
  ASSERT_FALSE(folder.path().empty());
  fs::create_directories(folder / "settings");
  folder.write("kept/machines.json", std::string_view("old"));
  fs::create_symlink("../kept/machines.json", folder / "settings/relative.json");
  // Relative to the root; the link it reaches names its target relative to its own folder.
  fs::create_symlink("settings/relative.json", folder / "chain.json");
  fs::create_symlink(folder / "chain.json", folder / "settings/absolute.json");
  fs::create_symlink("../kept/created.json", folder / "settings/to-nothing.json");
  fs::create_symlink("../gone/created.json", folder / "settings/to-a-missing-folder.json");
  fs::create_symlink("loop-b.json", folder / "settings/loop-a.json");
  fs::create_symlink("loop-a.json", folder / "settings/loop-b.json");
  const struct {
    const char* link;
    const char* ends_at;  // the file written, or none
    const char* outcome;  // "{}" is the link's path
  } rows[] = {
      {"settings/relative.json", "kept/machines.json", "ok"},
      {"chain.json", "kept/machines.json", "ok"},
      {"settings/absolute.json", "kept/machines.json", "ok"},
      {"settings/to-nothing.json", "kept/created.json", "ok"},
      {"settings/to-a-missing-folder.json", nullptr, "missing No such file or directory|{}"},
      {"settings/loop-a.json", nullptr, "system Too many levels of symbolic links|{}"},
  };
  for (const auto& row : rows) {
    for (const WriteMode mode : {WriteMode::Atomic, WriteMode::InPlace}) {
      const bool atomic = mode == WriteMode::Atomic;
      SCOPED_TRACE(std::string(row.link) + (atomic ? ", atomic" : ", in place"));
      const std::string link = folder / row.link;
      const std::string named = link_text(link);
      const std::string text = platform::base::concat("new through ", row.link, atomic ? " atomically" : "");
      std::string expected = row.outcome;
      if (const std::size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, link);
      EXPECT_EQ(write_outcome(platform::fs::write_file(link, text, mode)), expected);
      EXPECT_EQ(link_text(link), named);
      if (row.ends_at != nullptr) {
        EXPECT_EQ(contents(folder / row.ends_at), text);
      }
      for (const char* in : {"", "settings", "kept"}) EXPECT_EQ(temporaries(folder / in), 0) << in;
    }
  }
  EXPECT_FALSE(fs::exists(folder / "gone"));
  EXPECT_EQ(names_in(folder / "kept"), (std::set<std::string>{"created.json", "machines.json"}));
}

// The file written in place of another keeps its permission bits (0600 stays unreadable to
// others), and its owner and group where the writer may give them; a writer that may not still
// saves, and does not hand the group's bits to its own group. The set-id bits are not kept. A new
// file takes the usual bits.
TEST(PlatformFs, AnAtomicWriteKeepsTheModeOwnerAndGroupOfTheFileItReplaces) {
  const platform::testing::TempFolder folder("platform-fs-modes");
  ASSERT_FALSE(folder.path().empty());
  // The unprivileged writer may make files in the folder.
  fs::permissions(folder.path(), fs::perms::all);
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user \"nobody\" to write as";
  const uid_t nobody_uid = nobody->pw_uid;
  const gid_t nobody_gid = nobody->pw_gid;
  const std::string root_owner =
      platform::base::concat(std::to_string(::getuid()), ":", std::to_string(::getgid()));
  const std::string nobody_owner =
      platform::base::concat(std::to_string(nobody_uid), ":", std::to_string(nobody_gid));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  char fresh[8];
  std::snprintf(fresh, sizeof fresh, "%04o", static_cast<unsigned>(0666 & ~mask));
  ASSERT_EQ(::geteuid(), 0U) << "the rows that give a file away need root";

  const std::function<void()> as_root = [] {};
  const std::function<void()> as_nobody = [&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_gid) != 0 || ::setuid(nobody_uid) != 0) ::_exit(4);
  };
  const struct {
    const char* name;
    int mode;      // of the old file; -1 for none
    bool nobodys;  // the old file is nobody's, not root's
    const std::function<void()>* writer;
    std::string after;
  } rows[] = {
      {"0600", 0600, false, &as_root, "0600 " + root_owner},
      {"0640 of another owner", 0640, true, &as_root, "0640 " + nobody_owner},
      {"read-only", 0444, false, &as_root, "0444 " + root_owner},
      {"0755", 0755, false, &as_root, "0755 " + root_owner},
      {"set-user-id", 04755, false, &as_root, "0755 " + root_owner},
      {"new", -1, false, &as_root, std::string(fresh) + " " + root_owner},
      {"0640 given up", 0640, false, &as_nobody, "0600 " + nobody_owner},
      {"0604 given up", 0604, false, &as_nobody, "0604 " + nobody_owner},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = folder / (std::string(row.name) + ".json");
    if (row.mode >= 0) {
      folder.write(fs::path(target).filename().string(), std::string_view("old"));
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(row.mode)), 0);
      if (row.nobodys) {
        ASSERT_EQ(::chown(target.c_str(), nobody_uid, nobody_gid), 0);
      }
    }
    const auto written = in_child(*row.writer, [&] {
      return write_outcome(platform::fs::write_file(target, "new", WriteMode::Atomic));
    });
    EXPECT_EQ(written, std::optional<std::string>("ok"));
    EXPECT_EQ(mode_and_owner(target), row.after);
    EXPECT_EQ(contents(target), "new");
  }
  EXPECT_EQ(temporaries(folder.path()), 0);
}

// The calls of an atomic write through a link: the temporary is made owner-only in the folder of
// the file the link names, given the old file's bits, flushed, renamed over that file, and then
// the folder that holds it is flushed, so that the rename itself is on storage when the write
// reports done. A second put in place only flushes the file.
TEST(PlatformFs, AnAtomicWriteFlushesTheFolderAfterItsRename) {
  const platform::testing::TempFolder folder("platform-fs-steps");
  ASSERT_FALSE(folder.path().empty());
  folder.write("kept/a.json", std::string_view("old"));
  ASSERT_EQ(::chmod((folder / "kept/a.json").c_str(), 0640), 0);
  fs::create_symlink("kept/a.json", folder / "a.json");
  std::string temporary;
  {
    const SeeingCalls seeing;
    auto file = platform::fs::AtomicFile::create(folder / "a.json");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->replaced(), fs::path(folder / "kept/a.json"));
    for (const auto& name : names_in(folder / "kept"))
      if (name.ends_with(".tmp")) temporary = name;
    ASSERT_TRUE(platform::fs::write_all(file->file(), "new"));
    ASSERT_TRUE(file->put_in_place());
    ASSERT_TRUE(platform::fs::write_all(file->file(), ", more"));
    ASSERT_TRUE(file->put_in_place());
    ASSERT_TRUE(file->close());
  }
  ASSERT_TRUE(temporary.starts_with(".a.json.")) << temporary;
  const std::string kept = identity(fs::path(folder / "kept"));
  // The temporary's inode is the file's now.
  const std::string placed = identity(fs::path(folder / "kept/a.json"));
  std::string made = placed;
  made.replace(made.size() - 4, 4, "0600");
  const std::vector<std::string> expected = {
      platform::base::concat("open ", temporary, " in ", kept, ": ", made),
      "sync " + placed,
      platform::base::concat("rename ", temporary, " in ", kept, " to a.json in ", kept),
      "sync " + kept,
      "sync " + placed,
  };
  EXPECT_EQ(calls_seen, expected);
  EXPECT_EQ(contents(folder / "kept/a.json"), "new, more");
  EXPECT_EQ(link_text(folder / "a.json"), "kept/a.json");
  EXPECT_EQ(temporaries(folder / "kept"), 0);
}

// The temporary of a writer killed before its rename is removed when the next write is made
// beside it, and with it every temporary of that file whose writer no longer runs. Nothing else
// is touched: a running writer's temporary, this process's own, a name not of the pattern, the
// temporaries of another file, a link of the pattern (or what it names), a folder of the pattern.
TEST(PlatformFs, AnAtomicWriteRemovesTheTemporariesOfWritersThatEnded) {
  const platform::testing::TempFolder folder("platform-fs-stale");
  ASSERT_FALSE(folder.path().empty());
  const std::string target = folder / "a.json";
  folder.write("a.json", std::string_view("old"));
  folder.write("outside/named.txt", std::string_view("named"));

  // A writer killed between its write and its rename.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    auto file = platform::fs::AtomicFile::create(target);
    if (!file || !platform::fs::write_all(file->file(), std::string(100'000, 'p'))) ::_exit(1);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);  // reaped: its id names no process now
  const std::set<std::string> after_kill = names_in(folder.path());
  ASSERT_EQ(after_kill.size(), 3U);
  const std::string killed = *after_kill.begin();  // "." sorts first
  ASSERT_TRUE(killed.starts_with(".a.json." + std::to_string(writer) + ".")) << killed;

  const RunningChild running;
  ASSERT_GT(running.pid, 0);
  const std::string dead = std::to_string(writer);
  const std::string self = std::to_string(::getpid());
  const std::string live = std::to_string(running.pid);
  const std::string long_name(255, 'n');
  const std::string long_suffix = "." + dead + ".0.tmp";
  const std::string long_stale = "." + long_name.substr(0, 255 - 1 - long_suffix.size()) + long_suffix;
  const std::vector<std::string> stale = {".a.json." + dead + ".7.tmp",
                                          ".a.json." + dead + ".18446744073709551615.tmp"};
  const std::vector<std::string> kept = {
      ".a.json." + live + ".0.tmp",
      ".a.json." + self + ".0.tmp",
      ".a.json." + dead + ".tmp",
      "a.json." + dead + ".0.tmp",
      ".a.json." + dead + ".0.tmp.bak",
      ".a.json.0" + dead + ".0.tmp",
      ".a.json.-" + dead + ".0.tmp",
      ".a.json." + dead + ".x.tmp",
      ".b.json." + dead + ".0.tmp",
      ".a.jso." + dead + ".0.tmp",
      long_stale,
  };
  for (const auto& name : stale) folder.write(name, std::string_view("stale"));
  for (const auto& name : kept) folder.write(name, std::string_view("kept"));
  const std::string link_of_the_pattern = ".a.json." + dead + ".1.tmp";
  fs::create_symlink(folder / "outside/named.txt", folder / link_of_the_pattern);
  const std::string folder_of_the_pattern = ".a.json." + dead + ".2.tmp";
  folder.write(folder_of_the_pattern + "/inside", std::string_view("inside"));

  ASSERT_EQ(write_outcome(platform::fs::write_file(target, "new", WriteMode::Atomic)), "ok");
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"a.json", "outside", link_of_the_pattern, folder_of_the_pattern});
  EXPECT_EQ(names_in(folder.path()), expected);
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(contents(folder / "outside/named.txt"), "named");
  EXPECT_EQ(contents(folder / (folder_of_the_pattern + "/inside")), "inside");

  // The long name's temporary, its copy of the name cut, goes with the next write of that file.
  ASSERT_EQ(write_outcome(platform::fs::write_file(folder / long_name, "long", WriteMode::Atomic)), "ok");
  EXPECT_FALSE(fs::exists(folder / long_stale));

  // This process's own temporaries are left, and a write beside them takes the next free name.
  std::string next;
  {
    auto probe = platform::fs::AtomicFile::create(folder / "c.json");
    ASSERT_TRUE(probe) << probe.error().message();
    for (const auto& name : names_in(folder.path()))
      if (name.starts_with(".c.json.")) next = name;
  }
  ASSERT_FALSE(next.empty());
  const std::string prefix = ".c.json." + self + ".";
  ASSERT_TRUE(next.starts_with(prefix)) << next;
  const std::uint64_t count = std::stoull(next.substr(prefix.size()));
  const std::vector<std::string> own = {prefix + std::to_string(count + 1) + ".tmp",
                                        prefix + std::to_string(count + 2) + ".tmp"};
  for (const auto& name : own) folder.write(name, std::string_view("own"));
  ASSERT_EQ(write_outcome(platform::fs::write_file(folder / "c.json", "c", WriteMode::Atomic)), "ok");
  EXPECT_EQ(contents(folder / "c.json"), "c");
  for (const auto& name : own) EXPECT_EQ(contents(folder / name), "own");
}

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
