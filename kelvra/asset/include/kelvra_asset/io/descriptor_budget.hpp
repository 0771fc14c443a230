#pragma once

// The file descriptors that the file readers may hold at once. Every open of an asset, a meta
// file or a folder listing first takes its turn from one process-wide budget, and gives it back
// once its descriptor is closed: so any number of loads can be asked for at once, and each is
// read in its turn instead of failing with the system's descriptor limit.
//
// The bound is taken from the process's soft limit of open files (RLIMIT_NOFILE), less a share
// left to the rest of the program (its sockets, windows, libraries and logs): a quarter of the
// limit, and at least half of it up to 64 descriptors; no more than 4,096 descriptors are used.
// Nothing is read before the first open. The limit is read at the first open, whenever an open
// has to wait for a turn, whenever the system refuses an open for want of descriptors, and at each
// of the budget's delays (below); so the bound follows the limit down and up while the program
// runs, and an open that finds a turn free makes no system call for it.
//
// Holders. A load that holds its own file open (a file too large to be read whole at its open)
// and then opens others (its meta file, the files `LoadContext::read_asset_bytes` reads) must not
// wait behind loads that hold nothing: were every turn held by such loads, each waiting for its
// second open behind the first opens of the others, none would ever end. So the turns taken
// while polling for one load are counted for that load (its `DescriptorHolder`, whose scope the
// server sets around each poll of the load's task), and an open asked for by a holder of one or
// more turns is a nested open:
// - nested opens have a queue of their own, served before the first opens' queue;
// - a first open takes a turn only while more than a reserve is free (an eighth of the bound, at
//   least one, when the bound is two or more); a nested open may take every turn.
// Then the turns held by loads that wait for a nested open are first-open turns, at most the
// bound less the reserve, so some turn is always free for them or held by an open that is not
// waiting and will end: the nested opens (each reads its file whole and closes it) go on. A load
// told to start again (below) is started again by the server's load task, which drops what it
// holds and goes back to the open of its file (`DescriptorHolder::must_start_again`).
//
// Nothing is left waiting with nothing to wake it, and no turn is handed out past the bound. Every
// way a turn ends (given back, given back at the system's limit, handed to an open dropped before
// it took it) hands free turns on to the waiters. Should nothing be handed out while every turn
// held is held by loads that wait themselves (or outside any load), the budget looks again after a
// short delay: when no turn was given back meanwhile, the loads are stuck on each other. Then the
// youngest of the loads that hold turns and wait is told to give back its turns and start again
// (its waiting opens answer `DescriptorRefusal::StartAgain`, and so do its later opens until it
// does); it keeps its age, so the oldest load is never the one to go. A load that holds every turn
// of the bound itself and waits for more needs more than the limit leaves: its waiting opens fail
// (`DescriptorRefusal::OverTheLimit`).
//
// The system's limit. Should an open still meet it (the rest of the program holds more than its
// share: its own descriptors, which the budget cannot see), it gives its turn back, the limit is
// read again, and the bound is capped at the turns held then (one more when a descriptor of the
// budget was closed since the turn was taken: the system may have room now). The open waits for
// its turn again, at the front of its queue, when a descriptor of the budget was closed since or
// other turns of the budget are held (a load's, or a reader's outside any load), which may close;
// else the limit leaves it nothing but what its own load holds, and it fails, naming its path and
// the limit. A close of the budget's own frees a turn under the cap; a close elsewhere in the
// program cannot be heard, so the budget also tries on its own after a short delay, growing while
// the system keeps refusing (1 ms, doubled up to 64 ms): the limit is read again, and the cap lets
// one more open through (the first waiter's, nested first). The first open that succeeds lifts
// the cap. Should the system refuse
// every open for a whole minute, the open that meets it then fails as well.
//
// The delays run on a thread of the process's budget, made when the first delay is asked for.

#include "kelvra_tasks/future.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kelvra_asset::io::file {

namespace descriptor_detail {
struct Waiter;
struct Holder;
class Budget;
}  // namespace descriptor_detail

class DescriptorTurn;
class DescriptorBudget;

