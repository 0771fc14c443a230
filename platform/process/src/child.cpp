#include "platform/process/child.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "environment_block.hpp"

extern "C" {
extern char** environ;  // NOLINT: the process environment as POSIX names it
}

namespace platform::process {
namespace {

using platform::base::Unexpected;

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool valid_variable(const std::pair<std::string, std::string>& variable) {
  const auto& [name, value] = variable;
  return !name.empty() && name.find('=') == std::string::npos && !holds_nul(name) && !holds_nul(value);
}

// Spawn attributes that give the child an empty signal mask and every signal its default action.
class SpawnAttributes {
 public:
  SpawnAttributes() { error_ = posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() {
    if (error_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int configure() {
    if (error_ != 0) return error_;
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    // These two always have their default action and cannot be given another.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (const int error = posix_spawnattr_setsigmask(&attributes_, &empty); error != 0) return error;
    if (const int error = posix_spawnattr_setsigdefault(&attributes_, &all); error != 0) return error;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  [[nodiscard]] const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_ = 0;
};

}  // namespace

Child::Child(pid_t pid) : pid_(pid) {}

Child::Child(Child&& other) noexcept : pid_(other.pid_), exited_(std::move(other.exited_)) {
  other.pid_ = -1;
  other.exited_.reset();
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process this handle held, if any, is left running and unreaped.
    pid_ = other.pid_;
    exited_ = std::move(other.exited_);
    other.pid_ = -1;
    other.exited_.reset();
  }
  return *this;
}

Child::~Child() = default;

int Child::pid() const { return static_cast<int>(pid_); }

platform::base::Expected<Child, std::error_code> Child::spawn(
    const std::filesystem::path& program,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  const std::string& path = program.native();
  if (holds_nul(path)) return Unexpected(std::error_code(EINVAL, std::system_category()));
  for (const auto& variable : environment) {
    if (!valid_variable(variable)) return Unexpected(std::error_code(EINVAL, std::system_category()));
  }

  // The block is built here rather than by changing this process's environment, which other
  // threads may be reading.
  const std::vector<std::string> block = detail::merge_environment(environ, environment);
  std::vector<char*> envp;
  envp.reserve(block.size() + 1);
  for (const auto& entry : block) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  std::string argv0 = path;
  char* argv[] = {argv0.data(), nullptr};

  SpawnAttributes attributes;
  if (const int error = attributes.configure(); error != 0) {
    return Unexpected(std::error_code(error, std::system_category()));
  }
  // posix_spawn hands back the exec's own failure (missing file, no permission, not an executable
  // format) instead of a child that exits at once; the call does not search PATH.
  pid_t pid = -1;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, attributes.get(), argv, envp.data());
  if (error != 0) return Unexpected(std::error_code(error, std::system_category()));
  return Child(pid);
}

platform::base::Expected<std::optional<ExitStatus>, std::error_code> Child::try_wait() {
  if (exited_) return std::optional<ExitStatus>(*exited_);
  // A moved-from handle must never wait for "any child" with a non-positive id.
  if (pid_ <= 0) return Unexpected(std::error_code(ECHILD, std::system_category()));
  int wait_status = 0;
  pid_t result = 0;
  do {
    result = waitpid(pid_, &wait_status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return Unexpected(std::error_code(errno, std::system_category()));
  if (result == 0) return std::optional<ExitStatus>();
  exited_ = exit_status_from_wait(wait_status);
  return std::optional<ExitStatus>(*exited_);
}

}  // namespace platform::process
