// Building imported modules on demand and assembling the final module of a top-level shader.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/hash.hpp"
#include "platform/shader/ir/module.hpp"
#include "platform/shader/valid/validator.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/decoration.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"
#include "shadeloom/derive/derived_module.hpp"
#include "shadeloom/redirect/redirector.hpp"

namespace shadeloom::compose {

namespace ir = platform::shader::ir;
using platform::base::Expected;
using platform::base::Unexpected;

// Turns a top-level shader into one final IR module, first building whichever imported modules
// lack a build for the def set. The shader's defs are settled, imports are built by a stack-driven
// pass, the shader itself is built, and all items are merged, redirected for overrides and
// validated. Both halves share the registry `module_sets`: a module is out of it while being built
// and goes back with its build, or unchanged on failure. Builds are looked up by def set, so the
// defs must be final before imports are built. A missing import gets position 0 and the caller's
// source, while a failed build keeps its own source.
ComposerError EnsureImportsError::into_composer_error(ErrSource source) && {
  if (auto* missing = std::get_if<ImportMissing>(&value)) {
    return ComposerError{ComposerErrorInner::RequiredImportMissing{0, std::move(missing->path)},
                         std::move(source)};
  }
  return std::move(std::get<Failed>(value).error);
}

namespace {

// The building pass without recursion: one frame per module being built, each walking the imports
// of its preprocessed source and then its additional imports. A module's dependencies are built
// before it, in the order a recursive walk would build them, and a chain of any length needs no
// more than heap memory.
class BuildPass {
 public:
  // Only references are kept, so the composer and the defs must outlive the pass. The defs must
  // also stay unchanged during it, because they both steer the preprocessing and act as the key
  // under which each build is stored.
  BuildPass(Composer& composer, const ShaderDefs& defs) : composer_(composer), defs_(defs) {}

  // Builds what `first` and then `second` name, and for a `root` definition (out of the registry)
  // the root itself, which is then answered.
  Expected<std::optional<ComposableModule>, EnsureImportsError> run(
      std::span<const ImportDefWithOffset> first, std::span<const ImportDefinition> second,
      const ComposableModuleDefinition* root) {
    auto frame = std::make_unique<Frame>();
    frame->definition = root;
    if (root != nullptr) {
      auto preprocessed = composer_.preprocessor.preprocess(root->prepared_source, defs_);
      // Returning directly is enough here: nothing has been taken out of the registry yet, so
      // `abandon` would have nothing to put back.
      if (!preprocessed) return Unexpected(preprocess_failure(*root, std::move(preprocessed.error())));
      frame->preprocessed = std::move(*preprocessed);
      frame->first = frame->preprocessed.imports;
      frame->second = root->additional_imports;
    } else {
      frame->first = first;
      frame->second = second;
    }
    stack_.push_back(std::move(frame));

    std::optional<ComposableModule> root_build;
    while (!stack_.empty()) {
      Frame& top = *stack_.back();
      // `next` counts through both lists as if they were one. With two source imports and one
      // additional import, positions 0 and 1 read `first`, and position 2 reads `second[0]`.
      if (top.next < top.first.size() + top.second.size()) {
        // Advancing before `enter` matters because `enter` may push a dependency's frame. When
        // this frame is on top again, it goes on with the following import instead of repeating
        // this one.
        const std::size_t at = top.next++;
        const std::string& path =
            at < top.first.size() ? top.first[at].definition.path : top.second[at - top.first.size()].path;
        if (auto failure = enter(path)) return Unexpected(abandon(std::move(*failure)));
        continue;
      }
      // The frame of a caller's list has nothing to build itself. Popping it ends the loop and
      // leaves `root_build` empty.
      if (top.definition == nullptr) {
        stack_.pop_back();
        continue;
      }
      // By now each dependency is back in the registry with a build for these defs. Moving the
      // imports out of the frame leaves `first` without valid content, which is fine only because
      // `next` has already passed the end of both lists.
      auto built = composer_.create_composable_module(*top.definition, decoration_for(top.definition->name),
                                                      defs_, true, true, top.preprocessed.text,
                                                      std::move(top.preprocessed.imports), nullptr);
      if (!built)
        return Unexpected(abandon(EnsureImportsError{EnsureImportsError::Failed{std::move(built.error())}}));
      // The build has to be inserted before `put_back`, which moves `owned` away. A root has no
      // `owned`, so its build goes to the caller and is not registered here.
      if (top.owned) {
        top.owned->insert_module(defs_, std::move(*built));
        put_back(top);
      } else {
        root_build = std::move(*built);
      }
      stack_.pop_back();
    }
    return root_build;
  }

