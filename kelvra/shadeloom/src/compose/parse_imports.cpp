#include "shadeloom/compose/parse_imports.hpp"

#include <optional>
#include <utility>

#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"
#include "shadeloom/compose/tokenizer.hpp"

namespace shadeloom::compose::parse_imports {
namespace {

using tokenizer::Token;

constexpr std::string_view LOG_TARGET = "shadeloom::compose::parse_imports";
constexpr std::string_view MODULE_MARKER = "X_shadeloom_mod_X";
constexpr char CLOSING_MARK = 'X';
constexpr std::string_view BASE32_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

platform::base::Unexpected<ImportError> fail(std::string_view message, std::size_t position) {
  return platform::base::Unexpected(ImportError{message, position});
}

// Unpadded base32 of `bytes`, most significant bits first.
void append_base32(std::string& out, std::string_view bytes) {
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char byte : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(byte);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += BASE32_ALPHABET[(buffer >> bits) & 0x1FU];
    }
    buffer &= (1U << bits) - 1U;
  }
  if (bits > 0) out += BASE32_ALPHABET[(buffer << (5 - bits)) & 0x1FU];
}

// `item` followed by the decoration of `module_path`.
void append_decorated(std::string& out, std::string_view item, std::string_view module_path) {
  out += item;
  out += MODULE_MARKER;
  append_base32(out, module_path);
  out += CLOSING_MARK;
}

// The prefixes opened by braces (and by the item list form), kept as their concatenation: a
// declaration appends one string instead of joining every level again.
class PrefixStack {
 public:
  void push(std::string_view entry) {
    joined_ += entry;
    lengths_.push_back(entry.size());
  }
  [[nodiscard]] bool pop() {
    if (lengths_.empty()) return false;
    joined_.resize(joined_.size() - lengths_.back());
    lengths_.pop_back();
    return true;
  }
  [[nodiscard]] std::size_t depth() const noexcept { return lengths_.size(); }
  [[nodiscard]] const std::string& joined() const noexcept { return joined_; }

 private:
  std::string joined_;
  std::vector<std::size_t> lengths_;
};

}  // namespace

platform::base::Expected<void, ImportError> parse_imports(std::string_view text, DeclaredImports& declared) {
  tokenizer::Tokenizer tokens(text, false);

  const Token* token = tokens.peek();
  if (token == nullptr) return fail("expected #import", text.size());
  if (!token->is_punctuation(U'#')) return fail("expected `#import`", token->position);
  (void)tokens.next();
  token = tokens.peek();
  if (token == nullptr) return fail("expected `#import`", text.size());
  if (!token->is_identifier("import")) return fail("expected `#import`", token->position);
  (void)tokens.next();

  PrefixStack stack;
  std::string current;
  std::size_t current_position = 0;
  std::optional<std::string_view> alias;
  bool item_list = false;
  // The stack depth right after the innermost item list opened; no list is open at depth 0.
  std::size_t item_list_depth = 0;

  // Every declared path is built from the stack and the current path, both made of pieces of the
  // text, so a single path is never much longer than the directive. Many declarations under one long
  // prefix would still multiply it; the two limits keep what one directive declares linear in its
  // length and keep each imported name's rewritten form short.
  const std::size_t declared_budget = text.size() * MAX_DECLARED_BYTES_PER_DIRECTIVE_BYTE;
  std::size_t declared_bytes = 0;

  const auto declare = [&]() -> platform::base::Expected<void, ImportError> {
    const std::size_t length = stack.joined().size() + current.size();
    if (length > MAX_IMPORT_PATH_BYTES) return fail("import path too long", current_position);
    declared_bytes += length;
    if (declared_bytes > declared_budget) return fail("import declares too many paths", current_position);

    std::string used_name;
    if (alias) {
      used_name = *alias;
    } else if (const std::size_t split = current.rfind("::"); split != std::string::npos) {
      used_name = current.substr(split + 2);
    } else {
      used_name = current;
    }
    std::string full_path;
    full_path.reserve(length);
    full_path += stack.joined();
    full_path += current;
    if (std::vector<std::string>* paths = declared.get(used_name)) {
      paths->push_back(std::move(full_path));
    } else {
      std::vector<std::string> paths_of_name;
      paths_of_name.push_back(std::move(full_path));
      declared.insert(std::move(used_name), std::move(paths_of_name));
    }
    current.clear();
    alias.reset();
    return {};
  };

  for (;;) {
    token = tokens.peek();
    if (token != nullptr && token->kind == Token::Kind::Identifier) {
      if (current.empty()) current_position = token->position;
      current += token->text;
      (void)tokens.next();
      const Token* after = tokens.peek();
      if (after != nullptr && after->is_identifier("as")) {
        const std::size_t as_position = after->position;
        (void)tokens.next();
        const Token* name = tokens.peek();
        if (name == nullptr || !name->is_identifier())
          return fail("expected identifier after `as`", as_position);
        alias = name->text;
        (void)tokens.next();
        after = tokens.peek();
      }
      if (after != nullptr && after->is_identifier()) {
        if (item_list_depth != 0 && item_list_depth == stack.depth()) {
          // Inside an item list every name but the last is followed by the next one: each is an item
          // of the list's module.
          if (auto declared_ok = declare(); !declared_ok) return declared_ok;
        } else {
          // The older form: a module path, then item names separated by white space. One warning per
          // directive: it quotes the whole text.
          if (!item_list) {
            platform::log::warn(LOG_TARGET,
                                "item list imports are deprecated, use the path form with braces "
                                "(#import module::{{item, other}})\n| {}",
                                text);
          }
          item_list = true;
          current += "::";
          stack.push(current);
          item_list_depth = stack.depth();
          current.clear();
          alias.reset();
        }
      }
      continue;
    }
    if (token != nullptr && token->kind == Token::Kind::Whitespace) {
      platform::base::panic("import directive tokens hold no white space");
    }

    if (token != nullptr && token->is_punctuation(U'{')) {
      if (!current.ends_with("::")) return fail("open brace must follow `::`", token->position);
      stack.push(current);
      current.clear();
      alias.reset();
    } else if (token == nullptr || token->is_punctuation(U',') || token->is_punctuation(U'}')) {
      if (!current.empty()) {
        if (auto declared_ok = declare(); !declared_ok) return declared_ok;
      }
      if (token == nullptr) break;
      if (token->is_punctuation(U'}')) {
        if (!stack.pop()) return fail("close brace without open", token->position);
        if (item_list_depth > stack.depth()) item_list_depth = 0;
      }
    } else if (token->is_punctuation(U';')) {
      (void)tokens.next();
      if (const Token* extra = tokens.peek()) return fail("unexpected token after ';'", extra->position);
      continue;
    } else {
      return fail("unexpected token", token->position);
    }
    (void)tokens.next();
  }

  const bool balanced = stack.depth() == 0 || (item_list && stack.depth() == 1);
  if (!balanced) return fail("missing close brace", text.size());
  return {};
}

