/*
 * Exercises the error type, the backtrace filter and the error handlers from the text of one error
 * up to the abort report. An error wraps a value that has a text form, may carry a backtrace, and
 * renders both together, with `KELVRA_BACKTRACE` choosing between the filtered and the full trace.
 * Handlers add the origin to that text and then log or panic. The panic handler and the abort hook
 * share the flag `SKIP_NORMAL_BACKTRACE`: the handler raises it after printing a filtered trace,
 * and the hook consumes it, so tests check that it ends up cleared.
 */
#include "kelvra_ecs/error.hpp"

#include "backtrace_filter.hpp"
#include "kelvra_ecs/entity/entity.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace error_test {

// Sets or unsets an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  // A null `value` unsets the variable. The name is kept as a bare pointer, so it must outlive
  // this object; the tests pass string literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may
    // stop being valid once the environment is modified.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly in the middle of another scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Absent means the variable was not set, which differs from being set to an empty string: the
  // destructor unsets it in the first case and writes the text back in the second.
  std::optional<std::string> previous_;
};

// The smallest kind of value these tests wrap: separate display and debug texts, so a mix-up of
// the two shows in the result.
struct ParseFailure {
  int line;
  std::string to_string() const { return fmt::format("bad input on line {}", line); }
  std::string debug_string() const { return fmt::format("ParseFailure {{ line: {} }}", line); }
};

// Frames as a capture facility renders them, innermost first.
constexpr const char* RENDERED = R"(   0: kelvra_ecs::Backtrace::capture()
             at /src/kelvra/ecs/src/error.cpp:120
   1: kelvra_ecs::KelvraError::KelvraError<ParseFailure>(ParseFailure&&)
             at /src/kelvra/ecs/include/kelvra_ecs/error.hpp:110
             at /src/kelvra/ecs/include/kelvra_ecs/error.hpp:111
   2: game::load_level(int)
             at /src/game/level.cpp:40
   3: platform::base::Unexpected<kelvra_ecs::KelvraError>::unexpected<kelvra_ecs::KelvraError>(kelvra_ecs::KelvraError&&)
             at /usr/include/c++/12/expected:120
   4: game::run_level_system()
             at /src/game/systems.cpp:12
   5: main
             at /src/game/main.cpp:3
   6: __libc_start_call_main
             at ./csu/../sysdeps/nptl/libc_start_call_main.h:58
   7: __libc_start_main_impl
)";

constexpr const char* NOTE =
    "note: Some \"noisy\" backtrace lines have been filtered out. Run with `KELVRA_BACKTRACE=full` for a verbose "
    "backtrace.\n";

// The check happens at compile time, so a wider error type breaks the build instead of failing a
// run.
TEST(EcsError, IsOnePointerWide) { static_assert(sizeof(KelvraError) == sizeof(void*)); }

TEST(EcsError, TextFormWithoutCaptureIsTheInnerTextAndOneLineFeed) {
  // Even with the full trace requested, an error that holds no capture must add nothing after its
  // own text.
  ScopedEnv env("KELVRA_BACKTRACE", "full");
  const KelvraError error = ParseFailure{4};
  EXPECT_FALSE(error.backtrace().captured());
  EXPECT_EQ(error.to_string(), "bad input on line 4\n");
  EXPECT_EQ(error.debug_string(), "ParseFailure { line: 4 }\n");
  EXPECT_EQ(fmt::format("{}", error), "bad input on line 4\n");
  std::string out;
  error.format_backtrace(out);
  EXPECT_EQ(out, "");
}

TEST(EcsError, HoldsAnyValueWithATextForm) {
  const KelvraError text = "out of fuel";
  EXPECT_EQ(text.to_string(), "out of fuel\n");
  // A string literal is stored as std::string, so that is the type to ask for when reading it
  // back.
  ASSERT_NE(text.downcast_ref<std::string>(), nullptr);
  EXPECT_EQ(*text.downcast_ref<std::string>(), "out of fuel");

  const KelvraError number = 42;
  EXPECT_EQ(number.debug_string(), "42\n");

  const KelvraError missing = EntityDoesNotExistError{Entity::from_index(3), {}};
  EXPECT_EQ(missing.to_string(),
            "The entity with ID 3v0 does not exist (enable `track_location` feature for more details)\n");
  ASSERT_TRUE(missing.is<EntityDoesNotExistError>());
  EXPECT_EQ(missing.downcast_ref<EntityDoesNotExistError>()->entity, Entity::from_index(3));
  // Asking for a type other than the stored one gives null, not a failure, so callers can probe
  // for several types in turn.
  EXPECT_EQ(missing.downcast_ref<ParseFailure>(), nullptr);
}

