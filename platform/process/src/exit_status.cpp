#include "platform/process/exit_status.hpp"

#include <sys/wait.h>

#include <csignal>
#include <string_view>

namespace platform::process {
namespace {

struct SignalEntry {
  int number;
  std::string_view name;
};

// Looked up by the platform's own numbers, so the names are right wherever the values differ.
// Aliases (SIGIOT, SIGPOLL, SIGCLD) come after their main names and are never chosen first.
constexpr SignalEntry SIGNAL_NAMES[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
#ifdef SIGIO
    {SIGIO, "SIGIO"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGINFO
    {SIGINFO, "SIGINFO"},
#endif
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
    {SIGSYS, "SIGSYS"},
};

}  // namespace

std::optional<std::string> signal_name(int signal) {
  for (const auto& entry : SIGNAL_NAMES) {
    if (entry.number == signal) return std::string(entry.name);
  }
  return std::nullopt;
}

ExitStatus exit_status_from_wait(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) {
    status.code = WEXITSTATUS(wait_status);
    status.description = "exit status: " + std::to_string(*status.code);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
    status.description = "signal: " + std::to_string(*status.signal);
    if (const auto name = signal_name(*status.signal)) status.description += " (" + *name + ")";
#ifdef WCOREDUMP
    if (WCOREDUMP(wait_status)) status.description += " (core dumped)";
#endif
  } else {
    // Not an ending (stopped or continued); callers only pass endings, but say what it was.
    status.description = "wait status: " + std::to_string(wait_status);
  }
  return status;
}

}  // namespace platform::process