// What one line can grow to: a name declared with k paths writes k forms per use, each the item, the
// module marker, the base32 of the module path (8 characters per 5 bytes) and the closing mark. A
// declared path holds at most MAX_IMPORT_PATH_BYTES, so with the residual of the token (t bytes) a
// form is at most 3 * (MAX_IMPORT_PATH_BYTES + 2 + t) + 19 bytes, below SUBSTITUTION_GROWTH_PER_BYTE
// per byte of the token. Everything else is copied as it is. The output of a line of n bytes thus
// stays within substituted_line_bound(n, k), k being the most paths any one name has; the items
// appended to `used` are bounded alike.
platform::base::Expected<std::string, ImportError> substitute_identifiers(std::string_view line,
                                                                          std::size_t offset,
                                                                          const DeclaredImports& declared,
                                                                          UsedImports& used,
                                                                          bool allow_ambiguous) {
  const tokenizer::Tokenizer tokens(line, true);
  std::string out;
  out.reserve(line.size());
  bool in_substitution_position = true;
  std::string lookup;
  std::string full_path;

  for (const Token& token : tokens) {
    switch (token.kind) {
      case Token::Kind::Identifier: {
        if (!in_substitution_position) {
          out += token.text;
          break;
        }
        const std::size_t first_split = token.text.find("::");
        const std::string_view first = token.text.substr(0, first_split);
        const std::string_view residual =
            first_split == std::string_view::npos ? std::string_view{} : token.text.substr(first_split + 2);

        lookup.assign(first);
        const std::vector<std::string>* declared_paths = declared.get(lookup);
        if (!allow_ambiguous && declared_paths != nullptr && declared_paths->size() > 1) {
          return fail(AMBIGUOUS_IMPORT_MESSAGE, offset + token.position);
        }
        const std::size_t path_count = declared_paths == nullptr ? 1 : declared_paths->size();
        for (std::size_t i = 0; i < path_count; ++i) {
          if (declared_paths == nullptr) {
            full_path.assign(first);
          } else {
            full_path.assign((*declared_paths)[i]);
          }
          if (!residual.empty()) {
            full_path += "::";
            full_path += residual;
          }
          const std::size_t last_split = full_path.rfind("::");
          if (last_split != std::string::npos) {
            const std::string_view module_path = std::string_view(full_path).substr(0, last_split);
            const std::string_view item = std::string_view(full_path).substr(last_split + 2);
            lookup.assign(module_path);
            ImportDefWithOffset* entry = used.get(lookup);
            if (entry == nullptr) {
              const std::size_t index = used.insert(lookup, ImportDefWithOffset{ImportDefinition{lookup, {}},
                                                                                offset + token.position})
                                            .first;
              entry = &used.at_index(index).second;
            }
            entry->definition.items.emplace_back(item);
            append_decorated(out, item, module_path);
          } else if (full_path.find('"') != std::string::npos) {
            // A local name that shadows a quoted module keeps its own text.
            out += token.text;
          } else {
            out += full_path;
          }
        }
        break;
      }
      case Token::Kind::Punctuation:
        out += token.text;
        // A member name after a full stop and an attribute name after an at sign are not imports.
        in_substitution_position = token.character != U'.' && token.character != U'@';
        continue;
      case Token::Kind::Whitespace:
        out += token.text;
        in_substitution_position = true;
        continue;
    }
    in_substitution_position = true;
  }
  return out;
}

}  // namespace shadeloom::compose::parse_imports