 private:
  struct Frame {
    // Set for a module taken out of the registry, which goes back under `key` when its frame ends.
    std::string key;
    // Null for a root and for a caller's list, which is how `put_back` knows there is nothing to
    // return. While it is set, `definition` points into it.
    std::unique_ptr<ComposableModuleDefinition> owned;
    // The module being built; none for the list a caller asked for.
    const ComposableModuleDefinition* definition = nullptr;
    // Owns the storage that `first` views when a module is being built, so `first` may be set only
    // after the preprocessed source has been moved in here.
    preprocess::PreprocessedSource preprocessed;
    // The imports to walk: the source's, then the additional ones.
    std::span<const ImportDefWithOffset> first;
    std::span<const ImportDefinition> second;
    std::size_t next = 0;
  };

  // The source is recorded as module name plus defs, not as text, and a report preprocesses the
  // module again from these. Offset 0 means that positions are taken as they are, with no
  // generated header to subtract.
  EnsureImportsError preprocess_failure(const ComposableModuleDefinition& definition,
                                        ComposerErrorInner inner) {
    return EnsureImportsError{EnsureImportsError::Failed{
        ComposerError{std::move(inner), ErrSource::InModule{definition.name, defs_, 0}}}};
  }

  // Looks `path` up; unless it has a build for the def set, takes it out of the registry and opens
  // a frame for it.
  std::optional<EnsureImportsError> enter(const std::string& path) {
    // A module under construction is absent from the registry, so an import cycle ends here too.
    // If a imports b and b imports a, the lookup of a fails while b is being walked and gives
    // ImportMissing, instead of looping.
    const auto found = composer_.module_sets.find(path);
    if (found == composer_.module_sets.end()) {
      return EnsureImportsError{EnsureImportsError::ImportMissing{path}};
    }
    // A module that several others import is therefore built once per def set; later visits open
    // no frame.
    if (found->second->get_module(defs_) != nullptr) return std::nullopt;

    auto frame = std::make_unique<Frame>();
    // The key is copied and the definition moved out before `erase`, which destroys the registry
    // entry holding both.
    frame->key = found->first;
    frame->owned = std::move(found->second);
    composer_.module_sets.erase(found);
    frame->definition = frame->owned.get();

    auto preprocessed = composer_.preprocessor.preprocess(frame->owned->prepared_source, defs_);
    if (!preprocessed) {
      // The failure is made first because it reads the definition that `put_back` moves away. This
      // frame is not on the stack yet, so `abandon` would not return its module to the registry.
      auto failure = preprocess_failure(*frame->owned, std::move(preprocessed.error()));
      put_back(*frame);
      return failure;
    }
    frame->preprocessed = std::move(*preprocessed);
    frame->first = frame->preprocessed.imports;
    frame->second = frame->owned->additional_imports;
    stack_.push_back(std::move(frame));
    return std::nullopt;
  }

  void put_back(Frame& frame) {
    if (frame.owned) composer_.module_sets.insert_or_assign(std::move(frame.key), std::move(frame.owned));
  }

  // Every module still out of the registry goes back unchanged; the failure is handed on.
  EnsureImportsError abandon(EnsureImportsError failure) {
    // Reports look a module up by name and panic if it is not registered, so the modules taken out
    // must be back before the failure reaches a caller. Modules that finished earlier in the pass
    // are already back and keep their new builds.
    while (!stack_.empty()) {
      put_back(*stack_.back());
      stack_.pop_back();
    }
    return failure;
  }

