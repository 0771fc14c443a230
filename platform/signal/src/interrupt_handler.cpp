#include "platform/signal/interrupt_handler.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::signal {

namespace {

// The write end of the wake-up pipe; read by the signal handler, so it is a
// lock-free atomic (async-signal-safe).
std::atomic<int> WAKE_FD{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Serialises installations; `installed` stays true once one succeeded.
std::mutex& install_mutex() {
  static std::mutex mutex;
  return mutex;
}
bool installed = false;

// Runs in signal context: one write of one byte, nothing else. A full pipe
// drops the byte, which merges interrupts that arrive faster than the thread
// can take them.
extern "C" void on_interrupt(int) {
  const int saved_errno = errno;
  const int fd = WAKE_FD.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

bool has_handler(const struct sigaction& action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

InterruptHandlerError os_failure(int error) {
  return InterruptHandlerError(
      error == EINVAL ? InterruptHandlerError::Kind::NoSuchSignal : InterruptHandlerError::Kind::System, error);
}

void close_pipe(const int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

// Waits on the pipe's read end and runs the callback once per byte. Ends only
// if the pipe fails, which leaves the process without interrupt callbacks.
void wait_for_interrupts(int read_fd, const std::function<void()>& callback) {
  for (;;) {
    char byte;
    const ssize_t got = ::read(read_fd, &byte, 1);
    if (got == 1) {
      callback();
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

std::string InterruptHandlerError::to_string() const {
  switch (kind_) {
    case Kind::AlreadyInstalled:
      return "Ctrl-C error: Ctrl-C signal handler already registered";
    case Kind::NoSuchSignal:
      return "Ctrl-C error: Signal could not be found from the system";
    case Kind::System:
      break;
  }
  return "Ctrl-C error: Unexpected system error";
}

base::Expected<void, InterruptHandlerError> set_interrupt_handler(std::function<void()> callback) {
  using Error = InterruptHandlerError;
  std::lock_guard lock(install_mutex());
  if (installed) return base::Unexpected(Error(Error::Kind::AlreadyInstalled));

  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) != 0) return base::Unexpected(os_failure(errno));
  if (has_handler(current)) return base::Unexpected(Error(Error::Kind::AlreadyInstalled));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Unexpected(os_failure(errno));
  // The handler must never block on a full pipe.
  const int flags = ::fcntl(fds[1], F_GETFL);
  if (flags < 0 || ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    close_pipe(fds);
    return base::Unexpected(os_failure(error));
  }

  std::thread waiter;
  try {
    waiter = std::thread([read_fd = fds[0], callback = std::move(callback)] {
      wait_for_interrupts(read_fd, callback);
    });
  } catch (const std::system_error& error) {
    close_pipe(fds);
    return base::Unexpected(Error(Error::Kind::System, error.code().value()));
  } catch (const std::bad_alloc&) {
    close_pipe(fds);
    return base::Unexpected(Error(Error::Kind::System, ENOMEM));
  }

  WAKE_FD.store(fds[1], std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_handler = &on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0) {
    const int error = errno;
    WAKE_FD.store(-1, std::memory_order_relaxed);
    // Closing the write end ends the waiting thread.
    ::close(fds[1]);
    waiter.join();
    ::close(fds[0]);
    return base::Unexpected(os_failure(error));
  }
  waiter.detach();
  installed = true;
  return {};
}

}  // namespace platform::signal
