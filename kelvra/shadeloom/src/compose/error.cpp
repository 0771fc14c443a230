/*
 * Turns composer errors into readable text, lists the messages of the errors they wrap, and gives
 * the offset stored with an error's source. message and error_sources visit the same variant, one
 * for the sentence shown to the user and the other for the causes beneath it. An error is only
 * read here, so the functions can be called in any order.
 */
#include "shadeloom/compose/error.hpp"

#include <fmt/format.h>

#include "platform/base/overloaded.hpp"

namespace shadeloom::compose {

namespace {

// An empty chain gives an empty text without calling message, so the sentence built around it then
// ends after its colon.
std::string validation_message(const platform::shader::valid::ValidationError& error) {
  return error.chain.empty() ? std::string() : error.message();
}

}  // namespace

std::string ComposerErrorInner::message() const {
  using E = ComposerErrorInner;
  // There is no catch-all here, so adding an alternative to the variant stops the build until it
  // has a message of its own.
  return std::visit(
      platform::base::Overloaded{
          [](const E::ImportSyntax& e) { return e.message; },
          [](const E::RequiredImportMissing& e) {
            // rewrite_overrides puts the encoded path here when it does not decode, so the name is
            // not always a readable module path.
            return fmt::format("required import '{}' not found", e.import_name);
          },
          [](const E::WgslSourceInvalid& e) { return e.error.message; },
          [](const E::WgslWriteBack& e) {
            // Covers two cases: the IR could not be written as WGSL, or validate_identifiers could
            // write the header but not parse it again.
            return fmt::format(
                "shadeloom bug, please file a report: failed to convert imported module IR back into WGSL "
                "for use "
                "with WGSL shaders: {}",
                e.error.message);
          },
          [](const E::HeaderInvalid& e) {
            return fmt::format(
                "shadeloom bug, please file a report: composer failed to build a valid header: {}",
                validation_message(e.error));
          },
          [](const E::FinalModuleInvalid& e) {
            return fmt::format("failed to build a valid final module: {}", validation_message(e.error));
          },
          [](const E::MissingEndif&) {
            return std::string(
                "Not enough '# endif' lines. Each if statement should be followed by an endif statement.");
          },
          [](const E::ExtraEndif&) {
            return std::string("Too many '# endif' lines. Each endif should be preceded by an if statement.");
          },
          [](const E::ElseWithoutIf&) { return std::string("'#else' without preceding condition."); },
          [](const E::UnknownDefOperator& e) {
            return fmt::format("Unknown shader def operator: '{}'", e.op);
          },
          [](const E::UnknownDef& e) { return fmt::format("Unknown shader def: '{}'", e.name); },
          [](const E::DefComparisonInvalid& e) {
            // For name N, expected int and value true this reads: Invalid shader def comparison
            // for 'N': expected int, got true.
            return fmt::format("Invalid shader def comparison for '{}': expected {}, got {}", e.name,
                               e.expected, e.value);
          },
          [](const E::ConflictingDefValues& e) {
            return fmt::format("multiple inconsistent shader def values: '{}'", e.name);
          },
          [](const E::ImportPathMissing&) {
            return std::string("Attempted to add a module with no #define_import_path");
          },
          [](const E::ReservedMarkerInSource&) {
            return std::string(
                "source contains internal decoration string, results probably won't be what you expect. if "
                "you "
                "have a legitimate reason to do this please file a report");
          },
          [](const E::GlslVersionUnsupported&) {
            return std::string("shadeloom only supports glsl 440 and 450");
          },
          [](const E::OverrideRedirect& e) { return "invalid override :" + e.error.message(); },
          [](const E::OverrideTargetNotVirtual& e) {
            // The function is the bare name from the declaration, without the path of the module
            // it was aimed at.
            return fmt::format(
                "override is invalid as `{}` is not virtual (this error can be disabled with feature "
                "'override_any')",
                e.function);
          },
          [](const E::IdentifierNeedsSubstitution& e) {
            // For types and struct members the identifier is the name in the source; for
            // constants, globals and functions it includes the decoration, which undecorate can
            // turn into a readable path.
            return fmt::format(
                "Composable module identifiers must not require substitution according to {} writeback "
                "rules: `{}`",
                SHADER_TRANSLATOR_NAME, e.identifier);
          },
          [](const E::DefineValueInvalid& e) {
            return fmt::format("Invalid value for `#define`d shader def {}: {}", e.name, e.value);
          },
          [](const E::DefineOutsideTopLevel&) {
            return std::string("#define statements are only allowed at the start of the top-level shaders");
          },
          [](const E::WgslDirectiveInvalid& e) {
            return fmt::format("Invalid WGSL directive '{}' at line {}: {}", e.directive, e.line, e.reason);
          },
      },
      value);
}

std::vector<std::string> error_sources(const ComposerErrorInner& error) {
  using E = ComposerErrorInner;
  // Unlike message, this ends in a catch-all: a new alternative that wraps another error compiles
  // without a case here and reports no sources. Validation errors hand over their whole chain, the
  // other listed kinds one message.
  return std::visit(
      platform::base::Overloaded{
          [](const E::WgslSourceInvalid& e) { return std::vector<std::string>{e.error.message}; },
          [](const E::WgslWriteBack& e) { return std::vector<std::string>{e.error.message}; },
          [](const E::HeaderInvalid& e) { return e.error.chain; },
          [](const E::FinalModuleInvalid& e) { return e.error.chain; },
          [](const E::OverrideRedirect& e) { return std::vector<std::string>{e.error.message()}; },
          [](const auto&) { return std::vector<std::string>{}; },
      },
      error.value);
}

std::size_t ErrSource::offset() const noexcept {
  // Each kind of source must have an offset member, all of one type, or the visit does not
  // compile. For errors from create_composable_module it is the value given to fail: 0 or the
  // header length.
  return std::visit([](const auto& source) { return source.offset; }, value);
}

}  // namespace shadeloom::compose