// How a turn was handed over: the budget's count of closes then.
struct DescriptorTaken {
  std::uint64_t closes = 0;
};

// Why a turn was answered without a permit.
enum class DescriptorRefusal : std::uint8_t {
  None,
  // The load was stuck with others on the turns they hold: it gives back its own and starts again.
  StartAgain,
  // The load alone holds every turn the limit leaves and asks for more.
  OverTheLimit,
};

// The turns taken for one caller (one load), so that the opens it asks for while it holds one are
// served as nested opens. Made empty; its count is made at the first turn taken in its scope.
class DescriptorHolder {
 public:
  DescriptorHolder() noexcept = default;

  // While it lives, the turns the calling thread asks for are counted for `holder`; the scope it
  // replaced comes back when it ends.
  class Scope {
   public:
    explicit Scope(DescriptorHolder& holder) noexcept;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    DescriptorHolder* previous_;
  };

  // The holder of the calling thread's scope (sharing its count), empty outside any scope.
  [[nodiscard]] static DescriptorHolder current();
  // Whether it has a count (made, or shared with the holder of a scope).
  [[nodiscard]] bool has_count() const noexcept { return count_ != nullptr; }
  // Whether the budget told the load of the calling thread's scope to give back its turns and start
  // again. Costs one load of a flag.
  [[nodiscard]] static bool must_start_again() noexcept;
  // The load of the calling thread's scope starts again, having given back (or dropped what holds)
  // its turns: its later turns are counted anew, the turns still held by what it dropped apart.
  // It keeps its age.
  static void start_again();

 private:
  friend class DescriptorTurn;
  // The count of the calling thread's scope, made when first asked for; none outside any scope.
  [[nodiscard]] static std::shared_ptr<descriptor_detail::Holder> current_count();
  std::shared_ptr<descriptor_detail::Holder> count_;
};

// Polls `F` in the scope of a holder, so that every turn taken under it counts for that holder.
template <kelvra_tasks::Future F>
class DescriptorHeld {
 public:
  using Output = typename F::Output;
  DescriptorHeld(DescriptorHolder holder, F inner) noexcept(std::is_nothrow_move_constructible_v<F>)
      : holder_(std::move(holder)), inner_(std::move(inner)) {}

  kelvra_tasks::Poll<Output> poll(kelvra_tasks::Context& cx) {
    const DescriptorHolder::Scope scope(holder_);
    return inner_.poll(cx);
  }

 private:
  DescriptorHolder holder_;
  F inner_;
};

template <kelvra_tasks::Future F>
[[nodiscard]] DescriptorHeld<F> held_by(DescriptorHolder holder, F inner) {
  return DescriptorHeld<F>(std::move(holder), std::move(inner));
}

// One turn of the budget, held while its descriptor is open; given back when dropped. A turn
// answered without one tells why (`refusal`).
class DescriptorPermit {
 public:
  DescriptorPermit() noexcept = default;
  DescriptorPermit(DescriptorPermit&& other) noexcept;
  DescriptorPermit& operator=(DescriptorPermit&& other) noexcept;
  DescriptorPermit(const DescriptorPermit&) = delete;
  DescriptorPermit& operator=(const DescriptorPermit&) = delete;
  ~DescriptorPermit() { reset(); }

  [[nodiscard]] bool held() const noexcept { return budget_ != nullptr; }
  [[nodiscard]] DescriptorRefusal refusal() const noexcept { return refusal_; }
  // Gives the turn back.
  void reset() noexcept;
  // Gives the turn back after the system refused an open for want of descriptors (see the top of
  // this file). The answer is the wait for another try, at the front of its queue; none when the
  // limit leaves nothing but what the caller's own load holds, or once the system has refused every
  // open for a minute, so that the open fails.
  [[nodiscard]] std::optional<DescriptorTurn> give_back_at_the_limit();

 private:
  friend class DescriptorTurn;
  DescriptorPermit(DescriptorBudget& budget, std::shared_ptr<descriptor_detail::Holder> holder,
                   DescriptorTaken taken) noexcept;
  explicit DescriptorPermit(DescriptorRefusal refusal) noexcept : refusal_(refusal) {}
  DescriptorBudget* budget_ = nullptr;
  std::shared_ptr<descriptor_detail::Holder> holder_;
  DescriptorTaken taken_;
  DescriptorRefusal refusal_ = DescriptorRefusal::None;
};

