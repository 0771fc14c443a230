// Text reports of composer errors: the source an error points into, its labelled positions and
// notes, rendered without colour and with decorated names written back as module paths.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/overloaded.hpp"
#include "platform/base/panic.hpp"
#include "platform/diagnostics/render.hpp"
#include "platform/log/log.hpp"
#include "shadeloom/compose/composer.hpp"
#include "shadeloom/compose/error.hpp"

namespace shadeloom::compose {

namespace {

constexpr std::string_view REPORT_LOG_TARGET = "shadeloom::compose::error";

const ComposableModuleDefinition& report_module(const Composer& composer, const std::string& name) {
  const auto found = composer.module_sets.find(name);
  if (found == composer.module_sets.end())
    platform::base::panic(fmt::format("error report for module '{}', which is not registered", name));
  return *found->second;
}

// A composed IR position as a byte position in the source the report quotes: the module index
// above SPAN_SHIFT dropped, then the generated text in front of the source taken off.
std::size_t report_position(std::uint32_t position, std::size_t offset) {
  const std::size_t local = position & ((std::uint32_t{1} << SPAN_SHIFT) - 1);
  return local > offset ? local - offset : 0;
}

platform::diagnostics::Label report_span_label(platform::shader::ir::Span span, std::size_t offset,
                                               std::string text) {
  if (!span.is_defined()) return {0, 0, std::move(text)};
  return {report_position(span.start, offset), report_position(span.end, offset), std::move(text)};
}

platform::diagnostics::Label report_label_at(std::size_t position, std::string text = {}) {
  return {position, position, std::move(text)};
}

// The byte where line `line` (counted from 0) of `text` starts; the end of the text past its last line.
std::size_t report_line_start(std::string_view text, std::size_t line) {
  std::size_t position = 0;
  for (; line > 0; --line) {
    const std::size_t end = text.find('\n', position);
    if (end == std::string_view::npos) return text.size();
    position = end + 1;
  }
  return position;
}

// The labels and notes of a report, or the one line that stands for the whole report.
struct ReportParts {
  std::vector<platform::diagnostics::Label> labels;
  std::vector<std::string> notes;
  std::optional<std::string> line;
};

ReportParts report_validation_parts(const platform::shader::valid::ValidationError& error,
                                    std::size_t offset) {
  ReportParts parts;
  for (const platform::shader::SpanLabel& span : error.spans) {
    platform::diagnostics::Label label = report_span_label(span.span, offset, span.text);
    platform::log::trace(REPORT_LOG_TARGET, "mapping span {}..{} -> {}..{}", span.span.start, span.span.end,
                         label.start, label.end);
    parts.labels.push_back(std::move(label));
  }
  // The headline already holds the outermost message; the notes walk its causes.
  if (error.chain.size() > 1) parts.notes.assign(error.chain.begin() + 1, error.chain.end());
  return parts;
}

ReportParts report_parts(const ComposerErrorInner& inner, const std::string& path, std::string_view source,
                         std::size_t offset) {
  using E = ComposerErrorInner;
  return std::visit(
      platform::base::Overloaded{
          [](const E::ImportSyntax& e) {
            return ReportParts{
                {report_label_at(e.position)}, {fmt::format("invalid import spec: '{}'", e.message)}, {}};
          },
          [](const E::RequiredImportMissing& e) {
            return ReportParts{
                {report_label_at(e.position)}, {fmt::format("missing import '{}'", e.import_name)}, {}};
          },
          [&](const E::WgslSourceInvalid& e) {
            ReportParts parts;
            for (const platform::shader::SpanLabel& label : e.error.labels)
              parts.labels.push_back(report_span_label(label.span, offset, label.text));
            parts.notes.push_back(e.error.message);
            return parts;
          },
          [&](const E::WgslWriteBack& e) {
            return ReportParts{{}, {}, fmt::format("{}: wgsl back error: {}", path, e.error.message)};
          },
          [&](const E::HeaderInvalid& e) { return report_validation_parts(e.error, offset); },
          [&](const E::FinalModuleInvalid& e) { return report_validation_parts(e.error, offset); },
          [&](const E::ConflictingDefValues& e) {
            return ReportParts{
                {}, {}, fmt::format("{}: multiple inconsistent shader def values: '{}'", path, e.name)};
          },
          [&](const E::ImportPathMissing&) {
            return ReportParts{
                {},
                {},
                fmt::format("{}: no #define_import_path declaration found in composable module", path)};
          },
          [](const E::ReservedMarkerInSource& e) {
            return ReportParts{{{e.start, e.end, {}}}, {}, {}};
          },
          [](const E::OverrideRedirect&) {
            return ReportParts{{report_label_at(0)}, {"override error"}, {}};
          },
          [&](const E::IdentifierNeedsSubstitution& e) {
            return ReportParts{{report_span_label(e.span, offset, inner.message())}, {}, {}};
          },
          // The directive scan counts lines, so the label goes to the start of that line.
          [&](const E::WgslDirectiveInvalid& e) {
            return ReportParts{{report_label_at(report_line_start(source, e.line))}, {}, {}};
          },
          [](const auto& e) {
            return ReportParts{{report_label_at(e.position)}, {}, {}};
          },
      },
      inner.value);
}

}  // namespace

std::string ErrSource::path(const Composer& composer) const {
  return std::visit(
      platform::base::Overloaded{
          [&](const InModule& module) { return report_module(composer, module.name).file_path; },
          [](const InSourceText& text) { return text.path; },
      },
      value);
}

std::string ErrSource::source(const Composer& composer) const {
  return std::visit(platform::base::Overloaded{
                        [&](const InModule& module) {
                          const ComposableModuleDefinition& definition = report_module(composer, module.name);
                          auto preprocessed =
                              composer.preprocessor.preprocess(definition.prepared_source, module.defs);
                          // A module that no longer preprocesses is quoted as an empty text.
                          return preprocessed ? std::move(preprocessed->text) : std::string();
                        },
                        [](const InSourceText& text) { return text.source; },
                    },
                    value);
}

std::string ComposerError::emit_to_string(const Composer& composer) const {
  std::string path = source.path(composer);
  std::string text = source.source(composer);
  const std::size_t offset = source.offset();
  platform::log::trace(REPORT_LOG_TARGET, "source:\n~{}~", text);
  platform::log::trace(REPORT_LOG_TARGET, "source offset: {}", offset);

  ReportParts parts = report_parts(inner, path, text, offset);
  std::string report;
  if (parts.line) {
    report = std::move(*parts.line);
  } else {
    const platform::diagnostics::SourceFile file{std::move(path), std::move(text)};
    const platform::diagnostics::Diagnostic diagnostic{platform::diagnostics::Severity::Error,
                                                       inner.message(), std::move(parts.labels),
                                                       std::move(parts.notes)};
    platform::diagnostics::StringWriter out(256);
    if (!platform::diagnostics::emit(out, platform::diagnostics::Config{}, file, diagnostic))
      platform::base::panic("cannot write error");
    report = out.take();
  }
  // Paths and names from the sources may hold control characters; so may what the decorated names
  // decode to. The renderer quotes no such character, and neither does anything written after it.
  return platform::diagnostics::printable(composer.undecorate(platform::diagnostics::printable(report)));
}

}  // namespace shadeloom::compose
