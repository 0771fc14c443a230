// LogPlugin installs process-wide state once, so every case builds it in a
// child process of its own and looks at what reached standard error.
#include "kelvra_log/log_plugin.hpp"


#include <kelvra_app/app.hpp>
#include <platform/log/global_subscriber.hpp>
#include <platform/log/log.hpp>
#include <platform/log/logger.hpp>
#include <platform/log/registry.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/testing/isolated.hpp>
#include <platform/testing/terminal.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_log {
namespace log_plugin_test {

using platform::testing::ChildRun;
using platform::testing::run_isolated;

namespace plog = platform::log;
using ::testing::HasSubstr;
using ::testing::Not;

// A null value removes the variable, so a case does not inherit what the test runner was started
// with. The cases call this in the child process, before the plugin is built, because the build
// reads the environment.
void set_env(const char* name, std::optional<std::string> value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// Counts without overlap, as the search resumes behind each find: "aa" occurs twice in "aaaa". The
// piece must not be empty, or the search would find the same position forever.
std::size_t count(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// Builds an app with `plugin` under the given environment, then writes one
// record of each kind the default filter treats differently.
ChildRun build_and_log(std::optional<std::string> filter_env, std::optional<std::string> no_color,
                       LogPlugin plugin = {}) {
  return run_isolated([&] {
    // The environment has to be in place before add_plugins, as the filter is chosen while the
    // plugin is built.
    set_env(FILTER_ENV, filter_env);
    set_env("NO_COLOR", no_color);
    plog::error("kelvra_app::app", "written before the plugin");
    kelvra_app::App app;
    app.add_plugins(std::move(plugin));
    plog::info("kelvra_app::app", "engine info");
    plog::debug("kelvra_app::app", "engine debug");
    // The default directive names platform::gpu and this target lies below it, so the record also
    // shows that a directive covers nested targets.
    plog::warn("platform::gpu::device", "gpu warn");
    plog::error("platform::gpu::device", "gpu error");
    plog::warn("platform::shader::wgsl", "shader warn");
    plog::info("platform::shader", "shader info");
  });
}

// The cases fill this by position, so the order of the fields must match the order of their
// values.
struct Shown {
  bool engine_info, engine_debug, gpu_warn, gpu_error, shader_warn, shader_info;
};

void expect_shown(const std::string& text, const Shown& shown) {
  const auto check = [&](bool expected, std::string_view line) {
    // An expected line must occur exactly once, so a record that is written twice fails as well as
    // one that is lost.
    EXPECT_EQ(count(text, line), expected ? 1u : 0u) << line << "\n--- stderr ---\n" << text;
  };
  // Level names are padded on the left to five characters, and the pieces run to the line's end,
  // so extra text after a message would fail too.
  check(shown.engine_info, " INFO kelvra_app::app: engine info\n");
  check(shown.engine_debug, "DEBUG kelvra_app::app: engine debug\n");
  check(shown.gpu_warn, " WARN platform::gpu::device: gpu warn\n");
  check(shown.gpu_error, "ERROR platform::gpu::device: gpu error\n");
  check(shown.shader_warn, " WARN platform::shader::wgsl: shader warn\n");
  check(shown.shader_info, " INFO platform::shader: shader info\n");
  // A record written before the plugin set up the log is kept for it, goes through its filter
  // (which lets kelvra_app's errors through exactly where it lets its info through, in these
  // cases) and comes first.
  EXPECT_EQ(count(text, "ERROR kelvra_app::app: written before the plugin\n"), shown.engine_info ? 1u : 0u)
      << text;
  // Order can only be compared when the early record is expected; otherwise find gives npos, which
  // is less than nothing. The GPU error is shown in every set of expectations used here, so it
  // serves as the later mark.
  if (shown.engine_info) {
    EXPECT_LT(text.find("written before the plugin"), text.find("gpu error")) << text;
  }
}

// INFO applies to kelvra_app, so its info shows and its debug does not; platform::gpu=error drops
// the GPU warning and keeps the error; platform::shader=warn keeps the shader warning and drops
// the info.
constexpr Shown DEFAULTS{true, false, false, true, true, false};

TEST(LogPlugin, TheDefaultFilterAppliesWithoutTheEnvironment) {
  const ChildRun run = build_and_log(std::nullopt, "1");
  EXPECT_EQ(run.exit_code, 0);
  expect_shown(run.stderr_text, DEFAULTS);
  EXPECT_THAT(run.stderr_text, Not(HasSubstr("LogPlugin failed")));
  EXPECT_EQ(LogPlugin().default_filter(), "INFO,platform::gpu=error,platform::shader=warn");
  EXPECT_EQ(LogPlugin().name(), "kelvra_log::LogPlugin");
  EXPECT_TRUE(LogPlugin().is_unique());
}

// The rows cover a replaced filter, a filter that cannot be parsed and values that fall back
// quietly. A parse failure has to be reported exactly once, and the others not at all.
TEST(LogPlugin, TheEnvironmentReplacesTheFilterWhenItCanBeRead) {
  const std::string parse_message =
      "LogPlugin failed to parse filter from env: invalid filter directive \"kelvra_app=loud\": unknown "
      "level "
      "\"loud\" (expected trace, debug, info, warn, error or off)\n";
  struct Case {
    // Every row must hold a value, because the trace below dereferences it without a check.
    std::optional<std::string> env;
    Shown shown;
    bool parse_failed;
  };
  // In the first row the GPU warning shows, so the plugin's own platform::gpu=error is not merged
  // into the environment's directives. The third row names no default level, so targets other than
  // platform::gpu show nothing, not even the early error of kelvra_app. In the fourth row one bad
  // directive discards the whole value, including its valid "warn". The last two rows expect the
  // defaults without a message, as the build prints one only for parse errors.
  const Case cases[] = {
      {"warn,kelvra_app=debug", {true, true, true, true, true, false}, false},
      {"TRACE", {true, true, true, true, true, true}, false},
      {"platform::gpu=warn", {false, false, true, true, false, false}, false},
      {"warn,kelvra_app=loud", DEFAULTS, true},
      {"", DEFAULTS, false},
      {"kelvra_app=\xff", DEFAULTS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.env);
    const ChildRun run = build_and_log(c.env, "1");
    EXPECT_EQ(run.exit_code, 0);
    expect_shown(run.stderr_text, c.shown);
    if (c.parse_failed) {
      EXPECT_EQ(count(run.stderr_text, "LogPlugin failed"), 1u) << run.stderr_text;
      // The message comes before every log line, even the record written before the plugin,
      // because it is printed while the filter is still being chosen and the kept records come out
      // only once the log is set up.
      EXPECT_TRUE(run.stderr_text.starts_with(parse_message)) << run.stderr_text;
    } else {
      EXPECT_THAT(run.stderr_text, Not(HasSubstr("LogPlugin failed")));
    }
  }
}

TEST(LogPlugin, LevelAndFilterMakeTheFallback) {
  LogPlugin plugin;
  plugin.level = plog::Level::Warn;
  // The fallback is parsed leniently: the unreadable second directive is dropped and the rest
  // stays in force. That leaves WARN for every target but kelvra_app, which shows debug. The GPU
  // warning appears because this assignment also removed the default platform::gpu=error.
  plugin.filter = "kelvra_app=debug,bad directive";
  EXPECT_EQ(plugin.default_filter(), "WARN,kelvra_app=debug,bad directive");
  const ChildRun run = build_and_log(std::nullopt, "1", std::move(plugin));
  EXPECT_EQ(run.exit_code, 0);
  expect_shown(run.stderr_text, {true, true, true, true, true, false});
}

TEST(LogPlugin, ColoursOnlyATerminalUnlessNoColorIsSet) {
  // Tried in the parent first, so that a machine without pseudo-terminals skips the test rather
  // than failing it with exit code 3.
  if (!platform::testing::PseudoTerminal::open()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  struct Case {
    std::optional<std::string> no_color;
    bool on_terminal;
  };
  const Case cases[] = {{std::nullopt, true}, {"", true}, {"1", false}};
  for (const Case& c : cases) {
    const std::optional<std::string>& no_color = c.no_color;
    const bool on_terminal = c.on_terminal;
    SCOPED_TRACE(no_color.value_or("(unset)"));
    // Standard error is a pipe: plain text whatever NO_COLOR says.
    const ChildRun piped = build_and_log(std::nullopt, no_color);
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_THAT(piped.stderr_text, HasSubstr("engine info\n"));
    // The escape character starts each ANSI colour sequence, so its absence means that the text is
    // plain.
    EXPECT_EQ(piped.stderr_text.find('\x1b'), std::string::npos) << piped.stderr_text;

    // Standard error is a terminal: coloured unless NO_COLOR is set to something.
    const ChildRun on_tty = run_isolated([&] {
      auto terminal = platform::testing::PseudoTerminal::open();
      if (!terminal) std::_Exit(3);
      set_env(FILTER_ENV, std::nullopt);
      set_env("NO_COLOR", no_color);
      // Standard error must be the terminal before the plugin is built, since the build decides on
      // colours then by asking about stderr.
      if (dup2(terminal->terminal_fd(), STDERR_FILENO) < 0) std::_Exit(3);
      kelvra_app::App app;
      app.add_plugins(LogPlugin{});
      plog::info("kelvra_app::app", "engine info");
      // Whatever the stream still holds has to reach the terminal before its other end is read.
      std::fflush(stderr);
      const std::string written = terminal->read_written();
      // The child's standard error is the terminal now: the verdict goes out as the exit code.
      if (written.find("engine info") == std::string::npos) std::_Exit(4);
      // Fails in both directions: on colours that are missing and on colours that should not be
      // there.
      if ((written.find('\x1b') != std::string::npos) != on_terminal) std::_Exit(5);
    });
    EXPECT_EQ(on_tty.exit_code, 0) << "3: no terminal, 4: nothing written, 5: colours " << (on_terminal ? "missing" : "written");
  }
}

// The time as the text output writes it ("2026-12-16T04:20:06.123456Z"), which sorts as it runs.
std::string stamp(std::chrono::system_clock::time_point time) {
  // Whole seconds and the remaining microseconds are split from one integer count. For 1'500'000
  // that gives second 1 and fraction 500000, written "1970-01-01T00:00:01.500000Z".
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // The zero padding keeps the stamp at 27 characters (19 for date and time, the point, 6 digits
  // and Z). The string comparisons and the fixed offsets in the test below depend on that width.
  return fmt::format("{}.{:06}Z", std::string_view(text, n), micros % 1'000'000);
}

// Floods of trace and debug records written before the plugin, around a warning, an error and an
// info record: at each level the plugin can be given, what its filter shows of them comes out, in
// the order written, each line with the time the record was written, then the line on what was
// dropped, by level.
TEST(LogPlugin, WhatTheFilterWouldShowOfTheRecordsBeforeItComesOut) {
  struct Line {
    plog::Level level;
    std::string text;
  };
  std::vector<Line> kept = {{plog::Level::Warn, " WARN kelvra_app::app: w"}};
  // Each debug record took a trace record's place, the latest first; the 1000th found none left.
  for (int i = 0; i < 997; ++i)
    kept.push_back({plog::Level::Debug, fmt::format("DEBUG kelvra_app::app: d{}", i)});
  // The error and the info record each pushed out the latest debug record. Next to the warning
  // there was room for 999 debug records, d0 to d998; d998 and d997 then went, which leaves 997.
  // With the warning, the error and the info record that makes the 1000 that are kept.
  kept.push_back({plog::Level::Error, "ERROR kelvra_app::app: e"});
  kept.push_back({plog::Level::Info, " INFO kelvra_app::app: i"});
  // The line on the bound, checked on its own below: the app adds a debug record or two of its own
  // ("added plugin: ...") before the log is set up.
  kept.push_back({plog::Level::Warn, "BOUND"});
  kept.push_back({plog::Level::Info, " INFO kelvra_app::app: after"});

  for (const plog::Level level :
       {plog::Level::Error, plog::Level::Warn, plog::Level::Info, plog::Level::Debug, plog::Level::Trace}) {
    SCOPED_TRACE(plog::level_name(level));
    const ChildRun run = run_isolated([level] {
      set_env(FILTER_ENV, std::nullopt);
      set_env("NO_COLOR", "1");
      // More than the bound of 1000 on its own, so the store is already full when the warning
      // arrives and every later record has to displace one.
      for (int i = 0; i < 1200; ++i) plog::trace("kelvra_app::app", "t{}", i);
      const auto before = std::chrono::system_clock::now();
      plog::warn("kelvra_app::app", "w");
      const auto after = std::chrono::system_clock::now();
      for (int i = 0; i < 1200; ++i) plog::debug("kelvra_app::app", "d{}", i);
      plog::error("kelvra_app::app", "e");
      plog::info("kelvra_app::app", "i");
      // The log is set up in a later microsecond than the warning was written.
      while (stamp(std::chrono::system_clock::now()) <= stamp(after)) {
      }
      kelvra_app::App app;
      LogPlugin plugin;
      plugin.level = level;
      app.add_plugins(std::move(plugin));
      plog::info("kelvra_app::app", "after");
      // After the log's lines: the times the warning was written between.
      fmt::print(stderr, "written between {} {}\n", stamp(before), stamp(after));
    });
    ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
    std::vector<std::string> expected;
    for (const Line& line : kept) {
      // At Error only the error line is left; at Warn the warning, the error and the line on the
      // bound. Debug and Trace expect the same 1002 lines, because no trace record survived the
      // flood of debug records.
      if (plog::allows(plog::up_to(level), line.level)) expected.push_back(line.text);
    }
    std::vector<std::string> lines;
    std::string warn_time;
    std::string before, after;
    std::istringstream text(run.stderr_text);
    for (std::string line; std::getline(text, line);) {
      if (line.starts_with("written between ")) {
        // Skips the 16 characters of "written between "; the stamps hold no spaces, so the stream
        // splits them cleanly.
        std::istringstream(line.substr(16)) >> before >> after;
        continue;
      }
      // "2026-12-16T04:20:06.123456Z  WARN ...": the stamp, a space, the line's words.
      ASSERT_GT(line.size(), 28u) << line;
      // Characters 0 to 26 are the stamp and character 27 is the space behind it, which is why the
      // line's words start at 28.
      if (line.ends_with(" kelvra_app::app: w")) warn_time = line.substr(0, 27);
      int written = 0;
      int dropped_debug = 0;
      int tail = 0;
      // The return value counts the two numbers but not %n, and it would be 2 even if the text
      // after the second number differed. The tail settles that: it is set only when the whole
      // format matched, and it must equal the length of the rest of the line.
      if (std::sscanf(
              line.c_str() + 28,
              " WARN platform::log: Only 1000 of the %d records written before the log was set up were "
              "kept (dropped: %d debug, 1200 trace)%n",
              &written, &dropped_debug, &tail) == 2 &&
          tail == static_cast<int>(line.size() - 28)) {
        // Of the 1200 debug records 997 were kept, so 203 were dropped, plus any that the app
        // wrote itself.
        EXPECT_GE(dropped_debug, 203) << line;
        // With 203 dropped debug records the total is 1000 + 203 + 1200 = 2403, which is the two
        // floods of 1200 and the three single records.
        EXPECT_EQ(written, 1000 + dropped_debug + 1200) << line;
        lines.push_back("BOUND");
        continue;
      }
      lines.push_back(line.substr(28));
    }
    EXPECT_EQ(lines.size(), expected.size());
    // Compared as a plain truth value so that a failure prints the first 2000 characters rather
    // than two lists of about a thousand lines.
    EXPECT_TRUE(lines == expected) << run.stderr_text.substr(0, 2000);
    // At Error the warning is filtered out, so there is no time to compare.
    if (level != plog::Level::Error) {
      EXPECT_LE(before, warn_time);
      EXPECT_LE(warn_time, after)
          << "the warning shows the time it was written, not the time it was handed over";
    }
  }
}

// Collects records as strings for the layer and the logger below. Adding takes the lock, while the
// tests read the lines directly once their own logging calls have returned.
struct Kept {
  std::mutex lock;
  std::vector<std::string> lines;
  void add(const plog::Record& r) {
    std::lock_guard guard(lock);
    // Has neither stamp nor padding, unlike the text output: an info record reads "INFO
    // kelvra_app::app: kept".
    lines.push_back(std::string(plog::level_name(r.level)) + " " + r.target + ": " + r.message);
  }
};

// Holds only a reference, so the Kept it is given must outlive the registry that owns the layer.
class KeepLayer final : public plog::Layer {
 public:
  explicit KeepLayer(Kept& kept) : kept_(kept) {}
  void on_record(const plog::Record& record) override { kept_.add(record); }

 private:
  Kept& kept_;
};

TEST(LogPlugin, ExtraAndOutputLayersComeFromTheApp) {
  const ChildRun run = run_isolated([] {
    set_env(FILTER_ENV, std::nullopt);
    // Static because the installed subscriber lives until the process ends and its layers still
    // refer to these after the lambda has returned.
    static Kept extra;
    static Kept output;
    kelvra_app::App app;
    const kelvra_app::App* seen_app[2] = {nullptr, nullptr};
    LogPlugin plugin;
    plugin.extra_layer = [&](kelvra_app::App& a) -> plog::LayerBox {
      seen_app[0] = &a;
      return std::make_unique<KeepLayer>(extra);
    };
    plugin.output_layer = [&](kelvra_app::App& a) -> plog::LayerBox {
      seen_app[1] = &a;
      return std::make_unique<KeepLayer>(output);
    };
    app.add_plugins(std::move(plugin));
    // Checked right after add_plugins: both makers have run by then, and each was given the app
    // the plugin was added to.
    EXPECT_EQ(seen_app[0], &app);
    EXPECT_EQ(seen_app[1], &app);
    plog::info("kelvra_app::app", "kept");
    plog::debug("kelvra_app::app", "filtered for every layer");
    const std::vector<std::string> expected = {"INFO kelvra_app::app: kept"};
    // The debug record is missing here too, although the extra layer was added before the filter:
    // the filter decides for the whole registry, not just for the layers behind it.
    EXPECT_EQ(extra.lines, expected);
    EXPECT_EQ(output.lines, expected);
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.stderr_text, "") << "the output layer replaced the text on standard error";
}

TEST(LogPlugin, ASecondAppOnlyReportsThatEverythingIsSet) {
  const ChildRun run = run_isolated([] {
    set_env(FILTER_ENV, std::nullopt);
    set_env("NO_COLOR", "1");
    kelvra_app::App first;
    first.add_plugins(LogPlugin{});
    kelvra_app::App second;
    LogPlugin quiet;
    // Stricter than the first plugin's Info, so the info record below would vanish if the second
    // filter had taken effect.
    quiet.level = plog::Level::Error;
    second.add_plugins(std::move(quiet));
    plog::info("kelvra_app::app", "the first filter stays");
  });
  EXPECT_EQ(run.exit_code, 0);
  // Both installs fail for the second app, so the combined message is expected, and just once. It
  // reaches standard error through the first app's subscriber.
  EXPECT_EQ(
      count(run.stderr_text,
            "ERROR kelvra_log: Could not set global logger and tracing subscriber as they are already set. "
            "Consider disabling LogPlugin.\n"),
      1u)
      << run.stderr_text;
  EXPECT_THAT(run.stderr_text, HasSubstr("the first filter stays"));
}

class KeepLogger final : public plog::Logger {
 public:
  explicit KeepLogger(Kept& kept) : kept_(kept) {}
  // Accepts everything, so no record is held back by its level before it gets to log.
  bool enabled(plog::Level, std::string_view) const override { return true; }
  void log(const plog::Record& record) override { kept_.add(record); }

 private:
  Kept& kept_;
};

TEST(LogPlugin, AnEarlierLoggerOrSubscriberStaysInForce) {
  const ChildRun only_logger = run_isolated([] {
    static Kept kept;
    // With the logger's place taken, the plugin's bridge is refused while its registry is still
    // installed, which selects the message about the logger alone.
    ASSERT_TRUE(plog::install_logger(std::make_unique<KeepLogger>(kept)).has_value());
    kelvra_app::App app;
    app.add_plugins(LogPlugin{});
    // Looks for the message among the lines instead of comparing them all, since this logger takes
    // every level and may also hold records of the app itself.
    EXPECT_THAT(kept.lines,
                ::testing::Contains("ERROR kelvra_log: Could not set global logger as it is already set. "
                                    "Consider disabling LogPlugin."));
  });
  EXPECT_EQ(only_logger.exit_code, 0);
  // The plugin's registry is installed with its text output, but without the bridge no facade
  // record reaches it.
  EXPECT_EQ(only_logger.stderr_text, "") << "records keep going to the earlier logger";

  const ChildRun only_subscriber = run_isolated([] {
    static Kept kept;
    auto registry = std::make_unique<plog::Registry>();
    registry->with(std::make_unique<KeepLayer>(kept));
    // The reverse case: the bridge goes in and carries the facade's records to this earlier
    // registry, where the plugin's error about the subscriber is found.
    ASSERT_TRUE(plog::install_global_subscriber(std::move(registry)).has_value());
    kelvra_app::App app;
    app.add_plugins(LogPlugin{});
    EXPECT_THAT(
        kept.lines,
        ::testing::Contains("ERROR kelvra_log: Could not set global tracing subscriber as it is already set. "
                            "Consider disabling LogPlugin."));
  });
  EXPECT_EQ(only_subscriber.exit_code, 0);
  // The text output belongs to the registry that was refused, so nothing is written.
  EXPECT_EQ(only_subscriber.stderr_text, "");
}

}  // namespace log_plugin_test
}  // namespace kelvra_log