TEST(EcsError, BacktraceFilterDropsMachineryAndStopsAtStartUp) {
  // Frames 0, 1 and 3 go together with their location lines, including both lines of frame 1.
  // Frames 2, 4 and 5 keep their original numbers, and nothing from frame 6 on is listed.
  EXPECT_EQ(error_detail::filter_backtrace(RENDERED, false),
            std::string("   2: game::load_level(int)\n"
                        "             at /src/game/level.cpp:40\n"
                        "   4: game::run_level_system()\n"
                        "             at /src/game/systems.cpp:12\n"
                        "   5: main\n"
                        "             at /src/game/main.cpp:3\n") +
                NOTE);
  // The full form is the input unchanged, without the note. The filtered form ends with the note
  // even when there were no frames at all.
  EXPECT_EQ(error_detail::filter_backtrace(RENDERED, true), RENDERED);
  EXPECT_EQ(error_detail::filter_backtrace("", false), NOTE);
}

TEST(EcsError, BacktraceFilterStopsAtTheObserverClosure) {
  const char* rendered =
      "   0: game::on_hit(kelvra_ecs::On<game::Hit>)\n"
      "             at /src/game/hit.cpp:9\n"
      "   1: kelvra_ecs::Observers::invoke(kelvra_ecs::DeferredWorld)::{lambda(auto:1)#1}::operator()\n"
      "   2: kelvra_ecs::World::trigger\n";
  // Frame 0 stays although its parameter type lies in `kelvra_ecs`, so a mere mention of that
  // namespace must not drop a frame. The closure in frame 1 ends the listing, and frame 2 is left
  // out with it.
  EXPECT_EQ(error_detail::filter_backtrace(rendered, false),
            std::string("   0: game::on_hit(kelvra_ecs::On<game::Hit>)\n"
                        "             at /src/game/hit.cpp:9\n") +
                NOTE);
}

TEST(EcsError, LocationLinesAreOnlyDroppedAfterADroppedFrame) {
  // A location line with fewer than 13 spaces of indent is not a location line.
  const char* rendered =
      "   0: kelvra_ecs::KelvraError::KelvraError\n"
      "            at short-indent.cpp:1\n"
      "             at kept.cpp:2\n";
  // The line with 12 spaces is kept and also ends the dropping begun by frame 0. The line after it
  // has the full 13 spaces, yet it no longer belongs to a dropped frame and is kept as well.
  EXPECT_EQ(error_detail::filter_backtrace(rendered, false),
            std::string("            at short-indent.cpp:1\n"
                        "             at kept.cpp:2\n") +
                NOTE);
}

TEST(EcsError, FormatBacktraceHonoursFullSwitch) {
  // The error is built before either scope sets the variable, so the choice of trace has to be
  // made when the text is formatted, not when the error is created.
  const KelvraError error = KelvraError::with_backtrace(ParseFailure{1}, Backtrace::from_rendered(RENDERED));
  {
    ScopedEnv env("KELVRA_BACKTRACE", "full");
    EXPECT_EQ(error.to_string(), std::string("bad input on line 1\n") + RENDERED);
  }
  {
    ScopedEnv env("KELVRA_BACKTRACE", nullptr);
    const std::string text = error.to_string();
    EXPECT_EQ(text, "bad input on line 1\n" + error_detail::filter_backtrace(RENDERED, false));
    EXPECT_FALSE(SKIP_NORMAL_BACKTRACE) << "formatting outside an abort leaves the flag";
  }
}

