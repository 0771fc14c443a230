// Copying a module build's items into a module under assembly, copying an import together with
// everything it imports, and writing a module as WGSL text.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/hash.hpp"
#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace shadeloom::compose {

namespace module_data_detail {

constexpr std::string_view LOG_TARGET = "shadeloom::compose";

namespace ir = platform::shader::ir;

// Whether a named item passes the owned-set test and, when a filter is given, the filter.
bool owned_and_requested(const std::optional<std::string>& name,
                         const platform::base::HashSet<std::string>& owned,
                         const std::optional<platform::base::HashSet<std::string>>& filter) {
  if (!name.has_value() || !owned.contains(*name)) return false;
  return !filter.has_value() || filter->contains(*name);
}

// One module of the walk in `add_import`: its build and how many of the build's imports were
// offered so far.
struct ImportFrame {
  const ImportDefinition* import;
  const ComposableModuleDefinition* definition;
  const ComposableModule* build;
  std::size_t next_import = 0;
};

// The item filter of one offering as a key: the module's path and the requested names in order.
std::string offering_key(const ImportDefinition& import) {
  std::string key = import.path;
  for (const std::string& item : import.items) {
    key.push_back('\0');
    key += item;
  }
  return key;
}

}  // namespace module_data_detail

void Composer::add_composable_data(derive::DerivedModule& derived, const ComposableModule& module,
                                   const std::vector<std::string>* items, std::uint64_t span_offset,
                                   bool header) {
  using module_data_detail::owned_and_requested;
  namespace ir = platform::shader::ir;

  std::optional<platform::base::HashSet<std::string>> filter;
  if (items != nullptr) {
    filter.emplace();
    filter->reserve(items->size());
    for (const std::string& item : *items) filter->insert(item + module.decoration);
  }
  // An overriding function goes along with every copy of its module's items.
  platform::base::HashSet<std::string> overriding;
  for (const auto& [overridden, functions] : module.override_table) {
    for (const std::string& function : functions) overriding.insert(function);
  }

  const ir::Module& source = header ? module.header_ir : module.module_ir;
  derived.set_shader_source(source, span_offset);

  for (const auto entry : source.types) {
    if (owned_and_requested(entry.value.name, module.owned_types, filter)) derived.import_type(entry.handle);
  }
  for (const auto entry : source.constants) {
    if (owned_and_requested(entry.value.name, module.owned_constants, filter))
      derived.import_const(entry.handle);
  }
  // Pipeline-overridable constants are not copied by name: a build records no set of owned ones, and
  // those a copied item uses come along with it.
  for (const auto entry : source.global_variables) {
    if (owned_and_requested(entry.value.name, module.owned_globals, filter))
      derived.import_global(entry.handle);
  }
  const ir::Arena<ir::Function>& spans = module.module_ir.functions;
  for (const auto entry : source.functions) {
    const std::optional<std::string>& name = entry.value.name;
    if (!name.has_value() || !module.owned_functions.contains(*name)) continue;
    if (filter.has_value() && !filter->contains(*name) && !overriding.contains(*name)) continue;
    // Spans come from the module IR also when the header is copied: the stubs carry the places of the
    // functions they stand for.
    const ir::Span span = entry.handle.index() < spans.size() ? spans.get_span(entry.handle) : ir::Span{};
    derived.import_function_if_new(entry.value, span);
  }

  derived.clear_shader_source();
}

void Composer::add_import(derive::DerivedModule& derived, const ImportDefinition& import,
                          const ShaderDefs& defs, bool header,
                          const platform::base::HashSet<std::string>& skip) const {
  using module_data_detail::ImportFrame;

  // Finds a module's definition and build; both exist by the caller's promise.
  const auto frame_for = [&](const ImportDefinition& wanted) {
    const auto found = module_sets.find(wanted.path);
    if (found == module_sets.end())
      platform::base::panic(fmt::format("import of {} that is not registered", wanted.path));
    const ComposableModuleDefinition& definition = *found->second;
    const ComposableModule* build = definition.get_module(defs);
    if (build == nullptr) platform::base::panic(fmt::format("import of {} that has no build", wanted.path));
    return ImportFrame{&wanted, &definition, build};
  };
  const auto skipped = [&](const ImportDefinition& wanted) {
    if (!skip.contains(wanted.path)) return false;
    platform::log::trace(module_data_detail::LOG_TARGET, "skipping {}, already added", wanted.path);
    return true;
  };

  if (skipped(import)) return;

  // Depth first with an explicit stack, so an import chain as long as the registry allows needs no
  // call stack of that depth: a module's imports are offered before the module itself.
  //
  // A module reached along several paths is offered once per path with that path's items. Its own
  // imports and an offering equal to an earlier one add nothing the first time did not (every item is
  // kept once), so they are walked once per call: a lattice of diamonds stays linear.
  platform::base::HashSet<std::string> walked_imports;
  platform::base::HashSet<std::string> offered;
  std::vector<ImportFrame> stack;
  stack.push_back(frame_for(import));
  walked_imports.insert(import.path);

  while (!stack.empty()) {
    ImportFrame& top = stack.back();
    if (top.next_import < top.build->imports.size()) {
      const ImportDefinition& next = top.build->imports[top.next_import++];
      if (skipped(next)) continue;
      ImportFrame frame = frame_for(next);
      if (!walked_imports.insert(next.path).second) frame.next_import = frame.build->imports.size();
      stack.push_back(frame);
      continue;
    }
    const ImportFrame done = top;
    stack.pop_back();
    if (!offered.insert(module_data_detail::offering_key(*done.import)).second) continue;
    add_composable_data(derived, *done.build, &done.import->items,
                        std::uint64_t{done.definition->span_index} << SPAN_SHIFT, header);
  }
}

platform::base::Expected<std::string, ComposerErrorInner> Composer::ir_to_string(
    const platform::shader::ir::Module& module) const {
  namespace shader = platform::shader;
  const auto info = shader::valid::validate(module, shader::valid::ValidationFlags{},
                                            shader::valid::Capabilities{capabilities});
  if (!info)
    return platform::base::Unexpected(ComposerErrorInner{ComposerErrorInner::HeaderInvalid{info.error()}});
  auto text = shader::wgsl::write_module(
      module, shader::wgsl::WriterOptions{.explicit_types = true, .header_stubs = false});
  if (!text)
    return platform::base::Unexpected(ComposerErrorInner{ComposerErrorInner::WgslWriteBack{text.error()}});
  return std::move(*text);
}

}  // namespace shadeloom::compose
