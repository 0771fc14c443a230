// The descriptor budget's queue under a deterministic scheduler of this test's own: a few callers,
// each with a script of opens and closes, run step by step in every order the scheduler can
// choose, with the system refusing an open for want of descriptors, and a caller dropped while it
// waits or before it took the turn handed to it, wherever those can happen. In no state may a
// caller wait with nothing left to wake it.

#include <kelvra_asset/io/descriptor_budget.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_asset::io::file {
namespace descriptor_budget_test {

std::size_t model_bound = 1;
std::size_t read_model_bound() { return model_bound; }

// A waker that raises its caller's flag.
void* flag_clone(void* data) noexcept { return data; }
void flag_wake(void* data) noexcept { *static_cast<bool*>(data) = true; }
void flag_drop(void*) noexcept {}
constexpr kelvra_tasks::WakerVTable FLAG_WAKER{&flag_clone, &flag_wake, &flag_wake, &flag_drop};

enum class Op : std::uint8_t {
  // Asks for a turn; once handed one, opens (the system may refuse it).
  Open,
  // Closes the descriptor opened last.
  Close,
};

struct Script {
  const char* name;
  std::vector<Op> ops;
};

// A load that opens its own file, reads another while it holds it, then closes both.
const Script NESTING{"nesting", {Op::Open, Op::Open, Op::Close, Op::Close}};
// A load that opens one file and closes it.
const Script PLAIN{"plain", {Op::Open, Op::Close}};

// One caller of the budget, with the state its task would have.
struct Caller {
  const Script* script = nullptr;
  DescriptorHolder holder;
  std::size_t pc = 0;
  std::optional<DescriptorTurn> turn;
  // Handed a permit, not yet opened: the system's answer comes next.
  std::optional<DescriptorPermit> opening;
  std::vector<DescriptorPermit> open;
  bool woken = false;
  bool done = false;
  bool failed = false;

  [[nodiscard]] bool waiting() const { return turn.has_value() && !woken; }
};

enum class Kind : std::uint8_t { Step, Opened, Refused, Drop };

struct Action {
  std::size_t caller;
  Kind kind;
};

std::string describe(const std::vector<Action>& trace, const std::vector<Caller>& callers) {
  static constexpr const char* NAMES[] = {"step", "opened", "refused (EMFILE)", "drop"};
  std::string text;
  for (const Action& a : trace) {
    text += std::string(callers[a.caller].script->name) + "#" + std::to_string(a.caller) + " " +
            NAMES[static_cast<int>(a.kind)] + "; ";
  }
  return text;
}

// One run of the callers under `budget`, taking the choices of `path` and then the first of each;
// every choice's count of alternatives is appended to `choices`. An empty answer when the run
// ended with every caller done and nothing held; else what went wrong, with the trace.
class Schedule {
 public:
  Schedule(DescriptorBudget& budget, const std::vector<const Script*>& scripts, int refusals)
      : budget_(budget), refusals_(refusals) {
    for (const Script* script : scripts) callers_.emplace_back().script = script;
  }

  std::string go(const std::vector<std::size_t>& path, std::vector<std::size_t>& choices) {
    std::vector<Action> trace;
    for (;;) {
      const std::vector<Action> actions = enabled();
      bool progress = false;
      bool unfinished = false;
      for (const Caller& c : callers_) unfinished = unfinished || !c.done;
      for (const Action& a : actions) progress = progress || a.kind != Kind::Drop;
      if (!unfinished) break;
      if (!progress) {
        return "a caller waits with nothing left to wake it after: " + describe(trace, callers_);
      }
      const std::size_t at = choices.size();
      const std::size_t pick = at < path.size() ? path[at] : 0;
      choices.push_back(actions.size());
      trace.push_back(actions[pick]);
      act(actions[pick]);
      // One nested open at a time is served within a bound of two: the bound is passed only where
      // a holder could get no turn at all.
      if (const DescriptorUsage usage = budget_.usage(); model_bound >= 2 && usage.held > model_bound) {
        return "held " + std::to_string(usage.held) + " past the bound after: " + describe(trace, callers_);
      }
    }
    const DescriptorUsage usage = budget_.usage();
    if (usage.held != 0 || usage.waiting != 0) {
      return "held " + std::to_string(usage.held) + ", waiting " + std::to_string(usage.waiting) +
             " at the end of: " + describe(trace, callers_);
    }
    return {};
  }