TEST(EcsError, OriginKindsAndNames) {
  struct Case {
    ErrorOrigin origin;
    ErrorOrigin::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {ErrorOrigin::System{DebugName{}, Tick{3}}, ErrorOrigin::Kind::System, "system"},
      {ErrorOrigin::RunCondition{DebugName{}, Tick{3}, DebugName{}, true}, ErrorOrigin::Kind::RunCondition,
       "run condition"},
      {ErrorOrigin::Command{DebugName{}}, ErrorOrigin::Kind::Command, "command"},
      {ErrorOrigin::Observer{DebugName{}}, ErrorOrigin::Kind::Observer, "observer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.origin.kind(), c.kind);
    EXPECT_EQ(c.origin.kind_text(), c.text);
    // Each origin is given a default DebugName, so the fixed fallback text appears instead of a
    // real name.
    EXPECT_EQ(fmt::format("{}", c.origin.name()), "Enable the debug feature to see the name");
  }
}

TEST(EcsErrorHandler, WarnLogsAndContinues) {
  // The capture must be in place before the handler runs, since it is what the records are read
  // from.
  platform::log::CaptureLogs logs;
  ErrorHandler handler = &error::handler::warn;
  handler(ParseFailure{2}, ErrorOrigin::System{DebugName{}, Tick{0}});
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::Warn);
  EXPECT_EQ(records[0].target, "kelvra_ecs::error::handler");
  // The error's closing line feed stays in the logged message.
  EXPECT_EQ(records[0].message,
            "Encountered an error in system `Enable the debug feature to see the name`: bad input on line 2\n");
}

TEST(EcsErrorHandler, PanicAbortsWithTheMessage) {
  try {
    error::handler::panic(KelvraError("no target"), ErrorOrigin::Command{DebugName{}});
    // Reached only if the handler returns, which it must not do. The abort surfaces here as a C++
    // exception, so its message can be inspected.
    FAIL() << "expected a panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(),
              "Encountered an error in command `Enable the debug feature to see the name`: no target\n");
  }
  // This error carries no backtrace, so no filtered trace was printed and the normal report must
  // not be suppressed.
  EXPECT_FALSE(SKIP_NORMAL_BACKTRACE);
}

TEST(EcsErrorHandler, DefaultIsPanic) {
  EXPECT_EQ(default_error_handler(), &error::handler::panic);
  EXPECT_EQ(DefaultErrorHandler{}.handler, &error::handler::panic);
}

TEST(EcsErrorHandler, HookPrintsAFilteredAbortMessageOnce) {
  ScopedEnv env("KELVRA_BACKTRACE", nullptr);
  std::vector<std::string> passed_on;
  // The hook wraps the previous one, here a recorder, and is not installed anywhere. The test
  // calls it by hand to stand at the point where an abort would be reported.
  const AbortHook hook = kelvra_error_panic_hook([&](const std::string& message) { passed_on.push_back(message); });

  std::string message;
  try {
    error::handler::panic(KelvraError::with_backtrace(ParseFailure{8}, Backtrace::from_rendered(RENDERED)),
                          ErrorOrigin::Observer{DebugName{}});
  } catch (const platform::base::Panic& panic) {
    message = panic.message();
  }
  EXPECT_EQ(message, "Encountered an error in observer `Enable the debug feature to see the name`: bad input on line 8\n" +
                         error_detail::filter_backtrace(RENDERED, false));
  // Rendering a filtered trace during the abort raises the flag. It tells the hook that the
  // message already holds a usable trace.
  EXPECT_TRUE(SKIP_NORMAL_BACKTRACE);

  ::testing::internal::CaptureStdout();
  // With the flag up, the hook prints the message and a line feed itself, keeps it from the
  // previous hook and lowers the flag. Without that reset, later and unrelated aborts would lose
  // their normal report too.
  hook(message);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), message + "\n");
  EXPECT_TRUE(passed_on.empty());
  EXPECT_FALSE(SKIP_NORMAL_BACKTRACE);

  // The next report goes to the previous hook unchanged.
  hook("plain abort");
  EXPECT_EQ(passed_on, std::vector<std::string>{"plain abort"});
}

// A full trace does not raise the flag, so a hook that runs next would hand the report on to the
// previous hook.
TEST(EcsErrorHandler, FullBacktraceAbortLeavesTheNormalReport) {
  ScopedEnv env("KELVRA_BACKTRACE", "full");
  EXPECT_THROW(error::handler::panic(KelvraError::with_backtrace(ParseFailure{8}, Backtrace::from_rendered(RENDERED)),
                                     ErrorOrigin::System{DebugName{}, Tick{0}}),
               platform::base::Panic);
  EXPECT_FALSE(SKIP_NORMAL_BACKTRACE);
}

}  // namespace error_test
}  // namespace kelvra_ecs
