#pragma once

#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"
#include "platform/log/level.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A level filter per target, read from a list of directives.
//
// Syntax: directives separated by commas; each is `target=level` or a bare
// `level`. Levels are trace, debug, info, warn, error and off, in any letter
// case. A target is a module path: segments of letters, digits, '_' or '-'
// joined by "::". Spaces and tabs around directives, targets and levels are
// ignored, and so are empty directives. A directive for a target applies to the
// target itself and to every "::" descendant of it; the longest matching target
// decides; a bare level is the default for targets no directive matches; with
// no default, such targets have nothing enabled. When a target (or the default)
// is given twice, the later directive wins.
//
//   "info"                                   info and above everywhere
//   "warn,kelvra_ecs=debug"                  debug for kelvra_ecs and kelvra_ecs::*
//   "kelvra_app=trace"                       only kelvra_app logs, at every level
namespace platform::log {

struct ParseError {
  std::string text;
};

struct FromEnvError {
  enum class Kind { Absent, NotUnicode, Parse };
  Kind kind;
  // For Parse, the parse error's text; otherwise a short description.
  std::string text;
};

class EnvFilter {
 public:
  // Enables nothing.
  EnvFilter() = default;

  // Fails on the first directive that cannot be read.
  [[nodiscard]] static platform::base::Expected<EnvFilter, ParseError> parse(std::string_view text);
  // Skips the directives that cannot be read.
  [[nodiscard]] static EnvFilter parse_lossy(std::string_view text);
  // Reads the directives from an environment variable. A variable that is
  // unset or holds no directive (only spaces, tabs and commas) is Absent; bytes
  // that are not UTF-8 are NotUnicode.
  [[nodiscard]] static platform::base::Expected<EnvFilter, FromEnvError> from_env(const char* name);

  // Runs on every log call: no allocation, and levels that no directive can
  // enable (or that every directive enables) are answered without a lookup.
  [[nodiscard]] bool enabled(Level level, std::string_view target) const noexcept {
    if (allows(min_, level)) return true;
    if (!allows(max_, level)) return false;
    return allows(level_for(target), level);
  }

  // The filter that applies to `target`.
  [[nodiscard]] LevelFilter level_for(std::string_view target) const noexcept;
  // The most verbose level enabled for any target.
  [[nodiscard]] LevelFilter max_level() const noexcept { return max_; }
  [[nodiscard]] LevelFilter default_level() const noexcept { return default_; }

 private:
  struct Directive {
    std::string target;
    LevelFilter level;
  };

  static platform::base::Expected<EnvFilter, ParseError> read(std::string_view text, bool lossy);
  void add(std::string_view target, LevelFilter level);
  void finish();

  LevelFilter default_ = LevelFilter::Off;
  LevelFilter min_ = LevelFilter::Off;
  LevelFilter max_ = LevelFilter::Off;
  // Directives read, bare levels and repeats included.
  std::size_t directive_count_ = 0;
  // Longest target first; scanned when there are only a few.
  std::vector<Directive> directives_;
  // Target -> level, used instead of the scan once there are many directives.
  platform::base::HashMap<std::string, LevelFilter> by_target_;
};

}  // namespace platform::log
