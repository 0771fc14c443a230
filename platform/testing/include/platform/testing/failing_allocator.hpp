#pragma once

// A failing allocator for test programs, and the sweep that drives it: the
// n-th allocation of one operation fails, for every n until the operation
// completes, each point in a child process that goes on from point to point;
// a point that ends the program is checked for the allocator message and the
// sweep goes on after it in a new child.
//
// A test program that uses it defines its allocation functions once, at
// namespace scope in one of its files:
//
//   PLATFORM_TESTING_FAILING_ALLOCATOR()

#include "platform/testing/rerun.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::testing::failing_allocator {

// Whether the program runs under the address sanitizer, where each point
// costs several times as much: long sweeps may run every few points only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZED = true;
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZED = false;
#endif

// The allocation failure plan of this thread: 0 is unarmed; otherwise the
// allocation that brings it to 0 fails. A plain thread-local integer keeps
// every other allocation of the test program cheap.
inline thread_local long fail_countdown = 0;
// Set on the thread whose armed allocation failed; read by the sweeps to tell
// a completed operation from one that absorbed the failure.
inline thread_local bool failure_delivered = false;
// The same for any thread, for children that wait for a worker's failure.
inline std::atomic<bool> failure_delivered_anywhere{false};

// The plan for the threads that first allocate after `arm_new_threads`: the
// n-th allocation of the k-th such thread fails. It reaches the first steps
// of a pool's workers, which run no test code before them.
inline std::atomic<long> new_thread_plan{0};  // n; 0 is unarmed
inline std::atomic<int> new_thread_target{0};   // k
inline std::atomic<int> new_threads_seen{0};
inline constexpr int UNSEEN = -2;  // a thread that has not allocated while a plan was armed
inline constexpr int ARMING = -1;  // the thread that armed the plan
inline thread_local int thread_ordinal = UNSEEN;
inline thread_local long thread_allocations = 0;

inline void arm_new_threads(int k, long n) noexcept {
  thread_ordinal = ARMING;
  new_threads_seen.store(0);
  new_thread_target.store(k);
  new_thread_plan.store(n);
}
inline void disarm_new_threads() noexcept { new_thread_plan.store(0); }

[[nodiscard]] inline bool deliver() noexcept {
  failure_delivered = true;
  failure_delivered_anywhere.store(true, std::memory_order_relaxed);
  return true;
}

[[nodiscard]] inline bool fail_now() noexcept {
  if (fail_countdown != 0) return --fail_countdown == 0 && deliver();
  const long plan = new_thread_plan.load(std::memory_order_relaxed);
  if (plan == 0 || thread_ordinal == ARMING) return false;
  if (thread_ordinal == UNSEEN) thread_ordinal = new_threads_seen.fetch_add(1);
  return thread_ordinal == new_thread_target.load(std::memory_order_relaxed) && ++thread_allocations == plan &&
         deliver();
}

// The blocks given out and not yet given back, on every thread: a failed
// operation must give back what it took once its objects are gone.
inline std::atomic<long> live_blocks{0};

inline void* counted(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

inline void release(void* block) noexcept {
  if (block == nullptr) return;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// Blocks that a cache of the program keeps for reuse count as given back:
// such a cache fills over many runs, up to its budget, and whether it keeps
// blocks at all may depend on the build. The program names the function
// that counts them (the task pools' caches of task blocks, for one).
inline std::atomic<long (*)()> kept_blocks_counter{nullptr};

inline void count_kept_blocks_with(long (*counter)()) noexcept { kept_blocks_counter.store(counter); }

// The blocks given out, not given back and not kept by a counted cache.
inline long blocks_taken() {
  long (*const kept)() = kept_blocks_counter.load();
  const long cached = kept != nullptr ? kept() : 0;
  return live_blocks.load() - cached;
}

// The blocks still taken, less `before` (a count of `blocks_taken`). The
// pool's workers may give back their last blocks just after the work
// returned: the `awaited` count is waited for, within a bound of yields. A
// clean run waits briefly (`CLEAN_WAIT`): the first ones of a process make
// lasting caches and never reach 0.
inline constexpr int CLEAN_WAIT = 200;

inline long blocks_left_over(long before, std::optional<long> awaited, int bound = 200000) {
  long left = blocks_taken() - before;
  for (int spins = 0; awaited && left != *awaited && spins < bound; ++spins) {
    std::this_thread::yield();
    left = blocks_taken() - before;
  }
  return left;
}

// What a clean run leaves taken once the lasting caches exist: the run is
// repeated until two in a row leave the same count (some caches, the pool's
// workers' among them, are made on a later run than the first).
template <class Clean>
long settled(const Clean& clean) {
  long last = clean();
  for (int runs = 0; runs < 16; ++runs) {
    const long now = clean();
    if (now == last) return now;
    last = now;
  }
  return last;
}

inline void* allocate(std::size_t size) {
  if (fail_now()) throw std::bad_alloc();
  return counted(std::malloc(size == 0 ? 1 : size));
}

inline void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (fail_now()) throw std::bad_alloc();
  const auto alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  return counted(std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded));
}

