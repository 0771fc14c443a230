/*
 * Reads a comma-separated text of directives into a filter and answers which level holds for a
 * target. Each piece is trimmed, parsed by read_directive and stored by add, a bare level becoming
 * the default and a target its own entry. Once the last one is in, finish must run: it works out
 * the bounds and, for few targets, moves them from the hash map into a list sorted longest first.
 * level_for tells the two forms apart by whether the map is empty, and in both the longest
 * matching target wins.
 */
#include "platform/log/env_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace platform::log {
namespace {

using platform::base::Expected;
using platform::base::Unexpected;

// Up to this many directives a scan beats hashing every prefix of the target.
constexpr std::size_t SCAN_LIMIT = 8;
// Longest piece of hostile input quoted back in an error message.
constexpr std::size_t QUOTE_LIMIT = 64;

// Strips spaces and tabs alone: a line break stays in the text, so a level followed by one is not
// recognised.
std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The text between quotes, with anything but printable ASCII escaped so that an
// error message never carries control codes to a terminal, and long input cut.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t shown = 0;
  for (const char c : text) {
    // The limit counts input bytes, not what is written for them: 64 control bytes come out as 256
    // characters. Text of exactly 64 bytes ends the loop first and gets no dots.
    if (shown == QUOTE_LIMIT) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
    ++shown;
  }
  out += '"';
  return out;
}

bool is_segment_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Accepts one or more non-empty segments joined by "::". "a::b" passes; "a::" fails on the empty
// segment after the separator, "a:b" on the single colon, and empty text on its first segment.
bool is_valid_target(std::string_view target) noexcept {
  std::size_t i = 0;
  for (;;) {
    const std::size_t start = i;
    while (i < target.size() && is_segment_char(target[i])) ++i;
    if (i == start) return false;
    if (i == target.size()) return true;
    if (target.substr(i, 2) != "::") return false;
    i += 2;
  }
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // These bounds hold for the second byte only, where some leads allow less than 80 to BF; later
    // bytes take the full range. E0 80 80 is refused because 80 is below A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

struct Parsed {
  std::string_view target;  // empty for a bare level
  LevelFilter level;
};

// Without an '=' the directive has to be a level, so a target alone is an error. The target
// returned is a view into the caller's text, which must live until add has copied it.
Expected<Parsed, std::string> read_directive(std::string_view directive) {
  const auto unknown_level = [](std::string_view text) {
    return Unexpected(
        fmt::format("unknown level {} (expected trace, debug, info, warn, error or off)", quoted(text)));
  };
  const std::size_t equals = directive.find('=');
  if (equals == std::string_view::npos) {
    const auto level = parse_level_filter(directive);
    if (!level) return unknown_level(directive);
    return Parsed{{}, *level};
  }
  const std::string_view target = trim(directive.substr(0, equals));
  const std::string_view level_text = trim(directive.substr(equals + 1));
  // The split was at the first '=', so a second one ends up here: "a=b=info" leaves "b=info" as
  // the level text.
  if (level_text.find('=') != std::string_view::npos) return Unexpected(std::string("more than one '='"));
  if (target.empty()) return Unexpected(std::string("the target before '=' is empty"));
  if (level_text.empty()) return Unexpected(std::string("the level after '=' is empty"));
  if (!is_valid_target(target)) return Unexpected(fmt::format("invalid target {}", quoted(target)));
  const auto level = parse_level_filter(level_text);
  if (!level) return unknown_level(level_text);
  return Parsed{target, *level};
}

bool matches(std::string_view directive, std::string_view target) noexcept {
  if (!target.starts_with(directive)) return false;
  // The directive must end where a segment ends: "kelvra_ecs" covers "kelvra_ecs::entity" but not
  // "kelvra_ecs_extra".
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

Expected<EnvFilter, ParseError> EnvFilter::parse(std::string_view text) { return read(text, false); }

// The dereference relies on read returning no error when lossy is true: pieces that fail to parse
// are skipped there.
EnvFilter EnvFilter::parse_lossy(std::string_view text) { return *read(text, true); }

Expected<EnvFilter, FromEnvError> EnvFilter::from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return Unexpected(FromEnvError{FromEnvError::Kind::Absent, fmt::format("{} is not set", name)});
  }
  const std::string_view text(value, std::strlen(value));
  if (!is_valid_utf8(text)) {
    return Unexpected(
        FromEnvError{FromEnvError::Kind::NotUnicode, fmt::format("{} is not valid UTF-8", name)});
  }
  auto filter = parse(text);
  if (!filter) return Unexpected(FromEnvError{FromEnvError::Kind::Parse, std::move(filter.error().text)});
  // A variable that is set but holds only blanks and commas counts as absent, so callers handle it
  // like an unset one.
  if (filter->directive_count_ == 0) {
    return Unexpected(FromEnvError{FromEnvError::Kind::Absent, fmt::format("{} holds no directives", name)});
  }
  return std::move(*filter);
}

