// Registering and removing composable modules, and the sanitising every source gets on entry: uniform
// line ends, a final line feed and numbered automatic bindings.

#include <re2/re2.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/hash.hpp"
#include "platform/log/log.hpp"
#include "shadeloom/compose/composer.hpp"

#include "compose/regex_replace.hpp"
#include "shadeloom/compose/error.hpp"

namespace shadeloom::compose {

namespace registration_detail {

constexpr std::string_view LOG_TARGET = "shadeloom::compose";

// Writes the replacement of one automatic binding: the next number of the counter it holds.
class AutoBindingReplacer {
 public:
  explicit AutoBindingReplacer(std::uint32_t& counter) noexcept : counter_(counter) {}

  void operator()(std::string& out) const {
    fmt::format_to(std::back_inserter(out), "@binding({})", counter_);
    ++counter_;  // wraps past the largest value
  }

 private:
  std::uint32_t& counter_;
};

// `name` and every registered module that imports it, directly or through others.
platform::base::HashSet<std::string> importers_closure(
    const platform::base::HashMap<std::string, std::unique_ptr<ComposableModuleDefinition>>& modules,
    const std::string& name) {
  platform::base::HashMap<std::string_view, std::vector<std::string_view>> importers;
  for (const auto& [registered, definition] : modules) {
    for (const std::string& imported : definition->import_names) importers[imported].push_back(registered);
  }
  platform::base::HashSet<std::string> closure = {name};
  std::vector<std::string_view> pending = {name};
  while (!pending.empty()) {
    const std::string_view next = pending.back();
    pending.pop_back();
    const auto found = importers.find(next);
    if (found == importers.end()) continue;
    for (const std::string_view importer : found->second) {
      if (closure.insert(std::string(importer)).second) pending.push_back(importer);
    }
  }
  return closure;
}

ComposerError in_text(ComposerErrorInner inner, std::string_view path, std::string source) {
  return ComposerError{std::move(inner), ErrSource::InSourceText{std::string(path), std::move(source), 0}};
}

}  // namespace registration_detail

std::string Composer::sanitize_and_set_auto_bindings(std::string_view source) {
  // Line ends: CR LF and lone CR both become LF, and the text ends with one.
  std::string text;
  text.reserve(source.size() + 1);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] != '\r') {
      text.push_back(source[i]);
      continue;
    }
    text.push_back('\n');
    if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
  }
  if (text.empty() || text.back() != '\n') text.push_back('\n');

  const registration_detail::AutoBindingReplacer replace(auto_binding_counter);
  std::string out = regex_replace::replace_matches<0>(
      auto_binding_regex(), text, [&](std::string& to, const re2::StringPiece*) { replace(to); });
  return out;
}

