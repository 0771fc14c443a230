#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform::gpu {
class CommandEncoder;
class RenderPass;
class ComputePass;
}  // namespace platform::gpu

namespace kelvra_render::render_phase::draw_state {
class TrackedRenderPass;
}

namespace kelvra_render::diagnostic {

// The name of a span: static text borrowed for good, or an owned string.
class SpanName {
 public:
  template <std::size_t N>
  SpanName(const char (&text)[N]) noexcept
      : name_(std::string_view(text, N - 1)) {}  // NOLINT: literals convert
  static SpanName from_static(std::string_view text) noexcept { return SpanName(text, 0); }
  SpanName(std::string text) noexcept : name_(std::move(text)) {}  // NOLINT: owned strings convert

  [[nodiscard]] std::string_view as_str() const noexcept {
    if (const auto* text = std::get_if<std::string_view>(&name_)) return *text;
    return std::get<std::string>(name_);
  }

 private:
  SpanName(std::string_view text, int) noexcept : name_(text) {}
  std::variant<std::string_view, std::string> name_;
};

// Opening and closing measured spans on command encoders and passes. Spans nest per thread: a
// span's parent is the innermost span its own thread still has open.
class RecordDiagnostics {
 public:
  virtual ~RecordDiagnostics() = default;
  virtual void begin_time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) = 0;
  virtual void end_time_span(const platform::gpu::CommandEncoder& encoder) = 0;
  virtual void begin_pass_span(platform::gpu::RenderPass& pass, SpanName name) = 0;
  virtual void end_pass_span(platform::gpu::RenderPass& pass) = 0;
  virtual void begin_pass_span(platform::gpu::ComputePass& pass, SpanName name) = 0;
  virtual void end_pass_span(platform::gpu::ComputePass& pass) = 0;
  virtual void begin_pass_span(render_phase::draw_state::TrackedRenderPass& pass, SpanName name) = 0;
  virtual void end_pass_span(render_phase::draw_state::TrackedRenderPass& pass) = 0;
};

class TimeSpanGuard;
class PassSpanGuard;

// What render code is handed: forwards to a recorder when one is installed, and otherwise only
// drops the names.
class OptionalRecorder final : public RecordDiagnostics {
 public:
  OptionalRecorder() = default;
  explicit OptionalRecorder(std::shared_ptr<RecordDiagnostics> recorder) noexcept
      : recorder_(std::move(recorder)) {}

  [[nodiscard]] bool has_recorder() const noexcept { return recorder_ != nullptr; }
  [[nodiscard]] const std::shared_ptr<RecordDiagnostics>& recorder() const noexcept { return recorder_; }

  void begin_time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) override;
  void end_time_span(const platform::gpu::CommandEncoder& encoder) override;
  void begin_pass_span(platform::gpu::RenderPass& pass, SpanName name) override;
  void end_pass_span(platform::gpu::RenderPass& pass) override;
  void begin_pass_span(platform::gpu::ComputePass& pass, SpanName name) override;
  void end_pass_span(platform::gpu::ComputePass& pass) override;
  void begin_pass_span(render_phase::draw_state::TrackedRenderPass& pass, SpanName name) override;
  void end_pass_span(render_phase::draw_state::TrackedRenderPass& pass) override;

  // Opens a span and answers a guard whose `end` must close it.
  [[nodiscard]] TimeSpanGuard time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) const;
  [[nodiscard]] PassSpanGuard pass_span(platform::gpu::RenderPass& pass, SpanName name) const;
  [[nodiscard]] PassSpanGuard pass_span(platform::gpu::ComputePass& pass, SpanName name) const;
  [[nodiscard]] PassSpanGuard pass_span(render_phase::draw_state::TrackedRenderPass& pass,
                                        SpanName name) const;

 private:
  std::shared_ptr<RecordDiagnostics> recorder_;
};

// An open span on a command encoder. `end` closes it; dropping the guard unended stops the
// program.
class TimeSpanGuard {
 public:
  explicit TimeSpanGuard(std::shared_ptr<RecordDiagnostics> recorder) noexcept
      : recorder_(std::move(recorder)) {}
  TimeSpanGuard(TimeSpanGuard&& other) noexcept;
  TimeSpanGuard& operator=(TimeSpanGuard&&) = delete;
  ~TimeSpanGuard();
  void end(const platform::gpu::CommandEncoder& encoder) &&;

 private:
  std::shared_ptr<RecordDiagnostics> recorder_;
  bool live_ = true;
};

// An open span on a render or compute pass; the same rules as TimeSpanGuard.
class PassSpanGuard {
 public:
  explicit PassSpanGuard(std::shared_ptr<RecordDiagnostics> recorder) noexcept
      : recorder_(std::move(recorder)) {}
  PassSpanGuard(PassSpanGuard&& other) noexcept;
  PassSpanGuard& operator=(PassSpanGuard&&) = delete;
  ~PassSpanGuard();
  void end(platform::gpu::RenderPass& pass) &&;
  void end(platform::gpu::ComputePass& pass) &&;
  void end(render_phase::draw_state::TrackedRenderPass& pass) &&;

 private:
  std::shared_ptr<RecordDiagnostics> recorder_;
  bool live_ = true;
};

}  // namespace kelvra_render::diagnostic
