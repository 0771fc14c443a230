// Conditional blocks: the scope stack, the comparison of def values and the recognition of
// conditional directives.

#include <array>

#include "compose/preprocess/patterns.hpp"
#include "compose/preprocess/values.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"

namespace shadeloom::compose::preprocess {

namespace base = platform::base;

// Keeps one entry per open block above the file-level entry at the bottom. A plain conditional
// pushes an entry, while a chained one swaps the top entry, so a whole if/else chain takes up one
// level and needs one #endif.
base::Expected<void, ComposerErrorInner> Scope::branch(bool is_else, bool condition, std::size_t offset) {
  if (!is_else) {
    // A nested block is active only when its own condition holds and the enclosing text is active,
    // so a true condition inside a skipped block still gives Inactive.
    levels_.push_back(condition && active() ? ScopeLevel::Active : ScopeLevel::Inactive);
    return {};
  }
  // A chained branch replaces the previous branch of its chain; the file level has no chain.
  if (levels_.size() == 1)
    return base::Unexpected(ComposerErrorInner(ComposerErrorInner::ElseWithoutIf{offset}));
  const ScopeLevel previous = levels_.back();
  // The pop has to come before the call to active(), which must answer for the block around the
  // chain and not for the chain's previous branch.
  levels_.pop_back();
  if (!active()) {
    levels_.push_back(ScopeLevel::Inactive);
  } else if (previous == ScopeLevel::Inactive) {
    // Inactive under an active parent means that no earlier branch of the chain was taken, so this
    // branch's own condition decides.
    levels_.push_back(condition ? ScopeLevel::Active : ScopeLevel::Inactive);
  } else {
    // Both Active and AlreadyTaken lead here, so the mark lasts until the chain ends. With A and B
    // defined, "#ifdef A", "#else ifdef B", "#else" go Active, AlreadyTaken, AlreadyTaken; pushing
    // Inactive for the second would let the third be taken.
    levels_.push_back(ScopeLevel::AlreadyTaken);
  }
  return {};
}

// The file-level entry is never popped here: with one level left the #endif has no opener and is
// an error that leaves the stack as it was.
base::Expected<void, ComposerErrorInner> Scope::end(std::size_t offset) {
  if (levels_.size() <= 1)
    return base::Unexpected(ComposerErrorInner(ComposerErrorInner::ExtraEndif{offset}));
  levels_.pop_back();
  return {};
}

namespace {

// Both operands share one type, so a signed value is never compared with an unsigned one. The
// operator must match one of the six texts exactly; anything else becomes an error that carries
// the operator and the offset.
template <class T>
base::Expected<bool, ComposerErrorInner> compare(T value, T literal, std::string_view op,
                                                 std::size_t offset) {
  if (op == "==") return value == literal;
  if (op == "!=") return value != literal;
  if (op == "<") return value < literal;
  if (op == ">") return value > literal;
  if (op == "<=") return value <= literal;
  if (op == ">=") return value >= literal;
  return base::Unexpected(
      ComposerErrorInner(ComposerErrorInner::UnknownDefOperator{offset, std::string(op)}));
}

}  // namespace

// bool orders false before true, which is what the built-in comparison of bool does.
base::Expected<bool, ComposerErrorInner> act_on(bool value, bool literal, std::string_view op,
                                                std::size_t offset) {
  return compare(value, literal, op, offset);
}
base::Expected<bool, ComposerErrorInner> act_on(std::int32_t value, std::int32_t literal, std::string_view op,
                                                std::size_t offset) {
  return compare(value, literal, op, offset);
}
base::Expected<bool, ComposerErrorInner> act_on(std::uint32_t value, std::uint32_t literal,
                                                std::string_view op, std::size_t offset) {
  return compare(value, literal, op, offset);
}

// Tells whether a line is a conditional directive and which def it names, and applies it to the
// scope when one is given. With a null scope the line is only recognised: nothing is evaluated and
// no error can arise. A failure in the scope or the comparison is passed on to the caller.
base::Expected<ScopeCheck, ComposerErrorInner> Preprocessor::check_scope(const ShaderDefs& shader_defs,
                                                                         std::string_view line, Scope* scope,
                                                                         std::size_t offset) const {
  const detail::Patterns& p = patterns();
  // Every conditional directive starts with '#': most code lines are settled without a pattern test.
  if (!detail::starts_with_hash(line)) return ScopeCheck{};
  std::array<re2::StringPiece, 5> groups;

  for (const RE2* re : {&p.ifdef, &p.ifndef}) {
    if (!detail::match_with(*re, re == &p.ifdef ? "ifdef" : "ifndef", line, groups.data(), 3)) continue;
    const std::string_view name = detail::group_text(groups[2]);
    // RE2 leaves a group that took no part in the match with a null data pointer, which is how a
    // chained form is told from a plain one.
    const bool is_else = groups[1].data() != nullptr;
    // Only presence counts here, so a def whose value is Bool false still satisfies #ifdef.
    const bool defined = shader_defs.contains(name);
    if (scope != nullptr) {
      auto branched = scope->branch(is_else, re == &p.ifdef ? defined : !defined, offset);
      if (!branched) return base::Unexpected(std::move(branched).error());
    }
    return ScopeCheck{true, name};
  }

  if (detail::match_with(p.if_compare, "if", line, groups.data(), 5)) {
    const std::string_view name = detail::group_text(groups[2]);
    // Returning before the lookup lets a caller collect def names from a source without having
    // values for them.
    if (scope == nullptr) return ScopeCheck{true, name};
    const bool is_else = groups[1].data() != nullptr;
    const std::string_view op = detail::group_text(groups[3]);
    const std::string_view value_text = detail::group_text(groups[4]);
    const auto def = shader_defs.find(name);
    // A comparison needs a value, so a missing def is an error here, where #ifdef would just be
    // false. The lookup runs whether or not the enclosing block is active.
    if (def == shader_defs.end()) {
      return base::Unexpected(ComposerErrorInner(ComposerErrorInner::UnknownDef{offset, std::string(name)}));
    }
    // The kind of the stored value, not the look of the literal, picks the parser. Against an Int
    // def "-1" parses, against a UInt def the same text is reported as an invalid comparison, and
    // so is "1" against a Bool def.
    const ShaderDefValue value = def->second;
    const auto invalid = [&] {
      return base::Unexpected(ComposerErrorInner(ComposerErrorInner::DefComparisonInvalid{
          offset, std::string(name), std::string(kind_name(value.kind())), std::string(value_text)}));
    };
    base::Expected<bool, ComposerErrorInner> condition = false;
    switch (value.kind()) {
      case ShaderDefValue::Kind::Bool: {
        const std::optional<bool> literal = detail::parse_bool(value_text);
        if (!literal) return invalid();
        condition = act_on(value.as_bool(), *literal, op, offset);
        break;
      }
      case ShaderDefValue::Kind::Int: {
        const std::optional<std::int32_t> literal = detail::parse_int(value_text);
        if (!literal) return invalid();
        condition = act_on(value.as_int(), *literal, op, offset);
        break;
      }
      case ShaderDefValue::Kind::UInt: {
        const std::optional<std::uint32_t> literal = detail::parse_uint(value_text);
        if (!literal) return invalid();
        condition = act_on(value.as_uint(), *literal, op, offset);
        break;
      }
    }
    // This tests for an error, not for a false condition. It comes before the branch call so that
    // an unknown operator leaves the scope stack unchanged.
    if (!condition) return base::Unexpected(std::move(condition).error());
    auto branched = scope->branch(is_else, *condition, offset);
    if (!branched) return base::Unexpected(std::move(branched).error());
    return ScopeCheck{true, name};
  }

  if (detail::match_with(p.else_, "else", line, nullptr, 0)) {
    if (scope != nullptr) {
      // A bare #else is the chain's last branch: taken when no earlier branch was.
      auto branched = scope->branch(true, true, offset);
      if (!branched) return base::Unexpected(std::move(branched).error());
    }
    return ScopeCheck{true, std::nullopt};
  }

  if (detail::match_with(p.endif, "endif", line, nullptr, 0)) {
    if (scope != nullptr) {
      auto ended = scope->end(offset);
      if (!ended) return base::Unexpected(std::move(ended).error());
    }
    return ScopeCheck{true, std::nullopt};
  }

  // A line that starts with '#' but matches none of the patterns is answered like a code line,
  // without an error.
  return ScopeCheck{};
}

}  // namespace shadeloom::compose::preprocess
