// The descriptor budget's queue under a deterministic scheduler of this test's own: a few callers,
// each with a script of opens and closes, run step by step in every order the scheduler can
// choose. The system is modelled too: it has room for so many descriptors, shared by the budget's
// opens and the program's own (which the budget cannot see), and refuses an open past it. The
// budget's delays run on a timer the scheduler fires as one more step. Callers are loads (each
// with its holder), loads with two opens under way at once, a reader held outside any load, and
// the program taking descriptors of its own and giving them back; a caller may be dropped while
// it waits or before it took the turn handed to it. In no order may a caller wait with nothing
// left to wake it, a turn be handed out past the bound, or a load fail that needs no more turns
// at once than the bound, unless the system refused it an open while it alone held turns.

#include <kelvra_asset/io/descriptor_budget.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_asset::io::file {
namespace descriptor_budget_test {

std::size_t model_bound = 1;
std::size_t read_model_bound() { return model_bound; }

// A waker that raises its flag.
void* flag_clone(void* data) noexcept { return data; }
void flag_wake(void* data) noexcept { *static_cast<bool*>(data) = true; }
void flag_drop(void*) noexcept {}
constexpr kelvra_tasks::WakerVTable FLAG_WAKER{&flag_clone, &flag_wake, &flag_wake, &flag_drop};

// The budget's delays, fired by the scheduler.
class SteppedTimer final : public DescriptorTimer {
 public:
  Clock::time_point now() override { return now_; }
  void arm(DescriptorBudget&, Clock::duration delay) override {
    armed_ = true;
    delay_ = delay;
  }
  [[nodiscard]] bool armed() const { return armed_; }
  void fire(DescriptorBudget& budget) {
    armed_ = false;
    now_ += delay_;
    budget.tick();
  }

 private:
  Clock::time_point now_{};
  bool armed_ = false;
  Clock::duration delay_{};
};

enum class Op : std::uint8_t {
  // Asks for a turn; once handed one, opens (the system may refuse it).
  Open,
  // Asks for two turns at once: the load reads two files together.
  OpenTwo,
  // Closes the descriptor opened last.
  Close,
  // The program opens a descriptor of its own, or closes one.
  Own,
  Free,
};

struct Script {
  const char* name;
  std::vector<Op> ops;
  // Outside any load: no holder.
  bool outside = false;
  // The most turns it holds at once.
  std::size_t need = 0;
};

// A load that opens its own file, reads another while it holds it, then closes both.
const Script NESTING{"nesting", {Op::Open, Op::Open, Op::Close, Op::Close}, false, 2};
// A load that opens one file and closes it.
const Script PLAIN{"plain", {Op::Open, Op::Close}, false, 1};
// A load that holds a chain of three files open at once.
const Script CHAIN{"chain", {Op::Open, Op::Open, Op::Open, Op::Close, Op::Close, Op::Close}, false, 3};
// A load that holds its file and reads two others together.
const Script PAIR{"pair", {Op::Open, Op::OpenTwo, Op::Close, Op::Close, Op::Close}, false, 3};
// A reader the program holds outside any load.
const Script OUTSIDE{"outside", {Op::Open, Op::Close}, true, 1};
// The program's own descriptors, taken and given back.
const Script PROGRAM{"program", {Op::Own, Op::Free}, true, 0};

// One turn asked for, from its wait to its open.
struct Asked {
  std::optional<DescriptorTurn> turn;
  // Handed a permit, not yet opened: the system's answer comes next.
  std::optional<DescriptorPermit> opening;
  bool woken = false;
  [[nodiscard]] bool waiting() const { return turn.has_value() && !woken; }
};

// One caller of the budget, with the state its task would have.
struct Caller {
  const Script* script = nullptr;
  DescriptorHolder holder;
  std::size_t pc = 0;
  // The turns of the op under way (two for OpenTwo); each asked turn lives at one address.
  std::vector<std::unique_ptr<Asked>> asked;
  std::vector<DescriptorPermit> open;
  bool done = false;
  bool failed = false;
  bool failed_at_the_limit = false;
  int restarts = 0;
};

enum class Kind : std::uint8_t { Step, Answer, Drop, Tick };

struct Action {
  std::size_t caller;
  Kind kind;
  std::size_t turn = 0;
};

// One run of the callers under `budget`, taking the choices of `path` and then the first of each;
// every choice's count of alternatives is appended to `choices`. An empty answer when the run
// ended with every caller done, nothing held and no load failed that the bound had room for;
// else what went wrong, with the trace.
class Schedule {
 public:
  static constexpr std::size_t MOST_STEPS = 200;
  static constexpr int EARLY_TICKS = 1;

