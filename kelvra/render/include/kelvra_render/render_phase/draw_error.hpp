#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra_render::render_phase {

// Why a draw function or render command failed.
class DrawError {
 public:
  enum class Kind : std::uint8_t { RenderCommandFailure, InvalidViewQuery, ViewEntityNotFound };

  // A render command failed; `text` says which, and lives as long as the program.
  [[nodiscard]] static DrawError render_command_failure(std::string_view text) noexcept {
    return DrawError(Kind::RenderCommandFailure, text);
  }
  [[nodiscard]] static DrawError invalid_view_query() noexcept {
    return DrawError(Kind::InvalidViewQuery, {});
  }
  [[nodiscard]] static DrawError view_entity_not_found() noexcept {
    return DrawError(Kind::ViewEntityNotFound, {});
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The failed command's text; empty for the other kinds.
  [[nodiscard]] std::string_view text() const noexcept { return text_; }

  // "Failed to execute render command \"...\"", "Failed to get execute view query" or "View entity not
  // found".
  [[nodiscard]] std::string message() const;
  // "RenderCommandFailure(\"...\")", "InvalidViewQuery" or "ViewEntityNotFound".
  [[nodiscard]] std::string debug_text() const;

  friend bool operator==(const DrawError&, const DrawError&) = default;

 private:
  DrawError(Kind kind, std::string_view text) noexcept : kind_(kind), text_(text) {}

  Kind kind_;
  std::string_view text_;
};

}  // namespace kelvra_render::render_phase
