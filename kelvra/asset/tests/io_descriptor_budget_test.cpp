// The descriptor cache under a deterministic scheduler of this test's own: a few callers, each with a
// script of opens, reads and closes of streams, run step by step in every order the scheduler can
// choose. Each call is the cache's own code: a lease as it starts, or its wait for room, then its job
// (one step, as a call on the blocking pool runs to its end without waiting), which opens through
// the lease and gives the lease back; a refused open waits for the cache's retry. The system is modelled too: it has room
// for so many descriptors, shared by the cache's and the program's own (which the cache cannot see),
// and refuses an open past it. The cache's delays run on a timer the scheduler fires as one more
// step. Callers are loads that hold a chain of streams, loads that read two at once, readers kept
// alive (as by an asset) while others load, files read whole, and the program taking descriptors of
// its own and giving them back; a caller may be dropped while it waits or before it took a lease
// handed to it; the limit may be lowered and raised from outside. In no order may a caller wait with
// nothing left to wake it, the cache hold more descriptors than its bound (past a lowered one only
// those its running calls held then), a descriptor be closed twice or left open, or any caller fail.

#include <kelvra_asset/io/descriptor_cache.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvra_asset::io::file {
namespace descriptor_budget_test {

std::size_t model_bound = 1;
std::size_t read_model_bound() { return model_bound; }

// The modelled system: the descriptors open, the program's own, and its room.
struct System {
  std::set<int> open;
  std::size_t own = 0;
  std::size_t room = 0;
  int next = 100;
  std::string fault;
};
System* model_system = nullptr;

void model_close(int fd) {
  if (model_system->open.erase(fd) == 0 && model_system->fault.empty())
    model_system->fault = "descriptor " + std::to_string(fd) + " closed while not open";
}

int model_open() {
  System& system = *model_system;
  if (system.open.size() + system.own >= system.room) {
    errno = EMFILE;
    return -1;
  }
  system.open.insert(system.next);
  return system.next++;
}

// A waker that raises its flag.
void* flag_clone(void* data) noexcept { return data; }
void flag_wake(void* data) noexcept { *static_cast<bool*>(data) = true; }
void flag_drop(void*) noexcept {}
constexpr kelvra_tasks::WakerVTable FLAG_WAKER{&flag_clone, &flag_wake, &flag_wake, &flag_drop};

// The cache's delays, fired by the scheduler.
class SteppedTimer final : public DescriptorTimer {
 public:
  Clock::time_point now() override { return now_; }
  void arm(DescriptorCache&, Clock::duration delay) override {
    armed_ = true;
    delay_ = delay;
  }
  [[nodiscard]] bool armed() const { return armed_; }
  void fire(DescriptorCache& cache) {
    armed_ = false;
    now_ += delay_;
    cache.tick();
  }