platform::base::Expected<const ComposableModuleDefinition*, ComposerError> Composer::add_composable_module(
    ComposableModuleDescriptor descriptor) {
  using registration_detail::in_text;
  using Inner = ComposerErrorInner;
  const std::string_view source = descriptor.source;
  const std::string_view file_path = descriptor.file_path;

  re2::StringPiece marker;
  if (marker_check_regex().Match(re2::StringPiece(source.data(), source.size()), 0, source.size(),
                                 re2::RE2::UNANCHORED, &marker, 1)) {
    const auto start = static_cast<std::size_t>(marker.data() - source.data());
    return platform::base::Unexpected(
        in_text(Inner::ReservedMarkerInSource{start, start + marker.size()}, file_path, std::string(source)));
  }

  // The numbers stay taken whatever happens below.
  std::string prepared = sanitize_and_set_auto_bindings(source);

  auto metadata = preprocessor.get_preprocessor_metadata(prepared, false);
  // The pass read the prepared text, so its positions are positions in that text.
  if (!metadata) return platform::base::Unexpected(in_text(std::move(metadata).error(), file_path, prepared));

  std::optional<std::string> name = descriptor.name_override;
  if (!name.has_value()) name = metadata->import_path;
  if (!name.has_value())
    return platform::base::Unexpected(in_text(Inner::ImportPathMissing{}, file_path, std::string(source)));

  if (platform::log::enabled(platform::log::Level::Debug, registration_detail::LOG_TARGET)) {
    platform::log::debug(registration_detail::LOG_TARGET, "adding module definition for {} with defs: {}",
                         *name, debug_form(descriptor.shader_defs));
  }

  std::vector<ImportDefWithOffset> imports = std::move(metadata->imports);
  imports.reserve(imports.size() + descriptor.additional_imports.size());
  for (const ImportDefinition& additional : descriptor.additional_imports) imports.push_back({additional, 0});

  platform::base::HashSet<std::string> relevant = std::move(metadata->referenced_defs);
  ShaderDefs fixed = std::move(descriptor.shader_defs);
  for (const ImportDefWithOffset& import : imports) {
    const auto found = module_sets.find(import.definition.path);
    if (found == module_sets.end()) {
      return platform::base::Unexpected(
          in_text(Inner::RequiredImportMissing{import.offset, import.definition.path}, file_path, prepared));
    }
    const ComposableModuleDefinition& imported = *found->second;
    relevant.insert(imported.relevant_defs.begin(), imported.relevant_defs.end());
    for (const auto& [def, value] : imported.shader_defs) fixed.insert_or_assign(def, value);
  }
  for (const auto& [def, value] : fixed) relevant.erase(def);

  if (module_sets.size() >= MAX_MODULE_DEFINITIONS) {
    return platform::base::Unexpected(in_text(
        Inner::ImportSyntax{
            0, fmt::format("cannot add module {}: the composer holds {} modules, the most it can tell "
                           "apart in span positions",
                           *name, module_sets.size())},
        file_path, prepared));
  }

  // Replacing a module drops every module that imports it; an import of one of those would be left
  // dangling. An import of the replaced module itself names the new definition, which composition
  // reports as a self-import.
  if (module_sets.contains(*name)) {
    const platform::base::HashSet<std::string> dropped =
        registration_detail::importers_closure(module_sets, *name);
    for (const ImportDefWithOffset& import : imports) {
      if (import.definition.path != *name && dropped.contains(import.definition.path)) {
        return platform::base::Unexpected(in_text(
            Inner::RequiredImportMissing{import.offset, import.definition.path}, file_path, prepared));
      }
    }
  }

  // The smallest index no live definition holds: an index freed by a removal is handed out again, but
  // never one that a registered module still reports its positions under.
  std::bitset<MAX_MODULE_DEFINITIONS + 1> taken;
  for (const auto& [registered, definition] : module_sets) {
    if (definition->span_index <= MAX_MODULE_DEFINITIONS) taken.set(definition->span_index);
  }
  std::uint32_t span_index = 1;
  while (taken.test(span_index)) ++span_index;

  auto definition = std::make_unique<ComposableModuleDefinition>();
  definition->name = *name;
  definition->prepared_source = std::move(metadata->stripped_source);
  definition->file_path = std::string(file_path);
  definition->relevant_defs.assign(relevant.begin(), relevant.end());
  std::sort(definition->relevant_defs.begin(), definition->relevant_defs.end());
  definition->additional_imports = std::move(descriptor.additional_imports);
  definition->shader_defs = std::move(fixed);
  for (ImportDefWithOffset& import : imports)
    definition->import_names.insert(std::move(import.definition.path));
  definition->span_index = span_index;

  remove_composable_module(*name);

  const ComposableModuleDefinition* stored = definition.get();
  module_sets.insert_or_assign(*name, std::move(definition));
  module_names.insert_or_assign(span_index, *name);
  return stored;
}

void Composer::remove_composable_module(std::string_view name) {
  // Takes the definition of `name` out of the registry (dropping its builds) and answers the names of
  // the remaining definitions that import it, or none when `name` is not registered.
  const auto take = [this](std::string_view removed) -> std::optional<std::vector<std::string>> {
    const auto found = module_sets.find(removed);
    if (found == module_sets.end()) return std::nullopt;
    const std::string removed_name = found->first;
    module_sets.erase(found);
    std::vector<std::string> importers;
    for (const auto& [registered, definition] : module_sets) {
      if (definition->import_names.contains(removed_name)) importers.push_back(registered);
    }
    std::sort(importers.begin(), importers.end());
    return importers;
  };

  // Depth first, as a recursion over the importers would go, with a work list in its place so that a
  // chain of importers as long as the registry allows needs no deep call stack.
  struct Pending {
    std::vector<std::string> importers;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  if (auto importers = take(name)) stack.push_back({std::move(*importers)});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.importers.size()) {
      stack.pop_back();
      continue;
    }
    const std::string next = top.importers[top.next++];
    if (auto importers = take(next)) stack.push_back({std::move(*importers)});
  }
}

}  // namespace shadeloom::compose
