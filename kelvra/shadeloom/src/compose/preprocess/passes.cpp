// The two passes over a whole source: preprocessing with a def set, and the metadata pass that reads
// every branch without evaluating any condition.

#include <algorithm>
#include <array>

#include "compose/preprocess/patterns.hpp"
#include "compose/preprocess/values.hpp"
#include "platform/base/panic.hpp"
#include "shadeloom/compose/comment_strip_iter.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/parse_imports.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace shadeloom::compose::preprocess {

namespace base = platform::base;
namespace imports = parse_imports;
using comment_strip_iter::CommentReplaceIter;
using comment_strip_iter::LineIter;

namespace {

// Each use of a def in `line` (by `re`, `braced` when it is the #{NAME} form) replaced by the def's
// value text; uses of names that are no defs kept as they are.
void replace_def_uses(const RE2& re, bool braced, std::string_view line, const ShaderDefs& shader_defs,
                      std::string& out) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::optional<detail::DefUse> use = detail::find_def_use(re, braced, line, pos);
    if (!use) break;
    out.append(line.substr(pos, use->start - pos));
    const auto def = shader_defs.find(use->name);
    if (def == shader_defs.end()) {
      out.append(line.substr(use->start, use->end - use->start));
    } else {
      out += def->second.value_as_string();
    }
    pos = use->end;
  }
  out.append(line.substr(std::min(pos, line.size())));
}

// The line with its def uses, #NAME and then #{NAME}, replaced by the values of the defs they name:
// the line itself when it holds no '#', else the text built in `buffer` (`scratch` holds the step
// between the two forms).
std::string_view substitute_defs(const detail::Patterns& p, std::string_view line,
                                 const ShaderDefs& shader_defs, std::string& buffer, std::string& scratch) {
  if (line.find('#') == std::string_view::npos) return line;
  scratch.clear();
  replace_def_uses(p.def_use, false, line, shader_defs, scratch);
  buffer.clear();
  if (scratch.find('#') == std::string::npos) {
    buffer.swap(scratch);
  } else {
    replace_def_uses(p.def_use_braced, true, scratch, shader_defs, buffer);
  }
  return buffer;
}

// The names of every def use, #NAME and #{NAME}, of a line.
void collect_def_uses(const detail::Patterns& p, std::string_view line, base::HashSet<std::string>& names) {
  if (line.find('#') == std::string_view::npos) return;
  for (const bool braced : {false, true}) {
    const RE2& re = braced ? p.def_use_braced : p.def_use;
    std::size_t pos = 0;
    while (pos < line.size()) {
      const std::optional<detail::DefUse> use = detail::find_def_use(re, braced, line, pos);
      if (!use) break;
      if (!names.contains(use->name)) names.emplace(use->name);
      pos = use->end;
    }
  }
}

// Whether rewriting imported names can change `line` or record a use: only a path with "::" or an
// identifier equal to a declared name can, and such an identifier is a piece of the line's text. A
// long table is not searched name by name.
bool may_name_imports(std::string_view line, const imports::DeclaredImports& declared) {
  constexpr std::size_t SEARCHED_NAMES = 64;
  if (line.find("::") != std::string_view::npos || declared.size() > SEARCHED_NAMES) return true;
  for (const auto& [name, paths] : declared) {
    if (line.find(name) != std::string_view::npos) return true;
  }
  return false;
}

// How much name rewriting may add over one pass. A name declared by k directives is written k times
// at each use (and recorded k times as a used item), so a hostile source could multiply its size by
// its directive count at every use. The text rewriting adds, which also bounds the items recorded
// (each is written as part of a longer decorated name), may total EXPANSION_PER_BYTE_AND_DIRECTIVE
// times the source's size times one more than the import directives read so far, and never more
// than MAX_EXPANSION_BYTES. Real shaders stay far below both.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(std::size_t source_size) noexcept : source_size_(source_size) {}

  void add_directive() noexcept { ++directives_; }

  // Counts a line rewritten from `before` to `after` bytes; false once the budget is spent.
  [[nodiscard]] bool spend(std::size_t before, std::size_t after) noexcept {
    if (after > before) spent_ += after - before;
    const std::size_t per_directive = (source_size_ + 1) * EXPANSION_PER_BYTE_AND_DIRECTIVE;
    const std::size_t limit = directives_ + 1 > MAX_EXPANSION_BYTES / per_directive
                                  ? MAX_EXPANSION_BYTES
                                  : std::min(per_directive * (directives_ + 1), MAX_EXPANSION_BYTES);
    return spent_ <= limit;
  }

 private:
  static constexpr std::size_t EXPANSION_PER_BYTE_AND_DIRECTIVE = 16;
  static constexpr std::size_t MAX_EXPANSION_BYTES = std::size_t{256} << 20;

  std::size_t source_size_;
  std::size_t directives_ = 0;
  std::size_t spent_ = 0;
};