 private:
  Clock::time_point now_{};
  bool armed_ = false;
  Clock::duration delay_{};
};

enum class Op : std::uint8_t {
  // Opens a stream (its descriptor kept idle in the cache).
  Open,
  // Opens two streams at once.
  OpenTwo,
  // Reads the stream of that number: its idle descriptor, or its file opened again.
  Read0,
  Read1,
  Read2,
  // Reads streams 0 and 1 at once.
  ReadBoth,
  // Drops every stream it holds.
  CloseAll,
  // Opens a file, reads it whole and closes it in one call.
  Whole,
  // The program opens a descriptor of its own, or closes one.
  Own,
  Free,
  // The limit is lowered by one descriptor from outside, or raised by one, and the cache follows it
  // (as at each frame).
  Lower,
  Raise,
};

struct Script {
  const char* name;
  std::vector<Op> ops;
};

// A load that holds a chain of three streams and reads each while it holds the others.
const Script CHAIN{"chain", {Op::Open, Op::Open, Op::Open, Op::Read0, Op::Read2, Op::Read1, Op::CloseAll}};
// A load that holds its own stream, opens two more at once, and reads two at once.
const Script PAIR{"pair", {Op::Open, Op::OpenTwo, Op::ReadBoth, Op::CloseAll}};
// A reader kept alive, as by an asset or outside any load, while others load, and read once more.
const Script KEPT{"kept", {Op::Open, Op::Read0, Op::CloseAll}};
// A file read whole at its open.
const Script WHOLE{"whole", {Op::Whole}};
// The program's own descriptors, taken and given back.
const Script PROGRAM{"program", {Op::Own, Op::Free}};
// The limit lowered while the others run, and raised again.
const Script LIMIT{"limit", {Op::Lower, Op::Raise}};

// One call under way: its wait for room, then its job with the lease; or its wait for another try.
struct Call {
  // The stream it reads (an index into its caller's streams), or none: it opens one (or a whole file).
  std::optional<std::size_t> stream;
  bool whole = false;
  std::optional<DescriptorRoom> room;
  std::optional<DescriptorLease> lease;
  std::optional<DescriptorRetry> retry;
  unsigned attempt = 0;
  bool woken = false;
  [[nodiscard]] bool waiting() const { return (room || retry) && !woken; }
};

struct Caller {
  const Script* script = nullptr;
  std::size_t pc = 0;
  std::vector<std::unique_ptr<CachedFile>> streams;
  // The calls of the op under way (two for OpenTwo and ReadBoth); each lives at one address.
  std::vector<std::unique_ptr<Call>> calls;
  bool done = false;
  bool failed = false;
};

enum class Kind : std::uint8_t { Step, Job, Drop, Tick };

struct Action {
  std::size_t caller;
  Kind kind;
  std::size_t call = 0;
};

// One run of the callers, taking the choices of `path` and then the first of each; every choice's
// count of alternatives is appended to `choices`. An empty answer when the run ended with every
// caller done, nothing open and no caller failed; else what went wrong, with the trace.
class Schedule {
 public:
  static constexpr std::size_t MOST_STEPS = 300;
  static constexpr int EARLY_TICKS = 1;

  Schedule(DescriptorCache& cache, SteppedTimer& timer, System& system, const std::vector<const Script*>& scripts,
           bool drops)
      : cache_(cache), timer_(timer), system_(system), drops_(drops) {
    for (const Script* script : scripts) callers_.emplace_back().script = script;
  }

  std::string go(const std::vector<std::size_t>& path, std::vector<std::size_t>& choices) {
    bool last_was_tick = false;
    for (;;) {
      bool unfinished = false;
      for (const Caller& c : callers_) unfinished = unfinished || !c.done;
      if (!unfinished) break;
      std::vector<Action> actions = enabled();
      bool progress = false;
      for (const Action& a : actions) progress = progress || (a.kind != Kind::Drop && a.kind != Kind::Tick);
      // The timer is fired wherever nothing else can go on, and in a few other places of each
      // order (not right after itself).
      if (timer_.armed() && (!progress || (!last_was_tick && early_ticks_ < EARLY_TICKS))) {
        actions.push_back({0, Kind::Tick});
      }
      if (!progress && !timer_.armed()) return "a caller waits with nothing left to wake it after: " + trace_;
      if (steps_ == MOST_STEPS) return "no end after: " + trace_;
      const std::size_t at = choices.size();
      const std::size_t pick = at < path.size() ? path[at] : 0;
      choices.push_back(actions.size());
      const Action a = actions[pick];
      last_was_tick = a.kind == Kind::Tick;
      if (last_was_tick && progress) ++early_ticks_;
      describe(a);
      act(a);
      ++steps_;
      if (!system_.fault.empty()) return system_.fault + ", after: " + trace_;
      if (!fault_.empty()) return fault_ + ", after: " + trace_;
      const DescriptorUsage usage = cache_.usage();
      // Past a lowered bound only while the calls that held room then run, none idle, none added;
      // or while the cache, which had nothing a moved limit changes then, was told none yet.
      if (usage.held > std::max(model_bound, usage.bound) && (usage.idle > 0 || usage.held > held_)) {
        return "held " + std::to_string(usage.held) + " (" + std::to_string(usage.idle) + " idle) past the bound after: " +
               trace_;
      }
      held_ = usage.held;
      if (system_.open.size() > usage.held) {
        return std::to_string(system_.open.size()) + " open, the cache counting " + std::to_string(usage.held) +
               ", after: " + trace_;
      }
    }
    for (const Caller& c : callers_) {
      if (c.failed) return std::string(c.script->name) + " failed after: " + trace_;
    }
    const DescriptorUsage usage = cache_.usage();
    if (usage.held != 0 || usage.waiting != 0 || !system_.open.empty()) {
      return "held " + std::to_string(usage.held) + ", waiting " + std::to_string(usage.waiting) + ", open " +
             std::to_string(system_.open.size()) + " at the end of: " + trace_;
    }
    return {};
  }