  Schedule(DescriptorBudget& budget, SteppedTimer& timer, const std::vector<const Script*>& scripts,
           std::size_t system_room, bool drops)
      : budget_(budget), timer_(timer), room_(system_room), drops_(drops) {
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
      // order (not right after itself): so many that the program's descriptors are still held at
      // some of them, and the orders stay few enough to walk.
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
      if (!fault_.empty()) return fault_ + ", after: " + trace_;
      if (const DescriptorUsage usage = budget_.usage(); usage.held > model_bound) {
        return "held " + std::to_string(usage.held) + " past the bound after: " + trace_;
      }
    }
    for (const Caller& c : callers_) {
      if (c.failed && c.script->need <= model_bound) {
        return std::string(c.script->name) + " failed, needing no more than the bound, after: " + trace_;
      }
    }
    const DescriptorUsage usage = budget_.usage();
    if (usage.held != 0 || usage.waiting != 0) {
      return "held " + std::to_string(usage.held) + ", waiting " + std::to_string(usage.waiting) +
             " at the end of: " + trace_;
    }
    return {};
  }

  [[nodiscard]] int restarts() const {
    int count = 0;
    for (const Caller& c : callers_) count += c.restarts;
    return count;
  }

 private:
  [[nodiscard]] std::vector<Action> enabled() const {
    std::vector<Action> actions;
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      const Caller& c = callers_[i];
      if (c.done) continue;
      if (c.asked.empty()) {
        actions.push_back({i, Kind::Step});
      } else {
        for (std::size_t t = 0; t < c.asked.size(); ++t) {
          const Asked& a = *c.asked[t];
          if (a.opening) {
            actions.push_back({i, Kind::Answer, t});
          } else if (a.turn && !a.waiting()) {
            actions.push_back({i, Kind::Step, t});
          }
        }
      }
      // A task may be dropped while its turns wait, or once it was handed one it did not take.
      if (drops_ && !c.asked.empty()) actions.push_back({i, Kind::Drop});
    }
    return actions;
  }

  void describe(const Action& a) {
    static constexpr const char* NAMES[] = {"step", "answer", "drop", "tick"};
    if (a.kind == Kind::Tick) {
      trace_ += "tick; ";
      return;
    }
    trace_ += std::string(callers_[a.caller].script->name) + "#" + std::to_string(a.caller) + " " +
              NAMES[static_cast<int>(a.kind)] + (a.turn > 0 ? " (second)" : "") + "; ";
  }

  std::size_t opened() const {
    std::size_t count = 0;
    for (const Caller& c : callers_) count += c.open.size();
    return count;
  }

  // Polls a turn in its caller's scope; false when the load is to start again or fails.
  bool poll(Caller& c, Asked& a) {
    a.woken = false;
    const kelvra_tasks::Waker waker(&FLAG_WAKER, &a.woken);
    kelvra_tasks::Context cx(waker);
    std::optional<DescriptorHolder::Scope> scope;
    if (!c.script->outside) scope.emplace(c.holder);
    auto polled = a.turn->poll(cx);
    if (polled.is_pending()) return true;
    DescriptorPermit permit = polled.take();
    a.turn.reset();
    if (permit.held()) {
      a.opening.emplace(std::move(permit));
      return true;
    }
    if (permit.refusal() == DescriptorRefusal::StartAgain) {
      start_again(c);
    } else {
      trace_ += "(fails) ";
      c.failed = true;
      end(c);
    }
    return false;
  }

  // The load drops what it holds and goes back to its first open.
  void start_again(Caller& c) {
    trace_ += "(starts again) ";
    c.asked.clear();
    c.open.clear();
    c.pc = 0;
    ++c.restarts;
    const DescriptorHolder::Scope scope(c.holder);
    DescriptorHolder::start_again();
  }

  // The task ends, giving back all it holds.
  void end(Caller& c) {
    c.asked.clear();
    c.open.clear();
    c.done = true;
  }

  void next_op(Caller& c) {
    ++c.pc;
    if (c.pc == c.script->ops.size()) end(c);
  }

  void act(const Action& a) {
    if (a.kind == Kind::Tick) {
      timer_.fire(budget_);
      return;
    }
    Caller& c = callers_[a.caller];
    switch (a.kind) {
      case Kind::Drop:
        end(c);
        return;
      case Kind::Answer: {
        Asked& asked = *c.asked[a.turn];
        if (opened() + own_ < room_) {
          c.open.push_back(std::move(*asked.opening));
          asked.opening.reset();
          budget_.open_succeeded();
          const bool all = std::all_of(c.asked.begin(), c.asked.end(),
                                       [](const auto& x) { return !x->turn && !x->opening; });
          if (all) {
            c.asked.clear();
            next_op(c);
          }
          return;
        }
        trace_ += "(refused) ";
        std::optional<DescriptorTurn> retry = asked.opening->give_back_at_the_limit();
        asked.opening.reset();
        if (!retry) {
          // Only when the limit leaves it nothing but what it holds itself.
          for (const Caller& other : callers_) {
            if (&other == &c) continue;
            bool holds = !other.open.empty();
            for (const auto& x : other.asked) holds = holds || x->opening.has_value();
            if (holds && fault_.empty())
              fault_ = std::string(c.script->name) + " failed at the limit while others held turns";
          }
          trace_ += "(fails at the limit) ";
          c.failed_at_the_limit = true;
          end(c);
          return;
        }
        asked.turn.emplace(std::move(*retry));
        poll(c, asked);
        return;
      }
      case Kind::Step:
        break;
      case Kind::Tick:
        return;
    }
    if (!c.asked.empty()) {
      poll(c, *c.asked[a.turn]);
      return;
    }
    switch (c.script->ops[c.pc]) {
      case Op::Open:
      case Op::OpenTwo: {
        const std::size_t count = c.script->ops[c.pc] == Op::OpenTwo ? 2 : 1;
        for (std::size_t i = 0; i < count; ++i) c.asked.push_back(std::make_unique<Asked>());
        for (std::size_t i = 0; i < count; ++i) {
          c.asked[i]->turn.emplace(budget_);
          if (!poll(c, *c.asked[i])) return;
        }
        return;
      }
      case Op::Close:
        c.open.pop_back();
        break;
      case Op::Own:
        ++own_;
        break;
      case Op::Free:
        --own_;
        break;
    }
    next_op(c);
  }

  DescriptorBudget& budget_;
  SteppedTimer& timer_;
  std::size_t room_;
  bool drops_;
  std::size_t own_ = 0;
  std::size_t steps_ = 0;
  int early_ticks_ = 0;
  std::vector<Caller> callers_;
  std::string trace_;
  std::string fault_;
};

