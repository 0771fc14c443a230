#include "platform/base/program.hpp"

#include "platform/base/panic.hpp"
#include "platform/testing/isolated.hpp"
#include "platform/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::base {
namespace program_test {

// Each case runs as a whole program in a child of its own: the hook and the terminate handler are
// the process's.
TEST(BaseProgram, EveryWayAProgramEndsGivesItsStatusAndReportsAFailureOnce) {
  const struct {
    const char* name;
    std::function<int()> body;
    int status;
    std::string error;
  } cases[] = {
      {"the body's own status", [] { return 3; }, 3, ""},
      {"a panic", []() -> int { panic("Unable to find a GPU!"); }, 1, "prog: Unable to find a GPU!\n"},
      {"another exception", []() -> int { throw std::runtime_error("bad input"); }, 1, "prog: bad input\n"},
      {"an exception of no standard type", []() -> int { throw 42; }, 1,
       "prog: an exception of an unknown type\n"},
      {"a panic that leaves a thread",
       [] {
         std::thread([] { panic("from a worker"); }).join();
         return 0;
       },
       1, "prog: from a worker\n"},
      {"another exception that leaves a thread",
       [] {
         std::thread([] { throw std::runtime_error("worker failed"); }).join();
         return 0;
       },
       1, "prog: worker failed\n"},
      {"a worker's panic raised again on the main thread",
       []() -> int {
         std::exception_ptr caught;
         std::thread([&] {
           try {
             panic("in a system");
           } catch (...) {
             caught = std::current_exception();
           }
         }).join();
         std::rethrow_exception(caught);
       },
       1, "prog: in a system\n"},
      {"a panic the program survives is still reported",
       [] {
         try {
           panic("recovered");
         } catch (const Panic&) {
         }
         return 0;
       },
       0, "prog: recovered\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = platform::testing::run_isolated([&] {
      const int status = run_program("prog", c.body);
      std::fflush(nullptr);
      std::_Exit(status);
    });
    EXPECT_EQ(run.exit_code, c.status);
    EXPECT_EQ(run.stderr_text, c.error);
  }
}

// A terminate without an exception is a broken program, not a failure to report: it still aborts.
TEST(BaseProgram, TerminateWithoutAnExceptionStillAborts) {
  const auto run = platform::testing::run_isolated(
      [] { std::_Exit(run_program("prog", []() -> int { std::terminate(); })); });
  EXPECT_EQ(run.exit_code, 128 + SIGABRT);
  EXPECT_EQ(run.stderr_text.find("prog: "), std::string::npos) << run.stderr_text;
}

// Under a file-size limit a write past it fails with "File too large", which the program can report
// and clean up after, instead of the signal ending it with its files half written.
TEST(BaseProgram, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProgram) {
  const platform::testing::TempFolder folder("base-program");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder / "big.bin";
  const auto run = platform::testing::run_isolated([&] {
    std::signal(SIGXFSZ, SIG_DFL);  // as a shell starts a program
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(5);
    std::_Exit(run_program("prog", [&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const std::string bytes(64, 'x');
      ssize_t put = 0;
      while (fd >= 0 && (put = ::write(fd, bytes.data(), bytes.size())) > 0) {
      }
      std::fprintf(stderr, "%s: %s\n", path.c_str(), put < 0 ? std::strerror(errno) : "written");
      std::fflush(stderr);
      return 3;
    }));
  });
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.stderr_text, path + ": File too large\n");
}

}  // namespace program_test
}  // namespace platform::base