  [[nodiscard]] int reopened() const { return reopened_; }

 private:
  [[nodiscard]] std::vector<Action> enabled() const {
    std::vector<Action> actions;
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      const Caller& c = callers_[i];
      if (c.done) continue;
      if (c.calls.empty()) {
        actions.push_back({i, Kind::Step});
      } else {
        for (std::size_t k = 0; k < c.calls.size(); ++k) {
          const Call& call = *c.calls[k];
          if (call.lease) {
            actions.push_back({i, Kind::Job, k});
          } else if (!call.waiting() && (call.room || call.retry)) {
            actions.push_back({i, Kind::Step, k});
          }
        }
      }
      // A task may be dropped while its calls wait, or once handed a lease it did not use.
      if (drops_ && !c.calls.empty()) actions.push_back({i, Kind::Drop});
    }
    return actions;
  }

  void describe(const Action& a) {
    static constexpr const char* NAMES[] = {"step", "job", "drop", "tick"};
    if (a.kind == Kind::Tick) {
      trace_ += "tick; ";
      return;
    }
    trace_ += std::string(callers_[a.caller].script->name) + "#" + std::to_string(a.caller) + " " +
              NAMES[static_cast<int>(a.kind)] + (a.call > 0 ? " (second)" : "") + "; ";
  }

  // Whether a call waits in the cache's queue for room (not handed any yet).
  [[nodiscard]] bool waits_for_room() const {
    for (const Caller& c : callers_) {
      for (const auto& call : c.calls) {
        if (call->room && !call->woken) return true;
      }
    }
    return false;
  }

  // Polls a call's wait.
  void poll(Caller& c, Call& call) {
    call.woken = false;
    const kelvra_tasks::Waker waker(&FLAG_WAKER, &call.woken);
    kelvra_tasks::Context cx(waker);
    if (call.retry) {
      auto again = call.retry->poll(cx);
      if (again.is_pending()) return;
      call.retry.reset();
      if (!again.value()) {
        trace_ += "(fails) ";
        c.failed = true;
        end(c);
        return;
      }
      CachedFile* file = call.stream ? c.streams[*call.stream].get() : nullptr;
      call.room.emplace(cache_, file);
    }
    auto room = call.room->poll(cx);
    if (room.is_pending()) return;
    call.room.reset();
    call.lease.emplace(room.take());
  }

  // The call's job, as it runs on the blocking pool: the stream's own descriptor, or an open
  // through the lease; then the descriptor kept idle for the stream, or closed.
  void job(Caller& c, Call& call) {
    DescriptorLease& lease = *call.lease;
    if (lease.descriptor() < 0) {
      const int fd = lease.open(&model_open);
      if (fd < 0) {
        if (!lease.at_the_limit()) fault_ = "an open failed for another reason than the limit";
        trace_ += "(refused) ";
        lease.close();
        call.lease.reset();
        call.retry.emplace(cache_, call.attempt++);
        poll(c, call);
        return;
      }
      if (call.stream) ++reopened_;
      lease.adopt(fd);
    }
    if (call.whole) {
      lease.close();
    } else if (call.stream) {
      lease.keep_in(*c.streams[*call.stream]);
    } else {
      c.streams.push_back(std::make_unique<CachedFile>(cache_));
      lease.keep_in(*c.streams.back());
    }
    call.lease.reset();
  }

  // The task ends, dropping all it holds.
  void end(Caller& c) {
    c.calls.clear();
    c.streams.clear();
    c.done = true;
  }

  void next_op(Caller& c) {
    c.calls.clear();
    ++c.pc;
    if (c.pc == c.script->ops.size()) end(c);
  }

  void start(Caller& c, std::optional<std::size_t> stream, bool whole = false) {
    auto& call = *c.calls.emplace_back(std::make_unique<Call>());
    call.stream = stream;
    call.whole = whole;
    // As the call starts on the blocking pool: a lease at once, or the wait for one.
    CachedFile* file = stream ? c.streams[*stream].get() : nullptr;
    DescriptorLease lease = cache_.try_lease(file);
    if (lease.held()) {
      call.lease.emplace(std::move(lease));
    } else {
      call.room.emplace(cache_, file);
    }
  }