ComposerErrorInner expansion_error(std::size_t offset) {
  return ComposerErrorInner::ImportSyntax{offset, std::string(EXPANSION_LIMIT_MESSAGE)};
}

// Reads the lines of one #import directive, starting with `first`, until its braces balance or the
// source ends, and parses it into `declared`. `on_line` sees each line of the block as it is taken,
// `before_next` runs before each further line is fetched.
template <class OnLine, class NextLine>
base::Expected<void, ComposerErrorInner> read_import_block(std::string_view first,
                                                           std::size_t directive_offset,
                                                           imports::DeclaredImports& declared, OnLine on_line,
                                                           NextLine next_line) {
  std::string directive;
  std::size_t braces = 0;
  std::optional<std::string_view> line = first;
  while (true) {
    on_line(*line);
    for (const char c : *line) {
      if (c == '{') ++braces;
    }
    for (const char c : *line) {
      if (c == '}' && braces > 0) --braces;
    }
    directive.append(*line);
    directive.push_back('\n');
    if (braces == 0) break;
    line = next_line();
    if (!line) break;
  }
  auto parsed = imports::parse_imports(directive, declared);
  if (!parsed) {
    return base::Unexpected(ComposerErrorInner(ComposerErrorInner::ImportSyntax{
        directive_offset + parsed.error().position, std::string(parsed.error().message)}));
  }
  return {};
}

}  // namespace

base::Expected<PreprocessedSource, ComposerErrorInner> Preprocessor::preprocess(
    std::string_view source, const ShaderDefs& shader_defs) const {
  const detail::Patterns& p = patterns();
  LineIter stripped_lines(source);
  LineIter raw_lines(source);
  CommentReplaceIter stripped(stripped_lines);
  imports::DeclaredImports declared;
  imports::UsedImports used;
  imports::UsedImports discarded;
  std::string raw_buffer;
  std::string line_buffer;
  std::string emitted_buffer;
  std::string scratch;
  Scope scope;
  ExpansionBudget budget(source.size());
  std::string out;
  out.reserve(source.size() + source.size() / 8);
  std::size_t offset = 0;

  const auto blank = [&](std::string_view line) {
    out.append(line.size(), ' ');
    offset += line.size() + 1;
  };

  for (std::optional<std::string_view> next = stripped.next(); next; next = stripped.next()) {
    const std::string_view line = *next;
    const std::string_view raw = *raw_lines.next();
    const bool directive = detail::starts_with_hash(line);
    std::array<re2::StringPiece, 2> groups;
    if (directive && detail::match_with(p.version, "version", line, groups.data(), 2)) {
      const std::string_view version = detail::group_text(groups[1]);
      if (version != "440" && version != "450") {
        return base::Unexpected(ComposerErrorInner(ComposerErrorInner::GlslVersionUnsupported{offset}));
      }
      blank(line);
    } else if (auto check = check_scope(shader_defs, line, &scope, offset); !check) {
      return base::Unexpected(std::move(check).error());
    } else if (check->is_conditional_directive) {
      blank(line);
    } else if (directive && (detail::match_with(p.import_path, "define_import_path", line, nullptr, 0) ||
                             detail::match_with(p.define, "define", line, nullptr, 0))) {
      blank(line);
    } else if (!scope.active()) {
      blank(line);
    } else if (directive && detail::match_with(p.import, "import", line, nullptr, 0)) {
      bool first = true;
      auto read = read_import_block(
          line, offset, declared,
          [&](std::string_view block_line) {
            if (!first) out.push_back('\n');
            first = false;
            blank(block_line);
          },
          [&]() -> std::optional<std::string_view> {
            std::optional<std::string_view> following = stripped.next();
            if (following) raw_lines.next();
            return following;
          });
      if (!read) return base::Unexpected(std::move(read).error());
      budget.add_directive();
    } else {
      const std::string_view substituted_raw = substitute_defs(p, raw, shader_defs, raw_buffer, scratch);
      const std::string_view substituted = substitute_defs(p, line, shader_defs, line_buffer, scratch);
      // The used items come from the comment-blanked line, where an ambiguous name is an error. It
      // runs first so that a failing line is not rewritten at all: an ambiguous name writes each of
      // its paths at every use.
      std::optional<std::string> checked;
      if (may_name_imports(substituted, declared)) {
        auto rewritten = imports::substitute_identifiers(substituted, offset, declared, used, false);
        if (!rewritten) {
          return base::Unexpected(ComposerErrorInner(ComposerErrorInner::ImportSyntax{
              rewritten.error().position, std::string(imports::AMBIGUOUS_IMPORT_MESSAGE)}));
        }
        checked = std::move(*rewritten);
        if (!budget.spend(substituted.size(), checked->size()))
          return base::Unexpected(expansion_error(offset));
      }
      // The emitted line keeps its comments, and names inside them are rewritten too. A line without
      // comments rewrites as the blanked one did, and one that names no import stays as it is.
      std::string_view emitted = substituted_raw;
      if (substituted_raw == substituted) {
        if (checked) emitted = *checked;
      } else if (may_name_imports(substituted_raw, declared)) {
        auto rewritten = imports::substitute_identifiers(substituted_raw, offset, declared, discarded, true);
        if (!rewritten) base::panic("imported-name substitution failed with ambiguous names allowed");
        discarded.clear();
        if (!budget.spend(substituted_raw.size(), rewritten->size())) {
          return base::Unexpected(expansion_error(offset));
        }
        emitted_buffer = std::move(*rewritten);
        emitted = emitted_buffer;
      }
      out += emitted;
      if (line.size() > emitted.size()) out.append(line.size() - emitted.size(), ' ');
      offset += substituted_raw.size() + 1;
    }
    out.push_back('\n');
  }

  if (scope.levels().size() != 1) {
    return base::Unexpected(ComposerErrorInner(ComposerErrorInner::MissingEndif{offset}));
  }
  PreprocessedSource result;
  result.text = std::move(out);
  result.imports.reserve(used.size());
  for (auto& [path, import] : used) result.imports.push_back(std::move(import));
  return result;
}

