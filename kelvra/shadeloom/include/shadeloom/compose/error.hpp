#pragma once

// The error value of every failing composer operation: what went wrong and in which source.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shader/error.hpp"
#include "platform/shader/ir/handle.hpp"
#include "platform/shader/valid/validator.hpp"
#include "platform/shader/wgsl/writer.hpp"
#include "shadeloom/compose/shader_defs.hpp"
#include "shadeloom/redirect/redirect_error.hpp"

namespace shadeloom::compose {

class Composer;

// The name the identifier check quotes for the translator whose write-back rules it applies.
inline constexpr std::string_view SHADER_TRANSLATOR_NAME = "platform::shader";

// What went wrong. Positions are byte positions in the source text the error's `ErrSource` carries.
struct ComposerErrorInner {
  struct ImportSyntax {
    std::size_t position = 0;
    std::string message;
    friend bool operator==(const ImportSyntax&, const ImportSyntax&) = default;
  };
  struct RequiredImportMissing {
    std::size_t position = 0;
    std::string import_name;
    friend bool operator==(const RequiredImportMissing&, const RequiredImportMissing&) = default;
  };
  struct WgslSourceInvalid {
    platform::shader::ParseError error;
    friend bool operator==(const WgslSourceInvalid&, const WgslSourceInvalid&) = default;
  };
  struct WgslWriteBack {
    platform::shader::wgsl::WriteError error;
    friend bool operator==(const WgslWriteBack&, const WgslWriteBack&) = default;
  };
  struct HeaderInvalid {
    platform::shader::valid::ValidationError error;
  };
  struct FinalModuleInvalid {
    platform::shader::valid::ValidationError error;
  };
  struct MissingEndif {
    std::size_t position = 0;
    friend bool operator==(const MissingEndif&, const MissingEndif&) = default;
  };
  struct ExtraEndif {
    std::size_t position = 0;
    friend bool operator==(const ExtraEndif&, const ExtraEndif&) = default;
  };
  struct ElseWithoutIf {
    std::size_t position = 0;
    friend bool operator==(const ElseWithoutIf&, const ElseWithoutIf&) = default;
  };
  struct UnknownDefOperator {
    std::size_t position = 0;
    std::string op;
    friend bool operator==(const UnknownDefOperator&, const UnknownDefOperator&) = default;
  };
  struct UnknownDef {
    std::size_t position = 0;
    std::string name;
    friend bool operator==(const UnknownDef&, const UnknownDef&) = default;
  };
  // `expected` is the def's kind: "bool", "int" or "uint".
  struct DefComparisonInvalid {
    std::size_t position = 0;
    std::string name;
    std::string expected;
    std::string value;
    friend bool operator==(const DefComparisonInvalid&, const DefComparisonInvalid&) = default;
  };
  struct ConflictingDefValues {
    std::string name;
    friend bool operator==(const ConflictingDefValues&, const ConflictingDefValues&) = default;
  };
  struct ImportPathMissing {
    friend bool operator==(const ImportPathMissing&, const ImportPathMissing&) = default;
  };
  struct ReservedMarkerInSource {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ReservedMarkerInSource&, const ReservedMarkerInSource&) = default;
  };
  struct GlslVersionUnsupported {
    std::size_t position = 0;
    friend bool operator==(const GlslVersionUnsupported&, const GlslVersionUnsupported&) = default;
  };
  struct OverrideRedirect {
    redirect::RedirectError error;
    friend bool operator==(const OverrideRedirect&, const OverrideRedirect&) = default;
  };
  struct OverrideTargetNotVirtual {
    std::size_t position = 0;
    std::string function;
    friend bool operator==(const OverrideTargetNotVirtual&, const OverrideTargetNotVirtual&) = default;
  };
  struct IdentifierNeedsSubstitution {
    platform::shader::ir::Span span;
    std::string identifier;
    friend bool operator==(const IdentifierNeedsSubstitution&, const IdentifierNeedsSubstitution&) = default;
  };
  // Kept for callers that match on it; no pass raises it today (a #define value that reads as no
  // number becomes `Bool` false).
  struct DefineValueInvalid {
    std::size_t position = 0;
    std::string name;
    std::string value;
    friend bool operator==(const DefineValueInvalid&, const DefineValueInvalid&) = default;
  };
  struct DefineOutsideTopLevel {
    std::size_t position = 0;
    friend bool operator==(const DefineOutsideTopLevel&, const DefineOutsideTopLevel&) = default;
  };
  struct WgslDirectiveInvalid {
    std::size_t line = 0;
    std::string directive;
    std::string reason;
    friend bool operator==(const WgslDirectiveInvalid&, const WgslDirectiveInvalid&) = default;
  };

  using Variant = std::variant<ImportSyntax, RequiredImportMissing, WgslSourceInvalid, WgslWriteBack,
                               HeaderInvalid, FinalModuleInvalid, MissingEndif, ExtraEndif, ElseWithoutIf,
                               UnknownDefOperator, UnknownDef, DefComparisonInvalid, ConflictingDefValues,
                               ImportPathMissing, ReservedMarkerInSource, GlslVersionUnsupported,
                               OverrideRedirect, OverrideTargetNotVirtual, IdentifierNeedsSubstitution,
                               DefineValueInvalid, DefineOutsideTopLevel, WgslDirectiveInvalid>;

  template <class V>
  requires std::is_constructible_v<Variant, V&&> ComposerErrorInner(V&& value)
      : value(std::forward<V>(value)) {}  // NOLINT: every variant converts

  Variant value;

  // The headline: the variant's fixed message with its fields filled in.
  [[nodiscard]] std::string message() const;

  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value);
  }
};

// The messages of an error's causes, outermost first: the wrapped parse, writer, validation or
// redirection error and what caused each in turn. Empty for an error that wraps none.
[[nodiscard]] std::vector<std::string> error_sources(const ComposerErrorInner& error);

// Where an error happened.
struct ErrSource {
  // In a registered composable module, built with `defs`.
  struct InModule {
    std::string name;
    ShaderDefs defs;
    std::size_t offset = 0;
  };
  // In a text carried with its path.
  struct InSourceText {
    std::string path;
    std::string source;
    std::size_t offset = 0;
  };

  template <class V>
  requires std::is_constructible_v<std::variant<InModule, InSourceText>, V &&> ErrSource(V&& value)
      : value(std::forward<V>(value)) {}  // NOLINT: both variants convert

  std::variant<InModule, InSourceText> value;

  // How many bytes of generated text preceded the source's own text when it was parsed.
  [[nodiscard]] std::size_t offset() const noexcept;
  // The path a report shows: the text's own, or the registered module's file path.
  [[nodiscard]] std::string path(const Composer& composer) const;
  // The text a report quotes: the text itself, or the registered module's source preprocessed again
  // with the error's defs (empty when that fails).
  [[nodiscard]] std::string source(const Composer& composer) const;
};

struct ComposerError {
  ComposerErrorInner inner;
  ErrSource source;

  [[nodiscard]] std::string message() const { return inner.message(); }
  // The text report: headline, the quoted source with labelled ranges, notes; decorated names
  // written back as module paths; no colour codes.
  [[nodiscard]] std::string emit_to_string(const Composer& composer) const;
};

}  // namespace shadeloom::compose
