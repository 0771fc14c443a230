// Building one module for one def set: the source's virtual and override declarations are rewritten
// in place, a header declaring everything the module imports is put in front of it, the text is
// parsed, and the parse is split into the items the module owns (decorated, and kept as bodiless
// stubs in the header IR) and the declarations it borrowed from its imports.

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/base/hash.hpp"
#include "platform/base/index_map.hpp"
#include "platform/log/log.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/wgsl/parser.hpp"
#include "shadeloom/compose/composer.hpp"

#include "compose/regex_replace.hpp"
#include "shadeloom/compose/decoration.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/wgsl_directives.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace shadeloom::compose {

namespace create_module_detail {

namespace ir = platform::shader::ir;

constexpr std::string_view LOG_TARGET = "shadeloom::compose";

using OverrideTable = platform::base::IndexMap<std::string, std::vector<std::string>>;

// Valid only while part points into text. For the devirtualized text the result is also an offset
// into the module's source, since blanking out the virtual keyword keeps the length.
std::size_t offset_in(std::string_view text, re2::StringPiece part) {
  return static_cast<std::size_t>(part.data() - text.data());
}

void append_blanks(std::string& out, std::size_t count) { out.append(count, ' '); }

// `text` blanked byte for byte, with its line breaks kept: a line comment that ends right before a
// rewritten declaration keeps ending there, and line numbers stay as they were.
void append_blanked(std::string& out, std::string_view text) {
  for (const char c : text) out += c == '\n' || c == '\r' ? c : ' ';
}

// Result of one pass over the override declarations. local_overrides maps each override name to
// the base name it replaces, both still without this module's decoration. When pending is set, the
// caller reports it and drops text.
struct OverridePass {
  std::string text;
  platform::base::IndexMap<std::string, std::string> local_overrides;
  std::optional<ComposerErrorInner> pending;
};

// Each override declaration is rewritten even when its target is bad; the callback returns
// nothing, so the problem is left in pending. The target must already have a build for defs, as
// its virtual_functions decides whether the override is allowed.
OverridePass rewrite_overrides(const Composer& composer, std::string_view text, const ShaderDefs& defs) {
  OverridePass pass;
  pass.text = regex_replace::replace_matches<4>(
      composer.override_decl_regex(), text, [&](std::string& out, const re2::StringPiece* match) {
        const std::string_view keyword = regex_replace::view(match[1]);
        const std::string_view function = regex_replace::view(match[2]);
        const std::string_view encoded = regex_replace::view(match[3]);
        const std::string_view trail = regex_replace::view(match[4]);

        // A path that does not decode cannot name a registered module; it is reported as one.
        const std::optional<std::string> target = composer.decode(encoded);
        const auto definition = target ? composer.module_sets.find(*target) : composer.module_sets.end();
        if (definition == composer.module_sets.end()) {
          pass.pending = ComposerErrorInner::RequiredImportMissing{offset_in(text, match[3]),
                                                                   target ? *target : std::string(encoded)};
        } else {
          const ComposableModule* built = definition->second->get_module(defs);
          if (built == nullptr) {
            // Not imported by this source, so never built for these defs.
            pass.pending = ComposerErrorInner::RequiredImportMissing{offset_in(text, match[3]), *target};
          } else if (!built->virtual_functions.contains(std::string(function))) {
            pass.pending = ComposerErrorInner::OverrideTargetNotVirtual{offset_in(text, match[2]),
                                                                        std::string(function)};
          }
        }

        // For light with the encoded path ABC, the base name is light, module marker, ABC, closing
        // mark, the form decoration_for gives to the imported declaration. The override gets the
        // override marker instead: under the base name it would clash with that declaration, and
        // has_marker would take it for a borrowed function and leave it out of the owned ones.
        std::string base_name = fmt::format("{}{}{}{}", function, MODULE_MARKER, encoded, CLOSING_MARK);
        std::string override_name = fmt::format("{}{}{}{}", function, OVERRIDE_MARKER, encoded, CLOSING_MARK);
        // The pattern demands override, white space, fn and white space, so keyword has at least
        // 12 bytes and the subtraction cannot wrap. Twelve bytes become nine blanks plus the three
        // bytes written next.
        append_blanks(out, keyword.size() - 3);
        out += "fn ";
        out += override_name;
        append_blanks(out, trail.size());
        out += '(';
        pass.local_overrides.insert(std::move(override_name), std::move(base_name));
      });
  return pass;
}

// Names already listed for a key are skipped, because two imports can both have inherited the same
// override. With b: x in into and b: x, y in from, the result is b: x, y; the existing order is
// kept and new names go to the end.
void merge_override_table(OverrideTable& into, const OverrideTable& from) {
  for (const auto& [key, names] : from) {
    std::vector<std::string>* existing = into.get(key);
    if (existing == nullptr) {
      into.insert(key, names);
      continue;
    }
    for (const std::string& name : names) {
      if (std::find(existing->begin(), existing->end(), name) == existing->end()) existing->push_back(name);
    }
  }
}

bool has_special_types(const ir::SpecialTypes& special) {
  return !special.predeclared_types.empty() || special.ray_desc || special.ray_intersection ||
         special.ray_vertex_return;
}

// The declaration of `function` without its body; with `strip_bindings`, without the bindings of its
// arguments and result too.
ir::Function header_function(const ir::Function& function, bool strip_bindings) {
  // Only these three fields are copied, so body, locals and expressions stay empty in the stub.
  // The name is taken as it is now, so a caller that wants the decorated name must rename first.
  ir::Function stub;
  stub.name = function.name;
  stub.arguments = function.arguments;
  stub.result = function.result;
  if (strip_bindings) {
    for (ir::FunctionArgument& argument : stub.arguments) argument.binding.reset();
    if (stub.result) stub.result->binding.reset();
  }
  return stub;
}

// Gives an empty span for a handle the arena does not hold, rather than asking get_span for it.
template <class T>
ir::Span span_of(const ir::Arena<T>& arena, ir::Handle<T> handle) {
  return arena.contains(handle) ? arena.get_span(handle) : ir::Span{};
}

// Tells borrowed items from owned ones: names that came in through the import header carry a
// module marker, names declared in this source do not. An unnamed item gives false, so callers
// that need a name test for it separately.
bool has_marker(const std::optional<std::string>& name) {
  return name && name->find(MODULE_MARKER) != std::string::npos;
}

// Appends `decoration` to the names of the owned items of `arena` and records them in arena order.
template <class T>
platform::base::IndexMap<std::string, ir::Handle<T>> decorate_owned(ir::Arena<T>& arena,
                                                                    std::string_view decoration) {
  platform::base::IndexMap<std::string, ir::Handle<T>> owned;
  for (std::uint32_t i = 0; i < arena.size(); ++i) {
    const auto handle = ir::Handle<T>::from_index(i);
    // This reference points into the arena, so the append below renames the item in the parsed
    // module itself. validate_identifiers later looks for these decorated names there.
    auto& name = arena[handle].name;
    if (!name || has_marker(name)) continue;
    *name += decoration;
    owned.insert(*name, handle);
  }
  return owned;
}

// Keeps just the keys. The handles index the arenas of the parsed module, which ends with
// create_composable_module, so they must not go into the result.
template <class T>
platform::base::HashSet<std::string> names_of(const platform::base::IndexMap<std::string, T>& map) {
  platform::base::HashSet<std::string> names;
  names.reserve(map.size());
  for (const auto& [name, value] : map) names.insert(name);
  return names;
}

bool ends_with(const std::optional<std::string>& name, std::string_view suffix) {
  return name && std::string_view(*name).ends_with(suffix);
}

// The first item of `parsed` whose name carries `decoration` and that `reparsed` does not hold.
template <class T>
std::optional<ComposerErrorInner> missing_item(const ir::Arena<T>& parsed, const ir::Arena<T>& reparsed,
                                               std::string_view decoration) {
  // Names are compared rather than handles, so the two modules need not hold their items in the
  // same order. If parsed has a and b with the decoration and reparsed only a, the error carries
  // the decorated b with its span in parsed.
  platform::base::HashSet<std::string> kept;
  for (const auto& entry : reparsed) {
    if (ends_with(entry.value.name, decoration)) kept.insert(*entry.value.name);
  }
  for (std::uint32_t i = 0; i < parsed.size(); ++i) {
    const auto handle = ir::Handle<T>::from_index(i);
    const auto& name = parsed[handle].name;
    if (!ends_with(name, decoration) || kept.contains(*name)) continue;
    return ComposerErrorInner::IdentifierNeedsSubstitution{span_of(parsed, handle), *name};
  }
  return std::nullopt;
}

bool member_names_equal(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

}  // namespace create_module_detail

namespace {

namespace cm = create_module_detail;

// Writes the header IR as text and parses it again: every owned name must come back as it went out,
// or the importers of this module, which parse against that text, would not find it.
std::optional<ComposerErrorInner> validate_identifiers(
    const Composer& composer, const platform::shader::ir::Module& parsed,
    const platform::shader::ir::Module& header_ir, const platform::base::HashSet<std::string>& owned_types,
    std::string_view decoration) {
  namespace ir = platform::shader::ir;
  auto text = composer.ir_to_string(header_ir);
  if (!text) return std::move(text).error();
  auto reparsed = platform::shader::wgsl::parse_str(*text);
  if (!reparsed) {
    // The writer and the front end disagree; report it as a failed write-back rather than blaming
    // the module's own text.
    return ComposerErrorInner::WgslWriteBack{platform::shader::wgsl::WriteError{
        fmt::format("the module header does not parse again: {}", reparsed.error().message)}};
  }

  platform::base::HashMap<std::string, ir::Handle<ir::Type>> reparsed_types;
  for (std::uint32_t i = 0; i < reparsed->types.size(); ++i) {
    const auto handle = ir::Handle<ir::Type>::from_index(i);
    const auto& name = reparsed->types[handle].name;
    if (name) reparsed_types.insert_or_assign(*name, handle);
  }
  for (std::uint32_t i = 0; i < parsed.types.size(); ++i) {
    const auto handle = ir::Handle<ir::Type>::from_index(i);
    const ir::Type& type = parsed.types[handle];
    if (!type.name) continue;
    // Type names in parsed are still undecorated, as only the builders rename types, while
    // constants, globals and functions were renamed in place. The decoration is therefore added
    // here for the lookup, and left off in the errors so that they show the source's name.
    const std::string decorated = *type.name + std::string(decoration);
    if (!owned_types.contains(decorated)) continue;
    const ir::Span span = parsed.types.get_span(handle);
    const auto found = reparsed_types.find(decorated);
    if (found == reparsed_types.end())
      return ComposerErrorInner::IdentifierNeedsSubstitution{span, *type.name};
    const auto* ours = std::get_if<ir::type::Struct>(&type.inner);
    const auto* theirs = std::get_if<ir::type::Struct>(&reparsed->types[found->second].inner);
    // Types that are not structs are checked by name alone.
    if (ours == nullptr || theirs == nullptr) continue;
    // Bounds the index for both member lists. If ours has a, b and theirs has a, b_, the names
    // differ at m = 1 and the error carries b, the member as the source spells it.
    const std::size_t common = std::min(ours->members.size(), theirs->members.size());
    for (std::size_t m = 0; m < common; ++m) {
      const auto& name = ours->members[m].name;
      if (cm::member_names_equal(name, theirs->members[m].name)) continue;
      return ComposerErrorInner::IdentifierNeedsSubstitution{span, name.value_or(std::string())};
    }
  }
  if (auto error = cm::missing_item(parsed.constants, reparsed->constants, decoration)) return error;
  if (auto error = cm::missing_item(parsed.global_variables, reparsed->global_variables, decoration))
    return error;
  return cm::missing_item(parsed.functions, reparsed->functions, decoration);
}

}  // namespace

// Needs a build of each import for the same defs. It does not register the result: the method is
// const and returns the module by value, leaving storage to the caller. Failures have a fixed
// order: bad overrides are reported before missing imports, and those before parse errors.
platform::base::Expected<ComposableModule, ComposerError> Composer::create_composable_module(
    const ComposableModuleDefinition& module_def, std::string decoration, const ShaderDefs& defs,
    bool check_header_names, bool entry_points_to_functions, std::string_view source,
    std::vector<ImportDefWithOffset> imports, const wgsl_directives::WgslDirectives* directives) const {
  namespace ir = platform::shader::ir;
  namespace log = platform::log;
  using cm::LOG_TARGET;
  using platform::base::Unexpected;

  // The offset is the number of bytes that stand before the module's own text in whatever text the
  // error positions refer to: 0 for the source alone, header_length for the full text that was
  // parsed.
  const auto fail = [&](ComposerErrorInner inner, std::size_t offset) {
    return Unexpected(ComposerError{std::move(inner), ErrSource::InModule{module_def.name, defs, offset}});
  };

  std::vector<ImportDefinition> import_list;
  import_list.reserve(imports.size() + module_def.additional_imports.size());
  // Runs parallel to import_list: entry i is where import i was written. Additional imports have
  // no place in the source and get 0.
  std::vector<std::size_t> import_offsets;
  import_offsets.reserve(import_list.capacity());
  for (ImportDefWithOffset& import : imports) {
    import_list.push_back(std::move(import.definition));
    import_offsets.push_back(import.offset);
  }
  for (const ImportDefinition& import : module_def.additional_imports) {
    import_list.push_back(import);
    import_offsets.push_back(0);
  }
  log::trace(LOG_TARGET, "create composable module {}: source len {}", module_def.name, source.size());

  // `virtual fn f(` keeps its length: the keyword and the blanks before it become spaces, line breaks
  // stay line breaks.
  platform::base::HashSet<std::string> virtual_functions;
  const std::string devirtualized = regex_replace::replace_matches<3>(
      virtual_decl_regex(), source, [&](std::string& out, const re2::StringPiece* match) {
        // Group 1 ends in fn and white space, so three bytes are held back and written as plain
        // text. The 18 bytes of "virtual fn light (" give 8 blanks, 3 bytes for fn and its space,
        // 5 for light, 1 blank and the parenthesis, again 18.
        cm::append_blanked(out, std::string_view(match[1].data(), match[1].size() - 3));
        out += "fn ";
        out.append(match[2].data(), match[2].size());
        cm::append_blanks(out, match[3].size());
        out += '(';
        // Stored undecorated, which is the form rewrite_overrides looks up when another module
        // overrides the function.
        virtual_functions.emplace(match[2].data(), match[2].size());
      });

  // Overrides are renamed to their override names; of several bad ones the last is reported.
  cm::OverridePass overrides = cm::rewrite_overrides(*this, devirtualized, defs);
  if (overrides.pending) return fail(std::move(*overrides.pending), 0);
  const std::string& rewritten = overrides.text;

  if (log::enabled(log::Level::Trace, LOG_TARGET)) {
    std::string local;
    for (const auto& [name, base] : overrides.local_overrides)
      local += fmt::format("{}\"{}\": \"{}\"", local.empty() ? "" : ", ", name, base);
    log::trace(LOG_TARGET, "local overrides: {{{}}}", local);
    log::trace(LOG_TARGET, "create composable module {}: source len {}", module_def.name, rewritten.size());
  }
  if (log::enabled(log::Level::Debug, LOG_TARGET))
    log::debug(LOG_TARGET, "creating IR for {} with defs: {}", module_def.name, debug_form(defs));

  std::string prefix;
  if (directives != nullptr) {
    log::trace(LOG_TARGET, "adding WGSL directives for {}", module_def.name);
    prefix = directives->to_wgsl_string();
  }

  // The header: declarations of everything imported, each imported module after its own imports.
  cm::OverrideTable override_table;
  std::string header_text;
  {
    // Scoped so that this builder, which holds declarations of the imports, is gone before the
    // second header_builder is made for the module's own items.
    derive::DerivedModule header_builder;
    const platform::base::HashSet<std::string> added_imports;
    for (std::size_t i = 0; i < import_list.size(); ++i) {
      const ImportDefinition& import = import_list[i];
      if (added_imports.contains(import.path)) continue;
      // The imports are built before the module that uses them; a call out of that order is an
      // error here rather than a broken precondition further down.
      const auto definition = module_sets.find(import.path);
      const ComposableModule* built =
          definition == module_sets.end() ? nullptr : definition->second->get_module(defs);
      if (built == nullptr)
        return fail(ComposerErrorInner::RequiredImportMissing{import_offsets[i], import.path}, 0);
      add_import(header_builder, import, defs, true, added_imports);
      if (log::enabled(log::Level::Trace, LOG_TARGET)) {
        log::trace(LOG_TARGET, "looking for {}", import.path);
        log::trace(LOG_TARGET, "with defs {}", debug_form(defs));
        log::trace(LOG_TARGET, "ok");
      }
      // Overrides travel along the import chain: the table of a built module already contains
      // those of its own imports.
      cm::merge_override_table(override_table, built->override_table);
    }
    const ir::Module header_module = std::move(header_builder).into_module();
    auto written = ir_to_string(header_module);
    if (!written) return fail(std::move(written).error(), 0);
    header_text = std::move(*written);
  }

  std::string full_text;
  full_text.reserve(prefix.size() + header_text.size() + rewritten.size());
  // Directives must come first, since WGSL accepts them only before all declarations, and the
  // header consists of declarations. The module's text goes last, so its offsets differ from those
  // of the rewritten source by one constant.
  full_text += prefix;
  full_text += header_text;
  // Measured before the source is appended. With a 20-byte prefix and a 300-byte header it is 320,
  // so byte 325 of full_text is byte 5 of the module's text.
  const std::size_t header_length = full_text.size();
  full_text += rewritten;
  log::trace(LOG_TARGET, "parsing {}: {}, header len {}, total len {}", module_def.name, full_text,
             header_length, full_text.size());

  auto parsed_result = platform::shader::wgsl::parse_str(full_text);
  if (!parsed_result) {
    log::debug(LOG_TARGET, "full err'd source file: \n---\n{}\n---", full_text);
    return fail(ComposerErrorInner::WgslSourceInvalid{std::move(parsed_result).error()}, header_length);
  }
  ir::Module parsed = std::move(*parsed_result);

  // The module's own overrides go after those inherited from its imports.
  for (const auto& [name, base] : overrides.local_overrides) {
    // The function loop below appends the same decoration to the override, so this entry names it
    // as the finished module will. The base name stays as it is, since it already carries the
    // target's path.
    override_table.get_or_insert(base, {}).push_back(name + decoration);
  }

  // The builders get these items by handle, so the names in parsed must be final before the import
  // calls below.
  auto owned_constants = cm::decorate_owned(parsed.constants, decoration);
  auto owned_overrides = cm::decorate_owned(parsed.overrides, decoration);
  auto owned_globals = cm::decorate_owned(parsed.global_variables, decoration);

  platform::base::IndexMap<std::string, std::pair<std::optional<ir::Handle<ir::Function>>, ir::Function>>
      owned_functions;
  for (std::uint32_t i = 0; i < parsed.functions.size(); ++i) {
    const auto handle = ir::Handle<ir::Function>::from_index(i);
    ir::Function& function = parsed.functions[handle];
    if (!function.name || cm::has_marker(function.name)) continue;
    *function.name += decoration;
    owned_functions.insert(*function.name, {handle, cm::header_function(function, false)});
  }
  if (entry_points_to_functions) {
    for (ir::EntryPoint& entry_point : parsed.entry_points) {
      // An entry point with no name falls back to main. The new name is also written back into
      // parsed, where the copying loop further down picks it up. An entry point has no handle in
      // the function arena, hence the nullopt.
      std::string name = entry_point.function.name.value_or("main") + decoration;
      entry_point.function.name = name;
      owned_functions.insert(std::move(name),
                             {std::nullopt, cm::header_function(entry_point.function, true)});
    }
  }

  derive::DerivedModule module_builder;
  derive::DerivedModule header_builder;
  module_builder.set_shader_source(parsed, 0);
  header_builder.set_shader_source(parsed, 0);

  // Special types are known by index and by name; the name also catches another type entry that is
  // called the same.
  platform::base::HashSet<std::uint32_t> special_handles;
  platform::base::HashSet<std::string> special_names;
  const auto note_special = [&](ir::Handle<ir::Type> handle) {
    special_handles.insert(handle.index());
    if (parsed.types[handle].name) special_names.insert(*parsed.types[handle].name);
  };
  for (const auto& [kind, handle] : parsed.special_types.predeclared_types) note_special(handle);
  for (const auto& handle : {parsed.special_types.ray_desc, parsed.special_types.ray_intersection,
                             parsed.special_types.ray_vertex_return}) {
    if (handle) note_special(*handle);
  }

  platform::base::HashSet<std::string> owned_types;
  for (std::uint32_t i = 0; i < parsed.types.size(); ++i) {
    const auto handle = ir::Handle<ir::Type>::from_index(i);
    const auto& name = parsed.types[handle].name;
    // Skipped types get no decoration and are not listed as owned.
    if (name && (special_handles.contains(i) || special_names.contains(*name))) continue;
    if (name && !cm::has_marker(name)) {
      std::string decorated = *name + decoration;
      owned_types.insert(decorated);
      module_builder.rename_type(handle, decorated);
      header_builder.rename_type(handle, std::move(decorated));
    } else {
      // Unnamed types and types borrowed from imports go into the module without a rename and are
      // not requested for the header.
      module_builder.import_type(handle);
    }
  }

  for (const auto& [name, handle] : owned_constants) {
    header_builder.import_const(handle);
    module_builder.import_const(handle);
  }
  for (const auto& [name, handle] : owned_overrides) {
    header_builder.import_pipeline_override(handle);
    module_builder.import_pipeline_override(handle);
  }
  for (const auto& [name, handle] : owned_globals) {
    header_builder.import_global(handle);
    module_builder.import_global(handle);
  }
  // The header receives stubs of the owned functions only, while the module receives each function
  // of parsed in the next loop, borrowed declarations included, since owned bodies can call them.
  for (const auto& [name, owned] : owned_functions) {
    const ir::Span span = owned.first ? cm::span_of(parsed.functions, *owned.first) : ir::Span{};
    header_builder.import_function(owned.second, span);
  }
  for (std::uint32_t i = 0; i < parsed.functions.size(); ++i) {
    const auto handle = ir::Handle<ir::Function>::from_index(i);
    module_builder.import_function(parsed.functions[handle], cm::span_of(parsed.functions, handle));
  }
  if (entry_points_to_functions) {
    for (const ir::EntryPoint& entry_point : parsed.entry_points) {
      // The copy takes in the body but drops the bindings, as its header stub did, so both have
      // the same signature. The entry point in parsed keeps its bindings.
      ir::Function copy;
      copy.name = entry_point.function.name;
      copy.arguments = entry_point.function.arguments;
      copy.result = entry_point.function.result;
      copy.local_variables = entry_point.function.local_variables;
      copy.expressions = entry_point.function.expressions;
      copy.named_expressions = entry_point.function.named_expressions;
      copy.body = entry_point.function.body;
      for (ir::FunctionArgument& argument : copy.arguments) argument.binding.reset();
      if (copy.result) copy.result->binding.reset();
      module_builder.import_function(copy, ir::Span{});
    }
  }

  // Must be read before the next statement moves module_builder away.
  const bool special = cm::has_special_types(module_builder.special_types());
  ir::Module module_ir = std::move(module_builder).into_module_with_entrypoints();
  ir::Module header_ir = std::move(header_builder).into_module();

  // Special types switch the check off, as do a non-validating composer and a caller that passes
  // check_header_names as false. header_ir, owned_types and decoration are still needed here, so
  // they are moved into the result only afterwards.
  if (validate && check_header_names && !special) {
    if (auto error = validate_identifiers(*this, parsed, header_ir, owned_types, decoration))
      return fail(std::move(*error), header_length);
  }

  ComposableModule result;
  result.imports = std::move(import_list);
  result.override_table = std::move(override_table);
  result.module_ir = std::move(module_ir);
  result.header_ir = std::move(header_ir);
  result.owned_types = std::move(owned_types);
  result.owned_constants = cm::names_of(owned_constants);
  result.owned_globals = cm::names_of(owned_globals);
  result.owned_functions = cm::names_of(owned_functions);
  result.virtual_functions = std::move(virtual_functions);
  result.header_length = header_length;
  result.decoration = std::move(decoration);
  return result;
}

}  // namespace shadeloom::compose