  void act(const Action& a) {
    if (a.kind == Kind::Tick) {
      timer_.fire(cache_);
      return;
    }
    Caller& c = callers_[a.caller];
    if (a.kind == Kind::Drop) {
      end(c);
      return;
    }
    if (a.kind == Kind::Job) {
      job(c, *c.calls[a.call]);
      const bool all = std::all_of(c.calls.begin(), c.calls.end(),
                                   [](const auto& x) { return !x->room && !x->lease && !x->retry; });
      if (all && !c.done) next_op(c);
      return;
    }
    if (!c.calls.empty()) {
      poll(c, *c.calls[a.call]);
      return;
    }
    switch (c.script->ops[c.pc]) {
      case Op::Open:
        start(c, std::nullopt);
        break;
      case Op::OpenTwo:
        start(c, std::nullopt);
        start(c, std::nullopt);
        break;
      case Op::Read0:
      case Op::Read1:
      case Op::Read2:
        start(c, static_cast<std::size_t>(c.script->ops[c.pc]) - static_cast<std::size_t>(Op::Read0));
        break;
      case Op::ReadBoth:
        start(c, 0);
        start(c, 1);
        break;
      case Op::Whole:
        start(c, std::nullopt, true);
        break;
      case Op::CloseAll:
        c.streams.clear();
        next_op(c);
        return;
      case Op::Own:
        ++system_.own;
        next_op(c);
        return;
      case Op::Free:
        --system_.own;
        next_op(c);
        return;
      case Op::Lower:
      case Op::Raise: {
        model_bound = c.script->ops[c.pc] == Op::Lower ? model_bound - 1 : model_bound + 1;
        // Followed at once where it changes something now: idle descriptors, or calls waiting.
        const bool changes = cache_.usage().idle > 0 || waits_for_room();
        cache_.follow_limit();
        if (changes && cache_.usage().bound != model_bound) fault_ = "the moved limit was not followed";
        next_op(c);
        return;
      }
    }
    for (const auto& call : c.calls) {
      if (call->room) poll(c, *call);
      if (c.done) return;
    }
  }

  DescriptorCache& cache_;
  SteppedTimer& timer_;
  System& system_;
  bool drops_;
  std::size_t steps_ = 0;
  int early_ticks_ = 0;
  int reopened_ = 0;
  std::size_t held_ = 0;
  std::vector<Caller> callers_;
  std::string trace_;
  std::string fault_;
};

// Every order of each case: loads holding chains of streams and reading two at once, readers kept
// alive while others load, files read whole, the program's own descriptors filling the system's
// room and given back, drops while waiting and before a handed lease is used. Streams whose idle
// descriptor was closed for another's room open their file again. The limit lowered while they run
// closes idle descriptors down to the new bound at once, and one kept idle past it after is closed
// too; raised, it hands its room on.
TEST(DescriptorBudgetQueue, EveryOrderEndsWithEveryCallerDoneWithinTheBound) {
  const struct Case {
    std::size_t bound;
    // The system's room beyond the bound.
    std::size_t slack;
    std::vector<const Script*> scripts;
    // Whether tasks are dropped too (left out where the orders would be too many to walk).
    bool drops;
    // Whether some order must close a stream's idle descriptor for another's room.
    bool reopens;
  } cases[] = {
      {1, 0, {&CHAIN, &WHOLE}, true, true},
      {2, 0, {&CHAIN, &KEPT}, false, true},
      {2, 0, {&PAIR, &WHOLE}, true, true},
      {3, 0, {&PAIR, &KEPT}, false, true},
      {2, 0, {&KEPT, &WHOLE, &WHOLE}, true, true},
      {2, 1, {&KEPT, &WHOLE, &PROGRAM}, false, false},
      {1, 0, {&KEPT, &WHOLE, &PROGRAM}, false, true},
      {1, 0, {&CHAIN, &PROGRAM}, false, true},
      {1, 1, {&PAIR, &PROGRAM}, false, true},
      {2, 0, {&KEPT, &WHOLE, &LIMIT}, true, true},
      {2, 0, {&CHAIN, &LIMIT}, false, true},
      {1, 0, {&KEPT, &WHOLE, &LIMIT}, false, true},
  };
  for (const Case& c : cases) {
    model_bound = c.bound;
    std::string names;
    for (const Script* s : c.scripts) names += std::string(s->name) + " ";
    SCOPED_TRACE("bound " + std::to_string(c.bound) + ": " + names);
    std::vector<std::size_t> path;
    std::size_t runs = 0;
    int reopened = 0;
    for (;;) {
      model_bound = c.bound;
      System system;
      system.room = c.bound + c.slack;
      model_system = &system;
      std::vector<std::size_t> choices;
      std::string fault;
      {
        SteppedTimer timer;
        DescriptorCache cache(&read_model_bound, timer, &model_close);
        Schedule schedule(cache, timer, system, c.scripts, c.drops);
        fault = schedule.go(path, choices);
        reopened += schedule.reopened();
      }
      model_system = nullptr;
      ++runs;
      ASSERT_EQ(fault, "");
      // The next path: the last choice that has an alternative left, taken one further.
      path.resize(choices.size());
      std::size_t at = choices.size();
      while (at > 0 && path[at - 1] + 1 >= choices[at - 1]) --at;
      if (at == 0) break;
      path.resize(at);
      ++path[at - 1];
    }
    EXPECT_GT(runs, 1U);
    // Some order closed a stream's idle descriptor for another's room.
    EXPECT_EQ(reopened > 0, c.reopens) << runs << " orders";
  }
}