// The wait for a turn: ready with a permit once one is free for it, turns being handed out in the
// order they were asked for, nested opens first; or ready with a refusal (see the top of this
// file). It is a nested open when the holder of the scope it is first polled in holds a turn then.
// Dropped while it waits, it leaves the queue (and a turn it was handed but did not take goes on to
// the next one).
class DescriptorTurn {
 public:
  using Output = DescriptorPermit;
  // A turn of the process's budget.
  DescriptorTurn() noexcept;
  explicit DescriptorTurn(DescriptorBudget& budget) noexcept;
  DescriptorTurn(DescriptorTurn&& other) noexcept;
  DescriptorTurn& operator=(DescriptorTurn&& other) noexcept;
  DescriptorTurn(const DescriptorTurn&) = delete;
  DescriptorTurn& operator=(const DescriptorTurn&) = delete;
  ~DescriptorTurn();

  kelvra_tasks::Poll<DescriptorPermit> poll(kelvra_tasks::Context& cx);

 private:
  friend class DescriptorPermit;
  void leave() noexcept;
  DescriptorBudget* budget_;
  bool polled_ = false;
  std::shared_ptr<descriptor_detail::Holder> holder_;
  // Set once the turn waits in a queue (or waits again after the system's limit).
  std::unique_ptr<descriptor_detail::Waiter> waiter_;
};

// The budget as it stands: the bound the limit gives (0 before the limit was first read), the
// bound in force (the limit's, or less while capped after the system's limit was met), the turns
// first opens may hold, the turns held now, the most held at once since `reset_peak`, the opens
// waiting for a turn, and how many loads were told to start again.
struct DescriptorUsage {
  std::size_t limit_bound = 0;
  std::size_t bound = 0;
  std::size_t first_open_bound = 0;
  std::size_t held = 0;
  std::size_t peak = 0;
  std::size_t waiting = 0;
  std::size_t started_again = 0;
};

// What the budget's delays run on: a clock, and one call of `DescriptorBudget::tick` after a
// delay. The process's budget has a thread for it; a test may step its own.
class DescriptorTimer {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~DescriptorTimer() = default;
  [[nodiscard]] virtual Clock::time_point now() = 0;
  // Calls `budget.tick()` once, `delay` from now. Asked at most once before each tick.
  virtual void arm(DescriptorBudget& budget, Clock::duration delay) = 0;
};

// A budget of turns. The process has one, which the file readers use; others serve tests.
class DescriptorBudget {
 public:
  // Answers the bound the limit allows now; called as described at the top of this file.
  using BoundReader = std::size_t (*)();
  // `timer` outlives the budget, and calls it no more once it is gone.
  DescriptorBudget(BoundReader read_bound, DescriptorTimer& timer);
  DescriptorBudget(const DescriptorBudget&) = delete;
  DescriptorBudget& operator=(const DescriptorBudget&) = delete;
  ~DescriptorBudget();

  // The process's budget, made at its first use, with the bound from the soft limit of open files.
  [[nodiscard]] static DescriptorBudget& process();

  [[nodiscard]] DescriptorUsage usage();
  void reset_peak();
  // Reads the bound again, and hands out the turns it frees.
  void refresh();
  // An open made with a turn of this budget got its descriptor: a cap set when the system's limit
  // was met is lifted. Costs one atomic load when there is none.
  void open_succeeded() noexcept;
  // The delay asked of the timer has passed: see the top of this file.
  void tick();

 private:
  friend class DescriptorTurn;
  friend class DescriptorPermit;
  std::unique_ptr<descriptor_detail::Budget> budget_;
};

// The process's budget as it stands.
[[nodiscard]] DescriptorUsage descriptor_usage();
void reset_descriptor_peak();
// Reads the soft limit of open files again and sets the bound from it.
void refresh_descriptor_bound();

}  // namespace kelvra_asset::io::file