// Arms the failure of the n-th allocation on this thread for one scope.
class FailAt {
 public:
  explicit FailAt(long n) noexcept {
    failure_delivered = false;
    fail_countdown = n;
  }
  ~FailAt() { fail_countdown = 0; }
  FailAt(const FailAt&) = delete;
  FailAt& operator=(const FailAt&) = delete;
};

// The outcome of one operation with its n-th allocation failing.
enum class Outcome { Completed, BadAlloc, AllocatorPanic };

inline Outcome run_failing(const std::function<void()>& operation, long n, std::vector<std::string>& faults) {
  try {
    const FailAt armed(n);
    operation();
  } catch (const std::bad_alloc&) {
    return Outcome::BadAlloc;
  } catch (const platform::base::Panic& panic) {
    if (panic.message() != "Aborting due to allocator error") faults.push_back("panic: " + panic.message());
    return Outcome::AllocatorPanic;
  }
  return Outcome::Completed;
}

void add_all(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// ---------------------------------------------------------------- the sweep

// One failure point: fails the n-th allocation of an operation, adds what is
// wrong afterwards to `faults`, and answers whether the operation completed
// without meeting the failure (the sweep's end).
using Point = std::function<bool(long n, std::vector<std::string>& faults)>;

// What a sweep found.
struct Sweep {
  long points = 0;  // failure points run, the completing one included
  long ended = 0;   // of them, those that ended the program with the message
  bool completed = false;
  std::vector<std::string> faults;
};

inline constexpr long POINT_LIMIT = 5000;
inline constexpr std::string_view ALLOCATOR_MESSAGE = "Aborting due to allocator error";

inline void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The child's side: runs the points from `first` on, one line before each
// ("point N"), one for each fault ("fault ..."), "completed" at the end.
// With `one_point`, the child runs one point and ends ("next" when the sweep
// goes on), for points that need a process of their own.
[[noreturn]] inline void run_points(const Point& point, long first, int out, bool one_point, long stride) {
  for (long n = first; n < POINT_LIMIT; n += stride) {
    write_all(out, fmt::format("point {}\n", n));
    std::vector<std::string> faults;
    bool done = false;
    try {
      done = point(n, faults);
    } catch (const std::exception& error) {
      faults.push_back(fmt::format("an exception escaped: {}", error.what()));
    }
    for (std::string fault : faults) {
      std::replace(fault.begin(), fault.end(), '\n', '|');
      write_all(out, fmt::format("fault {}\n", fault));
    }
    if (done) write_all(out, "completed\n");
    if (done || !faults.empty()) break;
    if (one_point) {
      write_all(out, "next\n");
      break;
    }
  }
  _exit(0);
}

// Runs `point` for n = 1, 2, ... until the operation completes, in child
// processes: a point that ends the program must end it by abort with the
// allocator message, and the sweep goes on from the next point. With
// `one_point`, every point runs in a child of its own. With a `stride`
// above 1, only every stride-th point runs (n = 1, 1 + stride, ...).
inline Sweep sweep(const Point& point, bool one_point = false, long stride = 1) {
  Sweep result;
  long first = 1;
  while (!result.completed && result.faults.empty() && first < POINT_LIMIT) {
    int ends[2];
    if (::pipe(ends) != 0) {
      result.faults.push_back("pipe failed");
      break;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      ::dup2(ends[1], STDERR_FILENO);
      ::close(ends[0]);
      run_points(point, first, ends[1], one_point, stride);
    }
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    long last = first - 1;
    std::size_t last_start = 0;
    bool next = false;
    for (std::size_t at = 0; at < output.size();) {
      std::size_t end = output.find('\n', at);
      if (end == std::string::npos) end = output.size();
      const std::string_view line(output.data() + at, end - at);
      if (line.starts_with("point ")) {
        last = std::stol(std::string(line.substr(6)));
        last_start = end;
      } else if (line.starts_with("fault ")) {
        result.faults.push_back(fmt::format("allocation {}: {}", last, line.substr(6)));
      } else if (line == "completed") {
        result.completed = true;
      } else if (line == "next") {
        next = true;
      }
      at = end + 1;
    }
    result.points = last;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT &&
        output.find(ALLOCATOR_MESSAGE, last_start) != std::string::npos) {
      ++result.ended;
      first = last + stride;
    } else if (next && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      first = last + stride;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      result.faults.push_back(fmt::format("allocation {}: the program ended with status {} without the message: {}",
                                          last, status, output.substr(last_start)));
    } else if (!result.completed && result.faults.empty()) {
      result.faults.push_back("the operation never completed");
    }
    if (!result.faults.empty()) result.faults.push_back("the point's output: " + output.substr(last_start, 8000));
  }
  return result;
}