base::Expected<PreprocessorMetaData, ComposerErrorInner> Preprocessor::get_preprocessor_metadata(
    std::string_view source, bool allow_defines) const {
  const detail::Patterns& p = patterns();
  auto extracted = wgsl_directives::extract_wgsl_directives(*this, source);
  if (!extracted) return base::Unexpected(std::move(extracted).error());

  PreprocessorMetaData meta;
  meta.stripped_source = std::move(extracted->first);
  meta.directives = std::move(extracted->second);
  imports::DeclaredImports declared;
  imports::UsedImports used;
  const ShaderDefs no_defs;
  ExpansionBudget budget(meta.stripped_source.size());
  std::size_t offset = 0;

  LineIter lines(meta.stripped_source);
  CommentReplaceIter stripped(lines);
  for (std::optional<std::string_view> next = stripped.next(); next; next = stripped.next()) {
    std::string_view line = *next;
    const bool directive = detail::starts_with_hash(line);
    std::array<re2::StringPiece, 3> groups;

    auto check = check_scope(no_defs, line, nullptr, offset);
    if (!check) base::panic("a conditional directive failed to read without a scope");
    if (check->is_conditional_directive) {
      if (check->def_name) meta.referenced_defs.emplace(*check->def_name);
    } else if (directive && detail::match_with(p.import, "import", line, nullptr, 0)) {
      const std::size_t directive_offset = offset;
      bool first = true;
      auto read = read_import_block(
          line, directive_offset, declared,
          [&](std::string_view block_line) {
            if (!first) offset += line.size() + 1;
            first = false;
            line = block_line;
          },
          [&] { return stripped.next(); });
      if (!read) return base::Unexpected(std::move(read).error());
      budget.add_directive();
    } else if (directive && detail::match_with(p.import_path, "define_import_path", line, groups.data(), 2)) {
      meta.import_path = std::string(detail::group_text(groups[1]));
    } else if (directive && detail::match_with(p.define, "define", line, groups.data(), 3)) {
      if (!allow_defines) {
        return base::Unexpected(ComposerErrorInner(ComposerErrorInner::DefineOutsideTopLevel{offset}));
      }
      meta.defines.insert_or_assign(
          std::string(detail::group_text(groups[1])),
          detail::define_value(groups[2].data() == nullptr ? std::nullopt
                                                           : std::optional(detail::group_text(groups[2]))));
    } else {
      collect_def_uses(p, line, meta.referenced_defs);
      if (may_name_imports(line, declared)) {
        auto substituted = imports::substitute_identifiers(line, offset, declared, used, true);
        if (!substituted) base::panic("imported-name substitution failed with ambiguous names allowed");
        if (!budget.spend(line.size(), substituted->size())) return base::Unexpected(expansion_error(offset));
      }
    }
    offset += line.size() + 1;
  }

  meta.imports.reserve(used.size());
  for (auto& [path, import] : used) meta.imports.push_back(std::move(import));
  return meta;
}

std::tuple<std::optional<std::string>, std::vector<ImportDefinition>, ShaderDefs> get_preprocessor_data(
    std::string_view source) {
  auto meta = PREPROCESSOR().get_preprocessor_metadata(source, true);
  if (!meta) return {};
  std::vector<ImportDefinition> definitions;
  definitions.reserve(meta->imports.size());
  for (ImportDefWithOffset& import : meta->imports) definitions.push_back(std::move(import.definition));
  return {std::move(meta->import_path), std::move(definitions), std::move(meta->defines)};
}

}  // namespace shadeloom::compose::preprocess
