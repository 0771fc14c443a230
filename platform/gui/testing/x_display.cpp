/*
 * Runs an X server and the programs that draw on it as child processes, and reads back what
 * appears on the screen. The server's display name ties the parts together: window_environment
 * turns it into variables that ChildProcess::spawn lays over the inherited ones, while capture and
 * MapWatcher connect to it as ordinary clients. Both process owners give up their pid when moved
 * from, so one object alone signals and reaps a child. A child's output goes to temporary files
 * that live as long as its owner.
 */
#include "platform/gui/testing/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stb_image_write.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <platform/base/concat.hpp>
#include <platform/fs/write_file.hpp>
#include <span>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform::gui::testing {
namespace {

// In a child just forked: the child goes with the program that started it (a test, the walk, a
// benchmark), however that ends, a time limit's SIGKILL included, instead of running on as an
// orphan. `parent` is that program's pid, read before the fork: a parent already gone ends it.
// The system ties the child to the thread that forked, which here is always the program's main
// thread.
void end_with_parent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The signal is armed before this check, because a parent that died earlier sends none; getppid
  // then names another process and the child leaves here.
  if (::getppid() != parent) ::_exit(127);
}

using platform::base::Unexpected;
using namespace std::chrono_literals;

// Both ends are inclusive, so start() has 91 numbers to try, :90 to :190.
constexpr int FIRST_DISPLAY = 90;
constexpr int LAST_DISPLAY = 190;