Expected<EnvFilter, ParseError> EnvFilter::read(std::string_view text, bool lossy) {
  EnvFilter filter;
  std::size_t begin = 0;
  // At begin == size the substr is still valid and gives an empty piece, which is skipped. "info,"
  // runs with begin 0, then 5, and stops at 6.
  while (begin <= text.size()) {
    std::size_t end = text.find(',', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view directive = trim(text.substr(begin, end - begin));
    begin = end + 1;
    if (directive.empty()) continue;
    auto parsed = read_directive(directive);
    if (!parsed) {
      if (lossy) continue;
      return Unexpected(
          ParseError{fmt::format("invalid filter directive {}: {}", quoted(directive), parsed.error())});
    }
    filter.add(parsed->target, parsed->level);
  }
  filter.finish();
  return filter;
}

// The last directive for a target wins, as does the last bare level, yet each one is counted:
// "a=debug,a=warn" keeps warn and counts 2.
void EnvFilter::add(std::string_view target, LevelFilter level) {
  ++directive_count_;
  if (target.empty()) {
    default_ = level;
  } else {
    by_target_.insert_or_assign(std::string(target), level);
  }
}

void EnvFilter::finish() {
  // The default belongs in both bounds, since targets that match no directive get it.
  min_ = default_;
  max_ = default_;
  for (const auto& [target, level] : by_target_) {
    min_ = std::min(min_, level);
    max_ = std::max(max_, level);
  }
  if (by_target_.size() > SCAN_LIMIT) return;
  directives_.reserve(by_target_.size());
  for (auto& [target, level] : by_target_) directives_.push_back({target, level});
  // Targets of the same length never both match one target, so this order
  // only needs longest first; the text breaks ties to keep it reproducible.
  std::sort(directives_.begin(), directives_.end(), [](const Directive& a, const Directive& b) {
    return a.target.size() != b.target.size() ? a.target.size() > b.target.size() : a.target < b.target;
  });
  // Emptying the map is what sends level_for to the sorted list.
  by_target_.clear();
}

LevelFilter EnvFilter::level_for(std::string_view target) const noexcept {
  if (by_target_.empty()) {
    for (const Directive& directive : directives_) {
      if (matches(directive.target, target)) return directive.level;
    }
    return default_;
  }
  // The target itself, then each prefix that ends before a "::", longest first.
  std::string_view candidate = target;
  for (;;) {
    if (!candidate.empty()) {
      if (const auto found = by_target_.find(candidate); found != by_target_.end()) return found->second;
    }
    // Must come before the search below: for an empty candidate size() - 1 would wrap round, and a
    // target such as "::a" would find the same separator forever.
    if (candidate.empty()) return default_;
    // Starting at the candidate's last character skips the separator that ended it, so each round
    // is shorter: "a::b::c", then "a::b", then "a".
    const std::size_t separator = target.rfind("::", candidate.size() - 1);
    if (separator == std::string_view::npos) return default_;
    candidate = target.substr(0, separator);
  }
}

}  // namespace platform::log