 private:
  std::vector<Action> enabled() const {
    std::vector<Action> actions;
    for (std::size_t i = 0; i < callers_.size(); ++i) {
      const Caller& c = callers_[i];
      if (c.done) continue;
      if (c.opening) {
        actions.push_back({i, Kind::Opened});
        if (refusals_ > 0) actions.push_back({i, Kind::Refused});
        continue;
      }
      if (!c.waiting()) actions.push_back({i, Kind::Step});
      // A task may be dropped while its turn waits, or once it was handed one it did not take.
      if (c.turn) actions.push_back({i, Kind::Drop});
    }
    return actions;
  }

  void poll(Caller& c) {
    c.woken = false;
    const kelvra_tasks::Waker waker(&FLAG_WAKER, &c.woken);
    kelvra_tasks::Context cx(waker);
    const DescriptorHolder::Scope scope(c.holder);
    auto polled = c.turn->poll(cx);
    if (polled.is_pending()) return;
    c.opening.emplace(polled.take());
    c.turn.reset();
  }

  // The task ends, giving back all it holds.
  void end(Caller& c) {
    c.turn.reset();
    c.opening.reset();
    while (!c.open.empty()) c.open.pop_back();
    c.done = true;
  }

  void act(const Action& a) {
    Caller& c = callers_[a.caller];
    switch (a.kind) {
      case Kind::Drop:
        end(c);
        return;
      case Kind::Opened:
        c.open.push_back(std::move(*c.opening));
        c.opening.reset();
        budget_.open_succeeded();
        ++c.pc;
        break;
      case Kind::Refused: {
        --refusals_;
        std::optional<DescriptorTurn> retry = c.opening->give_back_at_the_limit();
        c.opening.reset();
        if (!retry) {
          // The open fails, and the load with it.
          c.failed = true;
          end(c);
          return;
        }
        c.turn.emplace(std::move(*retry));
        poll(c);
        return;
      }
      case Kind::Step:
        if (c.turn) {
          poll(c);
          return;
        }
        if (c.script->ops[c.pc] == Op::Open) {
          c.turn.emplace(budget_);
          poll(c);
          return;
        }
        c.open.pop_back();
        ++c.pc;
        break;
    }
    if (c.pc == c.script->ops.size()) end(c);
  }

  DescriptorBudget& budget_;
  int refusals_;
  std::vector<Caller> callers_;
};

// Every order, at bounds of one and two, for two and three callers: loads that hold their own
// file while they read another, loads that hold nothing, the system refusing one open or two,
// drops while waiting and before a handed turn is taken, and a failed open ending its task.
TEST(DescriptorBudgetQueue, EveryOrderOfTwoOrThreeCallersLeavesNoWaiterWithNothingToWakeIt) {
  const struct Case {
    std::vector<const Script*> scripts;
    int refusals;
  } cases[] = {
      {{&NESTING, &NESTING}, 2},
      {{&NESTING, &PLAIN}, 2},
      {{&PLAIN, &PLAIN}, 2},
      {{&NESTING, &NESTING, &PLAIN}, 1},
      {{&NESTING, &NESTING, &NESTING}, 1},
      {{&PLAIN, &PLAIN, &PLAIN}, 2},
  };
  for (const std::size_t bound : {std::size_t{1}, std::size_t{2}}) {
    model_bound = bound;
    for (const Case& c : cases) {
      std::string names;
      for (const Script* s : c.scripts) names += std::string(s->name) + " ";
      SCOPED_TRACE("bound " + std::to_string(bound) + ": " + names + "refusals " +
                   std::to_string(c.refusals));
      std::vector<std::size_t> path;
      std::size_t runs = 0;
      for (;;) {
        DescriptorBudget budget(&read_model_bound);
        std::vector<std::size_t> choices;
        const std::string fault = Schedule(budget, c.scripts, c.refusals).go(path, choices);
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
    }
  }
}

}  // namespace descriptor_budget_test
}  // namespace kelvra_asset::io::file
