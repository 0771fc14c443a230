/*
 * Compiles the patterns used to search shader text, sets up composers, and keeps the finished
 * builds of a module. One pattern set is made on first use and shared by all composers through
 * patterns_; the regex getters hand out references into it. insert_module and get_module derive
 * their key from the def set in the same way, so a build is found again under the defs it was
 * stored for.
 */
#include "shadeloom/compose/composer.hpp"

#include <re2/re2.h>

#include <fmt/format.h>

#include "compose/regex_classes.hpp"
#include "platform/base/panic.hpp"
#include "platform/shader/valid/validator.hpp"
#include <platform/base/never_destroyed.hpp>

namespace shadeloom::compose {

namespace {

// RE2's own error logging is off because the Patterns constructor checks each pattern and puts the
// error text in its panic.
re2::RE2::Options pattern_options() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

std::string escaped(std::string_view text) {
  return re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
}

}  // namespace

struct Composer::Patterns {
  re2::RE2 marker_check;
  // Groups: 1 is an optional terminal escape such as ESC[31m, kept apart so that 31m is not read
  // as part of the item name, 2 is the item name, 3 is the encoded path. undecorate depends on
  // this numbering.
  re2::RE2 module_marker;
  re2::RE2 virtual_decl;
  re2::RE2 override_decl;
  // Built from OVERRIDE_MARKER, not from the virtual keyword; group 1 is the encoded path.
  re2::RE2 virtual_marker;
  re2::RE2 auto_binding;

  Patterns()
      : marker_check(fmt::format("({}|{})", escaped(MODULE_MARKER), escaped(OVERRIDE_MARKER)),
                     pattern_options()),
        module_marker(fmt::format(R"((\x1B\[{}+{})?([{}{}_]+){}([A-Z0-9]*){})", regex_classes::DIGIT,
                                  regex_classes::WORD, SHADELOOM_WORD_CHARS, regex_classes::DIGIT,
                                  escaped(MODULE_MARKER), escaped(CLOSING_MARK)),
                      pattern_options()),
        virtual_decl(fmt::format(R"((?P<lead>{0}*virtual{0}+fn{0}+)(?P<function>{1}+)(?P<trail>{0}*)\()",
                                 regex_classes::SPACE, regex_classes::NOT_SPACE),
                     pattern_options()),
        override_decl(fmt::format(R"((override{0}+fn{0}+)({1}+){2}([{3}{4}]+){5}({0}*)\()",
                                  regex_classes::SPACE, regex_classes::NOT_SPACE, escaped(MODULE_MARKER),
                                  SHADELOOM_WORD_CHARS, regex_classes::DIGIT, escaped(CLOSING_MARK)),
                      pattern_options()),
        virtual_marker(fmt::format("{}([A-Z0-9]*){}", escaped(OVERRIDE_MARKER), escaped(CLOSING_MARK)),
                       pattern_options()),
        auto_binding(R"(@binding\(auto\))", pattern_options()) {
    for (const re2::RE2* pattern :
         {&marker_check, &module_marker, &virtual_decl, &override_decl, &virtual_marker, &auto_binding}) {
      if (!pattern->ok()) platform::base::panic("composer pattern does not compile: " + pattern->error());
    }
  }
};

Composer::Composer()
    : capabilities(platform::shader::valid::Capabilities::DEFAULT), patterns_([] {
        // The static is built once, even with several threads, and is not destroyed at exit, so
        // the raw pointer stays valid.
        static const platform::base::NeverDestroyed<Patterns> patterns;
        return &patterns.get();
      }()) {}

Composer Composer::non_validating() {
  Composer composer;
  composer.validate = false;
  return composer;
}

// Starts from a fresh Composer and carries over only validate, so modules registered earlier are
// not in the result; choose capabilities before adding modules.
Composer Composer::with_capabilities(std::uint32_t new_capabilities) && {
  Composer composer;
  composer.capabilities = new_capabilities;
  composer.validate = validate;
  return composer;
}

bool Composer::contains_module(std::string_view name) const { return module_sets.contains(name); }

const re2::RE2& Composer::marker_check_regex() const noexcept { return patterns_->marker_check; }
const re2::RE2& Composer::module_marker_regex() const noexcept { return patterns_->module_marker; }
const re2::RE2& Composer::virtual_decl_regex() const noexcept { return patterns_->virtual_decl; }
const re2::RE2& Composer::override_decl_regex() const noexcept { return patterns_->override_decl; }
const re2::RE2& Composer::virtual_marker_regex() const noexcept { return patterns_->virtual_marker; }
const re2::RE2& Composer::auto_binding_regex() const noexcept { return patterns_->auto_binding; }

const ComposableModule* ComposableModuleDefinition::get_module(const ShaderDefs& defs) const {
  const auto found = builds.find(ModuleKey::from_members(defs, relevant_defs));
  return found == builds.end() ? nullptr : found->second.get();
}

ComposableModule& ComposableModuleDefinition::insert_module(const ShaderDefs& defs, ComposableModule module) {
  auto [slot, inserted] = builds.try_emplace(ModuleKey::from_members(defs, relevant_defs));
  // A second build for the same key is a caller error. The reference returned below points to a
  // separately allocated object, so it does not move when the map grows.
  if (!inserted) platform::base::panic("entry already populated");
  slot->second = std::make_unique<ComposableModule>(std::move(module));
  return *slot->second;
}

}  // namespace shadeloom::compose