  Composer& composer_;
  const ShaderDefs& defs_;
  std::vector<std::unique_ptr<Frame>> stack_;
};

ErrSource in_text(std::string_view path, std::string source, std::size_t offset) {
  return ErrSource::InSourceText{std::string(path), std::move(source), offset};
}

}  // namespace

// Success means that each listed import has a build for exactly these defs, so a later lookup with
// a different set may find none. The frame has no definition, so the optional build in the result
// is empty and is dropped.
Expected<void, EnsureImportsError> Composer::ensure_imports(std::span<const ImportDefinition> imports,
                                                            const ShaderDefs& defs) {
  auto result = BuildPass(*this, defs).run({}, imports, nullptr);
  if (!result) return Unexpected(std::move(result.error()));
  return {};
}

Expected<void, EnsureImportsError> Composer::ensure_imports(std::span<const ImportDefWithOffset> imports,
                                                            const ShaderDefs& defs) {
  auto result = BuildPass(*this, defs).run(imports, {}, nullptr);
  if (!result) return Unexpected(std::move(result.error()));
  return {};
}

// Builds a definition that the caller holds outside the registry, after building its imports. The
// double dereference relies on `run` filling the optional whenever it was given a root and did not
// fail.
Expected<ComposableModule, EnsureImportsError> Composer::ensure_import(
    const ComposableModuleDefinition& definition, const ShaderDefs& defs) {
  auto result = BuildPass(*this, defs).run({}, {}, &definition);
  if (!result) return Unexpected(std::move(result.error()));
  return std::move(**result);
}

Expected<ir::Module, ComposerError> Composer::make_ir_module(IrModuleDescriptor descriptor) {
  ShaderDefs defs = std::move(descriptor.shader_defs);
  std::string prepared = sanitize_and_set_auto_bindings(descriptor.source);
  const auto source_error = [&](ComposerErrorInner inner) {
    return Unexpected(ComposerError{std::move(inner), in_text(descriptor.file_path, prepared, 0)});
  };

  auto metadata = preprocessor.get_preprocessor_metadata(prepared, true);
  if (!metadata) return source_error(std::move(metadata.error()));
  // Defines in the shader's own source replace the caller's values: if the descriptor sets N to 1
  // and the source defines N as 4, the set holds 4. This has to come before the first pass, whose
  // conditions depend on the set.
  for (const auto& [name, value] : metadata->defines) defs.insert_or_assign(name, value);

  auto first_pass = preprocessor.preprocess(metadata->stripped_source, defs);
  if (!first_pass) return source_error(std::move(first_pass.error()));

  // Every import must be registered, and the defs its module fixes must agree with the set.
  const auto take_fixed_defs = [&](const std::string& path,
                                   std::size_t offset) -> std::optional<ComposerErrorInner> {
    const auto found = module_sets.find(path);
    if (found == module_sets.end()) return ComposerErrorInner::RequiredImportMissing{offset, path};
    for (const auto& [name, value] : found->second->shader_defs) {
      // Unlike the source's defines, a value fixed by an import never replaces one already
      // present. If one import fixes N to 2, that is added when N is absent; another import fixing
      // N to 2 passes, and one fixing it to 3 is a conflict.
      const auto [slot, inserted] = defs.try_emplace(name, value);
      if (!inserted && slot->second != value) return ComposerErrorInner::ConflictingDefValues{name};
    }
    return std::nullopt;
  };
  for (const auto& import : first_pass->imports) {
    if (auto failure = take_fixed_defs(import.definition.path, import.offset))
      return source_error(std::move(*failure));
  }
  for (const auto& import : descriptor.additional_imports) {
    if (auto failure = take_fixed_defs(import.path, 0)) return source_error(std::move(*failure));
  }

  // `defs` now includes what the imports fix and is not changed after this point. The later
  // `add_import` calls look builds up with the same set and panic if one is absent.
  if (auto built = ensure_imports(std::span<const ImportDefWithOffset>(first_pass->imports), defs); !built) {
    return Unexpected(
        std::move(built.error()).into_composer_error(in_text(descriptor.file_path, prepared, 0)));
  }
  if (auto built = ensure_imports(std::span<const ImportDefinition>(descriptor.additional_imports), defs);
      !built) {
    return Unexpected(
        std::move(built.error()).into_composer_error(in_text(descriptor.file_path, prepared, 0)));
  }

  ComposableModuleDefinition top_level;
  top_level.name = metadata->import_path.value_or(std::string());
  top_level.prepared_source = metadata->stripped_source;
  top_level.file_path = std::string(descriptor.file_path);
  top_level.additional_imports = descriptor.additional_imports;

  // Runs again because the set may have grown since the first pass. The text of this pass is the
  // one that is built and that later errors quote.
  auto second_pass = preprocessor.preprocess(metadata->stripped_source, defs);
  if (!second_pass) return source_error(std::move(second_pass.error()));

  // The defs the imported modules fix can switch on an import the first pass did not see. Its
  // module was neither checked nor built, so the composition stops at its first use.
  {
    // With a imported by the source and b as an additional import, a second pass that names a, b
    // and c accepts the first two and stops at c.
    platform::base::HashSet<std::string> checked;
    for (const auto& import : first_pass->imports) checked.insert(import.definition.path);
    for (const auto& import : descriptor.additional_imports) checked.insert(import.path);
    for (const auto& import : second_pass->imports) {
      if (checked.contains(import.definition.path)) continue;
      return Unexpected(
          ComposerError{ComposerErrorInner::RequiredImportMissing{import.offset, import.definition.path},
                        in_text(descriptor.file_path, second_pass->text, 0)});
    }
  }

  // The empty decoration leaves the shader's own names without a module suffix. Text and imports
  // are passed without being moved, since the text is still needed for error reports below.
  auto build = create_composable_module(top_level, std::string(), defs, false, false, second_pass->text,
                                        second_pass->imports, &metadata->directives);
  if (!build) {
    // `top_level` is never put into `module_sets`, so a source naming it as a module could not be
    // looked up by a report. The error is tied to the text itself, and only its offset is carried
    // over.
    const std::size_t offset = build.error().source.offset();
    return Unexpected(ComposerError{std::move(build.error().inner),
                                    in_text(top_level.file_path, second_pass->text, offset)});
  }

  derive::DerivedModule derived;
  const platform::base::HashSet<std::string> skip;
  // Imports go in ahead of the shader's own items, with spans that carry their module's index in
  // the high bits. The shader's items follow with offset 0, so index 0 marks the top-level text
  // when a validation error is traced back.
  for (const auto& import : build->imports) add_import(derived, import, defs, false, skip);
  add_composable_data(derived, *build, nullptr, 0, false);
  // `add_composable_data` clears the shader source when it ends, so it must be set again before
  // entry points can be localized.
  derived.set_shader_source(build->module_ir, 0);
  std::vector<ir::EntryPoint> entry_points;
  entry_points.reserve(build->module_ir.entry_points.size());
  for (const auto& entry_point : build->module_ir.entry_points) {
    // Entry points are not among the items copied by name. They are localized while `derived`
    // still exists, and attached after `into_module` has consumed it.
    entry_points.push_back(derived.localize_entry_point(entry_point));
  }
  ir::Module final_module = std::move(derived).into_module();
  final_module.entry_points = std::move(entry_points);

  if (!build->override_table.empty()) {
    const auto redirect_error = [&](redirect::RedirectError error) {
      return Unexpected(
          ComposerError{ComposerErrorInner::OverrideRedirect{std::move(error)},
                        in_text(descriptor.file_path, second_pass->text, build->header_length)});
    };
    redirect::Redirector redirector(std::move(final_module));
    // Several overrides of one function form a chain. For f with overrides a and b, the first step
    // redirects f to a with `omit` empty, and the second redirects a to b with `omit` holding a.
    // The order of the list therefore decides which override ends up last.
    for (const auto& [overridden, overrides] : build->override_table) {
      platform::base::HashSet<std::string> omit;
      std::string_view current = overridden;
      for (const auto& replacement : overrides) {
        if (auto redirected = redirector.redirect_function(current, replacement, omit); !redirected) {
          return redirect_error(std::move(redirected.error()));
        }
        omit.insert(replacement);
        current = replacement;
      }
    }
    auto rebuilt = std::move(redirector).into_module();
    if (!rebuilt) return redirect_error(std::move(rebuilt.error()));
    final_module = std::move(*rebuilt);
  }

  // With validation switched off the module is returned as assembled, and FinalModuleInvalid
  // cannot arise.
  if (!validate) return final_module;
  auto validated = platform::shader::valid::validate(final_module, platform::shader::valid::ValidationFlags{},
                                                     platform::shader::valid::Capabilities{capabilities});
  if (validated) return final_module;

  // The error belongs to the module that holds its last span. A span of the top-level shader, or of
  // a module whose entries a later registration replaced, is reported in the top-level text.
  auto& error = validated.error();
  std::optional<ErrSource> module_source;
  if (!error.spans.empty()) {
    const ir::Span last = error.spans.back().span;
    // The high bits name the module and the low bits the position in its text. A start of (3 <<
    // SPAN_SHIFT) + 120 gives index 3, and the report later masks the index off and subtracts the
    // header length from 120.
    const std::uint32_t index = last.start >> SPAN_SHIFT;
    if (last.is_defined() && index != 0) {
      const auto name = module_names.find(index);
      if (name != module_names.end()) {
        const auto definition = module_sets.find(name->second);
        if (definition != module_sets.end() && definition->second->span_index == index) {
          if (const ComposableModule* module = definition->second->get_module(defs)) {
            // The defs go along because the report preprocesses the module again, and only the
            // same set reproduces the text that the spans refer to. The header length is that of
            // this module's build, not of the top-level one.
            module_source = ErrSource::InModule{name->second, defs, module->header_length};
          }
        }
      }
    }
  }
  if (!module_source) module_source = in_text(descriptor.file_path, second_pass->text, build->header_length);
  return Unexpected(
      ComposerError{ComposerErrorInner::FinalModuleInvalid{std::move(error)}, std::move(*module_source)});
}

}  // namespace shadeloom::compose