// A sweep forks a child again after every point that ended the program. It
// runs in a fresh run of this program, which forks quickly, where a process
// that ran the program's other tests first copies its large heap's page
// tables at every fork. Answers true in the caller, which then has nothing
// more to do; false in the fresh run.
inline constexpr char FRESH_CHILD[] = "PLATFORM_TESTING_ALLOCATION_SWEEP_CHILD";

inline bool sweep_in_a_fresh_run() {
  if (std::getenv(FRESH_CHILD) != nullptr) return false;
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test.test_suite_name()) + "." + test.name();
  // The fresh run holds this one test: a shard of a sharded run must not
  // leave it out there.
  std::vector<std::pair<const char*, std::string>> shards;
  for (const char* variable : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}) {
    if (const char* value = std::getenv(variable)) {
      shards.emplace_back(variable, value);
      ::unsetenv(variable);
    }
  }
  const Rerun run = rerun_with(FRESH_CHILD, {"--gtest_filter=" + name}, true);
  for (const auto& [variable, value] : shards) ::setenv(variable, value.c_str(), 1);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
  for (std::size_t at = run.output.find("failure points"); at != std::string::npos;
       at = run.output.find("failure points", at + 1)) {
    const std::size_t start = run.output.rfind('\n', at) + 1;
    std::printf("%s\n", run.output.substr(start, run.output.find('\n', at) - start).c_str());
  }
  return true;
}

inline void expect_whole(const Sweep& result) {
  EXPECT_TRUE(result.faults.empty()) << fmt::format("{}", fmt::join(result.faults, "\n"));
  EXPECT_TRUE(result.completed) << "the operation never completed";
  ::testing::Test::RecordProperty("failure_points", static_cast<int>(result.points));
  ::testing::Test::RecordProperty("ended_with_message", static_cast<int>(result.ended));
  std::printf("%ld failure points, %ld ended the program with the message\n", result.points, result.ended);
}

}  // namespace platform::testing::failing_allocator

// The test program's allocation functions: the C heap, failing on demand.
#define PLATFORM_TESTING_FAILING_ALLOCATOR()                                                                   \
  void* operator new(std::size_t size) { return ::platform::testing::failing_allocator::allocate(size); }     \
  void* operator new[](std::size_t size) { return ::platform::testing::failing_allocator::allocate(size); }   \
  void* operator new(std::size_t size, std::align_val_t align) {                                              \
    return ::platform::testing::failing_allocator::allocate_aligned(size, align);                             \
  }                                                                                                           \
  void* operator new[](std::size_t size, std::align_val_t align) {                                            \
    return ::platform::testing::failing_allocator::allocate_aligned(size, align);                             \
  }                                                                                                           \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                                      \
    try {                                                                                                     \
      return ::platform::testing::failing_allocator::allocate(size);                                          \
    } catch (const std::bad_alloc&) {                                                                         \
      return nullptr;                                                                                         \
    }                                                                                                         \
  }                                                                                                           \
  void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {                                    \
    try {                                                                                                     \
      return ::platform::testing::failing_allocator::allocate(size);                                          \
    } catch (const std::bad_alloc&) {                                                                         \
      return nullptr;                                                                                         \
    }                                                                                                         \
  }                                                                                                           \
  void operator delete(void* block) noexcept { ::platform::testing::failing_allocator::release(block); }      \
  void operator delete[](void* block) noexcept { ::platform::testing::failing_allocator::release(block); }    \
  void operator delete(void* block, std::size_t) noexcept {                                                   \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete[](void* block, std::size_t) noexcept {                                                 \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete(void* block, std::align_val_t) noexcept {                                              \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete[](void* block, std::align_val_t) noexcept {                                            \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete(void* block, std::size_t, std::align_val_t) noexcept {                                 \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {                               \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete(void* block, const std::nothrow_t&) noexcept {                                         \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  void operator delete[](void* block, const std::nothrow_t&) noexcept {                                       \
    ::platform::testing::failing_allocator::release(block);                                                   \
  }                                                                                                           \
  static_assert(true, "a macro that ends with a semicolon")