// A wait at the system's limit tries again on its own, later each time while the system keeps
// refusing, and gives up once it has refused every open for a minute: the open then fails. A close
// of the cache's own lets it try at once.
TEST(DescriptorBudgetQueue, AnOpenTheSystemRefusesForAMinuteFails) {
  model_bound = 4;
  System system;
  system.room = 0;
  model_system = &system;
  {
    SteppedTimer timer;
    DescriptorCache cache(&read_model_bound, timer, &model_close);
    bool woken = false;
    const kelvra_tasks::Waker waker(&FLAG_WAKER, &woken);
    kelvra_tasks::Context cx(waker);
    const DescriptorTimer::Clock::time_point start = timer.now();
    std::vector<DescriptorTimer::Clock::duration> delays;
    bool failed = false;
    for (unsigned attempt = 0; attempt < 10'000; ++attempt) {
      DescriptorRoom room(cache, nullptr);
      auto polled = room.poll(cx);
      ASSERT_TRUE(polled.is_ready());
      DescriptorLease lease = polled.take();
      ASSERT_LT(lease.open(&model_open), 0);
      ASSERT_TRUE(lease.at_the_limit());
      lease.close();
      DescriptorRetry retry(cache, attempt);
      auto now = retry.poll(cx);
      if (now.is_ready()) {
        failed = !now.value();
        break;
      }
      ASSERT_TRUE(timer.armed());
      const DescriptorTimer::Clock::time_point before = timer.now();
      woken = false;
      timer.fire(cache);
      delays.push_back(timer.now() - before);
      ASSERT_TRUE(woken) << attempt;
      auto again = retry.poll(cx);
      ASSERT_TRUE(again.is_ready() && again.value());
    }
    EXPECT_TRUE(failed);
    EXPECT_GE(timer.now() - start, std::chrono::seconds(60));
    EXPECT_LT(timer.now() - start, std::chrono::seconds(61));
    ASSERT_GE(delays.size(), 8U);
    EXPECT_EQ(delays.front(), std::chrono::milliseconds(1));
    EXPECT_EQ(delays[1], std::chrono::milliseconds(2));
    EXPECT_EQ(delays.back(), std::chrono::milliseconds(64));

    // A close of the cache's own wakes a try at once, before its delay; an open that succeeds starts
    // the minute anew.
    system.room = 1;
    DescriptorRoom room(cache, nullptr);
    auto polled = room.poll(cx);
    ASSERT_TRUE(polled.is_ready());
    DescriptorLease held = polled.take();
    const int fd = held.open(&model_open);
    ASSERT_GE(fd, 0);
    held.adopt(fd);
    DescriptorRetry retry(cache, 6);
    woken = false;
    ASSERT_FALSE(retry.poll(cx).is_ready());
    held.close();
    EXPECT_TRUE(woken);
    auto again = retry.poll(cx);
    EXPECT_TRUE(again.is_ready() && again.value());
    EXPECT_EQ(cache.usage().held, 0U);
    EXPECT_EQ(cache.usage().waiting, 0U);
  }
  model_system = nullptr;
}

}  // namespace descriptor_budget_test
}  // namespace kelvra_asset::io::file
