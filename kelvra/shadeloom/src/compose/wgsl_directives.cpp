/*
 * Lifts enable, requires and diagnostic directives out of the head of a WGSL source and can write
 * them back as one merged block. extract_wgsl_directives walks the source line by line, moving
 * matched directives into a WgslDirectives and copying the other lines. Each removed directive
 * leaves an empty line, so the lines after it keep their numbers. to_wgsl_string later turns the
 * collected directives into text.
 */
#include "shadeloom/compose/wgsl_directives.hpp"

#include <array>
#include <set>

#include "compose/preprocess/patterns.hpp"
#include "compose/text.hpp"
#include "shadeloom/compose/comment_strip_iter.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace shadeloom::compose::wgsl_directives {
namespace {

namespace base = platform::base;
using text::trim;

// The comma-separated extension names of an enable or requires directive, trimmed, empty pieces
// dropped.
std::vector<std::string> parse_extension_list(std::string_view list) {
  // For "f16, , subgroups," this gives f16 and subgroups. A list of nothing but commas and white
  // space gives an empty vector, which the extraction reports as an error.
  std::vector<std::string> extensions;
  list = trim(list);
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view piece = trim(list.substr(0, comma));
    if (!piece.empty()) extensions.emplace_back(piece);
    // The last piece must leave the loop here: npos + 1 wraps to 0, so remove_prefix would take
    // nothing away and the loop would never end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return extensions;
}

ComposerErrorInner invalid(std::string_view directive, std::size_t line_index, std::string reason) {
  return ComposerErrorInner::WgslDirectiveInvalid{line_index, std::string(directive), std::move(reason)};
}

bool starts_with_directive_word(std::string_view trimmed) {
  return trimmed.starts_with("enable") || trimmed.starts_with("requires") ||
         trimmed.starts_with("diagnostic");
}

// The keyword brings its own trailing space, so "enable " with f16 and subgroups gives "enable
// f16, subgroups;". An empty set writes nothing, not even the keyword.
void write_sorted_line(std::string& out, std::string_view keyword, const std::set<std::string_view>& names) {
  if (names.empty()) return;
  out += keyword;
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ", ";
    out += name;
    first = false;
  }
  out += ";\n";
}

}  // namespace

std::vector<std::string> parse_enable_directive(std::string_view list) { return parse_extension_list(list); }
std::vector<std::string> parse_requires_directive(std::string_view list) {
  return parse_extension_list(list);
}

// Extensions from all directives of a kind merge into one line, so two enables that both name f16
// yield it once. Diagnostics are written one per line in stored order, repeats included.
std::string WgslDirectives::to_wgsl_string() const {
  std::string out;
  std::set<std::string_view> names;  // ordered byte-wise, each name once
  for (const EnableDirective& directive : enables)
    names.insert(directive.extensions.begin(), directive.extensions.end());
  write_sorted_line(out, "enable ", names);
  // The set is shared by both kinds, so without this the enabled names would show up in the
  // requires line too.
  names.clear();
  for (const RequiresDirective& directive : requires_) {
    names.insert(directive.extensions.begin(), directive.extensions.end());
  }
  write_sorted_line(out, "requires ", names);
  for (const DiagnosticDirective& directive : diagnostics) {
    out += "diagnostic(";
    out += directive.severity;
    out += ", ";
    out += directive.rule;
    out += ");\n";
  }
  // An empty line sets the block apart from whatever follows it; with no directives the result
  // stays empty.
  if (!out.empty()) out += '\n';
  return out;
}

// Returns the source without its directives, paired with what was collected. The first invalid
// directive ends the pass with an error holding its trimmed text and zero-based line index, and no
// partial result is returned.
base::Expected<std::pair<std::string, WgslDirectives>, ComposerErrorInner> extract_wgsl_directives(
    const preprocess::Preprocessor& preprocessor, std::string_view source) {
  const preprocess::detail::Patterns& patterns = preprocessor.patterns();
  WgslDirectives directives;
  std::string out;
  out.reserve(source.size());
  comment_strip_iter::LineIter lines(source);
  bool scanning = true;
  std::size_t line_index = 0;
  for (std::optional<std::string_view> next = lines.next(); next; next = lines.next(), ++line_index) {
    const std::string_view line = *next;
    // The line feed goes before every line but the first, and before the line is examined, so a
    // directive that is dropped still leaves its line in place.
    if (line_index != 0) out += '\n';
    // Once the head is over, the rest is copied untouched, so a directive further down stays in
    // the text.
    if (!scanning) {
      out += line;
      continue;
    }
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.starts_with("//")) {
      out += line;
      continue;
    }
    std::array<re2::StringPiece, 3> groups;
    const re2::StringPiece input(trimmed.data(), trimmed.size());
    const bool is_enable = patterns.enable.Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), 2);
    // The requires pattern is tried only when enable did not match, so the groups hold the
    // captures of whichever pattern succeeded.
    if (is_enable || patterns.requires_.Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), 2)) {
      const std::string_view list(groups[1].data(), groups[1].size());
      std::vector<std::string> extensions =
          is_enable ? parse_enable_directive(list) : parse_requires_directive(list);
      if (extensions.empty())
        return base::Unexpected(invalid(trimmed, line_index, "No extensions specified"));
      if (is_enable) {
        directives.enables.push_back({std::move(extensions), line_index});
      } else {
        directives.requires_.push_back({std::move(extensions), line_index});
      }
      continue;  // the directive line becomes an empty line
    }
    if (patterns.diagnostic.Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), 3)) {
      const std::string_view severity = trim(std::string_view(groups[1].data(), groups[1].size()));
      const std::string_view rule = trim(std::string_view(groups[2].data(), groups[2].size()));
      // The severity is compared exactly after trimming: " warn " passes, "Warn" is rejected. The
      // rule name is stored without a check.
      if (severity != "off" && severity != "info" && severity != "warn" && severity != "error") {
        return base::Unexpected(invalid(
            trimmed, line_index,
            "Invalid severity '" + std::string(severity) + "'. Must be one of: off, info, warn, error"));
      }
      directives.diagnostics.push_back({std::string(severity), std::string(rule), line_index});
      continue;
    }
    out += line;
    // A malformed directive (no semicolon, say) stays in the text but keeps the scan going; any
    // other line ends the head of the source.
    scanning = starts_with_directive_word(trimmed);
  }
  return std::pair<std::string, WgslDirectives>(std::move(out), std::move(directives));
}

}  // namespace shadeloom::compose::wgsl_directives