// Connecting is the test, since a socket file can outlast the server that made it.
bool socket_answers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// The process id an X server wrote into its display's lock file, or -1.
pid_t lock_holder(const std::string& lock) {
  std::ifstream in(lock);
  long pid = -1;
  // Extraction skips the blanks that pad the number. A missing or empty file gives -1, which can't
  // equal the pid of a forked server.
  if (!(in >> pid)) return -1;
  return static_cast<pid_t>(pid);
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137. A status that
// is neither gives nullopt.
std::optional<int> decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A unique output file for a child, in the temporary folder.
std::filesystem::path temporary_file(const char* stem) {
  // mkstemp replaces the X's in place and creates the file, which reserves the name until spawn
  // opens it again. If it fails no file exists, and spawn's open, which doesn't create one,
  // reports the error.
  std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

constexpr const char* SOFTWARE_RASTERISER = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

// Keeps what the user has already set: "a=1" plus "b=2" with ':' gives "a=1:b=2". An unset or
// empty variable yields the addition alone, without a leading separator.
std::string extended(const char* variable, const std::string& addition, char separator) {
  const char* current = std::getenv(variable);
  if (current == nullptr || *current == '\0') return addition;
  return std::string(current) + separator + addition;
}

}  // namespace

std::map<std::string, std::string> window_environment(const std::string& display) {
  std::map<std::string, std::string> environment{
      {"DISPLAY", display},
      {"SDL_VIDEODRIVER", "x11"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
  };
  // This is no template, so the branch is compiled even when it is discarded:
  // GUI_LSAN_SUPPRESSIONS must be a string literal in every build.
  if constexpr (ADDRESS_SANITIZER) {
    environment["LSAN_OPTIONS"] = extended("LSAN_OPTIONS", "suppressions=" GUI_LSAN_SUPPRESSIONS, ':');
    if (std::filesystem::exists(SOFTWARE_RASTERISER)) {
      // A preloaded library comes ahead of the sanitizer's runtime, which by default refuses to
      // start in that order; the next setting turns that check off, so the two belong together.
      environment["LD_PRELOAD"] = extended("LD_PRELOAD", SOFTWARE_RASTERISER, ':');
      environment["ASAN_OPTIONS"] = extended("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
    }
  }
  return environment;
}

bool VirtualDisplay::is_installed() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / "Xvfb").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A server that exits early sends the search on to the next number; one that stays alive but
// doesn't answer for 10 s ends it with an error.
platform::base::Expected<VirtualDisplay, std::string> VirtualDisplay::start() {
  for (int number = FIRST_DISPLAY; number <= LAST_DISPLAY; ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // This only saves a pointless fork. Another process can still take the number right after the
    // check, which the loop below handles.
    if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;

    const std::string name = platform::base::concat(":", std::to_string(number));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return Unexpected(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
      end_with_parent(parent);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      // -noreset: without it the server restarts whenever its last client leaves, and refuses
      // connections meanwhile, which would race the next test's first connection.
      ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ownership starts before the polling, so a return on timeout also stops the server through
    // the destructor.
    VirtualDisplay display(pid, name);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    bool exited = false;
    while (std::chrono::steady_clock::now() < give_up) {
      // The socket may be another test's server that took this number a moment earlier: ours
      // is the one whose process id the lock file holds.
      if (lock_holder(lock) == pid && socket_answers(socket)) return display;
      int status = 0;
      // A match means the child is reaped, and its pid may soon belong to another process; pid_ is
      // cleared so that the destructor doesn't signal it.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // Most likely another server took this number meanwhile: try the next one.
        display.pid_ = -1;
        exited = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!exited) return Unexpected("Xvfb on " + name + " did not answer within 10 s");
  }
  // Reached when the numbers were taken or their servers exited early. A missing Xvfb ends here
  // too, since each child then exits with 127.
  return Unexpected(std::string("no free X display number"));
}

VirtualDisplay::VirtualDisplay(VirtualDisplay&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), name_(std::move(other.name_)) {}

VirtualDisplay& VirtualDisplay::operator=(VirtualDisplay&& other) noexcept {
  if (this != &other) {
    // The server held so far is stopped first, as its pid is about to be overwritten and nothing
    // else could reap it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

VirtualDisplay::~VirtualDisplay() { stop(); }

void VirtualDisplay::stop() {
  // The guard matters beyond moved-from objects: kill with -1 would signal every process the user
  // may signal, and with 0 the whole process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the server is really gone, so that no zombie is left; a wait interrupted by a
  // signal is repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// If the display can't be opened or the image can't be read, the shot comes back as constructed,
// without pixels.
Screenshot capture(const std::string& display) {
  Screenshot shot;
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return shot;
  const Window root = DefaultRootWindow(connection);
  XWindowAttributes attributes{};
  XGetWindowAttributes(connection, root, &attributes);
  XImage* image = XGetImage(connection, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    // Each mask's lowest set bit gives its shift; the server runs at 8 bits a channel.
    auto channel = [](unsigned long pixel, unsigned long mask) {
      // With mask 0xff0000 the shift is 16, so pixel 0x336699 gives 0x33. A zero mask is handled
      // apart because __builtin_ctzl(0) is undefined.
      const int shift = mask == 0 ? 0 : __builtin_ctzl(mask);
      return static_cast<std::uint8_t>((pixel & mask) >> shift);
    };
    shot.width = image->width;
    shot.height = image->height;
    // Three bytes a pixel, rows from the top without padding: 1280x800 takes 3,072,000 bytes.
    // write_png relies on this layout for its stride.
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
    std::size_t at = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        // XGetPixel deals with the image's byte order and row padding, which the raw data would
        // expose.
        const unsigned long pixel = XGetPixel(image, x, y);
        shot.rgb[at++] = channel(pixel, image->red_mask);
        shot.rgb[at++] = channel(pixel, image->green_mask);
        shot.rgb[at++] = channel(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return shot;
}

bool write_png(const Screenshot& shot, const std::filesystem::path& file) {
  if (shot.width <= 0 || shot.height <= 0) return false;
  // Encoded in memory and written the checked way: a FIFO or a device at the path is refused at
  // once instead of blocking the program in the open.
  std::vector<std::uint8_t> encoded;
  // Appends rather than assigns, so the result is whole however many pieces the encoder delivers.
  const auto append = [](void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &encoded, shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3) ==
      0)
    return false;
  if (auto written = platform::fs::write_file(file, std::span<const std::uint8_t>(encoded)); !written) {
    std::fprintf(stderr, "%s\n", written.error().message().c_str());
    return false;
  }
  return true;
}

// The tolerance applies to each channel on its own and is inclusive: with 2, a value of 102
// matches 100 and 103 doesn't.
std::size_t count_pixels_near(const Screenshot& shot, Rgb colour, int tolerance, Region region) {
  const int x0 = std::max(region.x, 0);
  const int y0 = std::max(region.y, 0);
  // The region is clipped to the shot: x = -10 with width 30 covers columns 0 to 19. The sum is
  // taken in long so that a huge width doesn't overflow int, and a region wholly outside leaves
  // the loops empty.
  const int x1 = static_cast<int>(std::min<long>(static_cast<long>(region.x) + region.width, shot.width));
  const int y1 = static_cast<int>(std::min<long>(static_cast<long>(region.y) + region.height, shot.height));
  auto near = [tolerance](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= tolerance; };
  std::size_t count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Rgb pixel = shot.rgb_at(x, y);
      if (near(pixel.r, colour.r) && near(pixel.g, colour.g) && near(pixel.b, colour.b)) ++count;
    }
  }
  return count;
}

MapWatcher::MapWatcher(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return;
  XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
  // Waits until the server has handled the selection, so a window mapped after the constructor
  // returns can't be missed.
  XSync(connection, False);
  connection_ = connection;
}

MapWatcher::~MapWatcher() {
  if (connection_ != nullptr) XCloseDisplay(static_cast<Display*>(connection_));
}

// The count is a running total: a call with nothing new repeats the last number, and a window
// hidden and shown again counts twice.
int MapWatcher::maps_seen() {
  auto* connection = static_cast<Display*>(connection_);
  if (connection == nullptr) return 0;
  // The round trip brings in the events the server has already sent, so the loop can drain them
  // without blocking.
  XSync(connection, False);
  while (XPending(connection) > 0) {
    XEvent event;
    XNextEvent(connection, &event);
    if (event.type == MapNotify) ++maps_;
  }
  return maps_;
}

// Success means only that the fork worked. A program that can't be executed shows up later as exit
// status 127.
platform::base::Expected<ChildProcess, std::string> ChildProcess::spawn(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment) {
  ChildProcess child;
  child.out_ = temporary_file("child-stdout");
  child.err_ = temporary_file("child-stderr");

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> argument_texts{program.string()};
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers are taken once the vector is complete; adding a string afterwards could move the
  // texts and leave argv dangling. The environment below follows the same order.
  for (auto& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string key = text.substr(0, text.find('='));
    // Inherited entries that are overridden are dropped, not doubled: DISPLAY=:0 outside and :90
    // in the map leave only DISPLAY=:90.
    if (!environment.contains(key)) environment_texts.push_back(text);
  }
  for (const auto& [key, value] : environment) environment_texts.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environment_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // O_CLOEXEC closes these descriptors at exec, while the copies dup2 puts on stdout and stderr
  // stay open.
  const int out = ::open(child.out_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const int err = ::open(child.err_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0 || err < 0) return Unexpected(std::string("cannot open the output files"));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    ::close(err);
    return Unexpected(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    end_with_parent(parent);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
  child.pid_ = pid;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {
  // A moved-from string need not be empty, and the old object's destructor would then delete files
  // the new owner still reads.
  other.out_.clear();
  other.err_.clear();
}

ChildProcess::~ChildProcess() {
  // Once status_ is set the child has been reaped and its pid may be reused, so neither signal nor
  // wait is allowed.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  if (!out_.empty()) std::filesystem::remove(out_, ignored);
  if (!err_.empty()) std::filesystem::remove(err_, ignored);
}

bool ChildProcess::has_exited() {
  if (status_) return true;
  int status = 0;
  // A child can be reaped only once, so the result is kept for later calls. A status that can't be
  // decoded is stored as -1 and still counts as exited.
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = decode_status(status).value_or(-1);
  return status_.has_value();
}

// Even with zero seconds the child is checked once. An empty result means it is still running, and
// waiting again is fine.
std::optional<int> ChildProcess::wait_for(double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!has_exited() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  return status_;
}

void ChildProcess::send_signal(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Reads what has reached the file so far, so text still in a running child's buffers is absent.
std::string ChildProcess::standard_output() const { return read_file(out_); }
std::string ChildProcess::standard_error() const { return read_file(err_); }

}  // namespace platform::gui::testing