// Every order of each case: loads that hold their own file while they read others (one at a time,
// two together, or a chain), loads that hold nothing, a reader held outside any load, the program's
// own descriptors filling the system's room and given back, drops while waiting and before a
// handed turn is taken. Loads stuck on each other start again; a load that alone needs more turns
// than the bound fails.
TEST(DescriptorBudgetQueue, EveryOrderEndsWithEveryCallerDoneWithinTheBound) {
  const struct Case {
    std::size_t bound;
    // The system's room beyond the bound.
    std::size_t slack;
    std::vector<const Script*> scripts;
    // Whether tasks are dropped too (left out where the orders would be too many to walk).
    bool drops;
    // Whether some order must make a load start again.
    bool restarts;
  } cases[] = {
      {1, 0, {&NESTING, &PLAIN}, true, false},
      {2, 0, {&NESTING, &NESTING}, true, false},
      {2, 0, {&NESTING, &PLAIN, &PLAIN}, true, false},
      {3, 0, {&CHAIN, &NESTING}, false, true},
      {3, 0, {&PAIR, &NESTING}, false, true},
      {2, 0, {&OUTSIDE, &NESTING, &PROGRAM}, false, false},
      {2, 0, {&OUTSIDE, &PLAIN, &PROGRAM}, true, false},
      {3, 0, {&NESTING, &PLAIN, &PROGRAM}, false, false},
      {2, 0, {&PAIR, &PLAIN}, true, false},
  };
  for (const Case& c : cases) {
    model_bound = c.bound;
    std::string names;
    for (const Script* s : c.scripts) names += std::string(s->name) + " ";
    SCOPED_TRACE("bound " + std::to_string(c.bound) + ": " + names);
    std::vector<std::size_t> path;
    std::size_t runs = 0;
    int restarts = 0;
    for (;;) {
      SteppedTimer timer;
      DescriptorBudget budget(&read_model_bound, timer);
      std::vector<std::size_t> choices;
      Schedule schedule(budget, timer, c.scripts, c.bound + c.slack, c.drops);
      const std::string fault = schedule.go(path, choices);
      restarts += schedule.restarts();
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
    EXPECT_EQ(restarts > 0, c.restarts) << restarts << " restarts in " << runs << " orders";
  }
}

// A wait at the system's limit tries again on its own, later each time while the system keeps
// refusing, and gives up once it has refused every open for a minute: the open then fails.
TEST(DescriptorBudgetQueue, AnOpenTheSystemRefusesForAMinuteFails) {
  model_bound = 4;
  SteppedTimer timer;
  DescriptorBudget budget(&read_model_bound, timer);
  bool woken = false;
  const kelvra_tasks::Waker waker(&FLAG_WAKER, &woken);
  kelvra_tasks::Context cx(waker);
  // A reader held outside any load: a close the wait could hear.
  DescriptorTurn outside(budget);
  auto held = outside.poll(cx);
  ASSERT_TRUE(held.is_ready() && held.value().held());
  DescriptorTurn first(budget);
  auto polled = first.poll(cx);
  ASSERT_TRUE(polled.is_ready());
  DescriptorPermit permit = polled.take();
  const DescriptorTimer::Clock::time_point start = timer.now();
  std::vector<DescriptorTimer::Clock::duration> delays;
  for (std::size_t tries = 0; tries < 10'000; ++tries) {
    std::optional<DescriptorTurn> retry = permit.give_back_at_the_limit();
    if (!retry) break;
    EXPECT_FALSE(retry->poll(cx).is_ready());
    ASSERT_TRUE(timer.armed());
    const DescriptorTimer::Clock::time_point before = timer.now();
    woken = false;
    timer.fire(budget);
    delays.push_back(timer.now() - before);
    ASSERT_TRUE(woken) << tries << " held " << budget.usage().held << " bound " << budget.usage().bound
                       << " waiting " << budget.usage().waiting;
    auto again = retry->poll(cx);
    ASSERT_TRUE(again.is_ready() && again.value().held());
    permit = again.take();
  }
  EXPECT_FALSE(permit.held());
  EXPECT_GE(timer.now() - start, std::chrono::seconds(60));
  EXPECT_LT(timer.now() - start, std::chrono::seconds(61));
  ASSERT_GE(delays.size(), 8U);
  EXPECT_EQ(delays.front(), std::chrono::milliseconds(1));
  EXPECT_EQ(delays[1], std::chrono::milliseconds(2));
  EXPECT_EQ(delays.back(), std::chrono::milliseconds(64));
  EXPECT_EQ(budget.usage().held, 1U);
  EXPECT_EQ(budget.usage().waiting, 0U);
}

}  // namespace descriptor_budget_test
}  // namespace kelvra_asset::io::file
