/*
 * Forwards span calls to a recorder that may be absent, and aborts the program when a guarded span
 * is left open. The plain begin and end methods leave the pairing to the caller, while `time_span`
 * and `pass_span` open a span and hand back a guard. That guard has to be closed through `end`,
 * because closing a span needs the encoder or pass, which a destructor cannot be given.
 */
#include "kelvra_render/diagnostic/record_diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kelvra_render/render_phase/tracked_render_pass.hpp"

namespace kelvra_render::diagnostic {

namespace {
// `std::abort` need not flush open streams, so the message is flushed by hand first.
[[noreturn]] void abort_with(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void OptionalRecorder::begin_time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) {
  if (recorder_) recorder_->begin_time_span(encoder, std::move(name));
}
void OptionalRecorder::end_time_span(const platform::gpu::CommandEncoder& encoder) {
  if (recorder_) recorder_->end_time_span(encoder);
}
void OptionalRecorder::begin_pass_span(platform::gpu::RenderPass& pass, SpanName name) {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
}
void OptionalRecorder::end_pass_span(platform::gpu::RenderPass& pass) {
  if (recorder_) recorder_->end_pass_span(pass);
}
void OptionalRecorder::begin_pass_span(platform::gpu::ComputePass& pass, SpanName name) {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
}
void OptionalRecorder::end_pass_span(platform::gpu::ComputePass& pass) {
  if (recorder_) recorder_->end_pass_span(pass);
}

void OptionalRecorder::begin_pass_span(render_phase::draw_state::TrackedRenderPass& pass, SpanName name) {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
}
void OptionalRecorder::end_pass_span(render_phase::draw_state::TrackedRenderPass& pass) {
  if (recorder_) recorder_->end_pass_span(pass);
}

TimeSpanGuard OptionalRecorder::time_span(const platform::gpu::CommandEncoder& encoder, SpanName name) const {
  // The span is opened before the guard exists, so an exception from the recorder leaves no guard
  // behind whose destructor would abort.
  if (recorder_) recorder_->begin_time_span(encoder, std::move(name));
  return TimeSpanGuard(recorder_);
}
PassSpanGuard OptionalRecorder::pass_span(platform::gpu::RenderPass& pass, SpanName name) const {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
  return PassSpanGuard(recorder_);
}
PassSpanGuard OptionalRecorder::pass_span(platform::gpu::ComputePass& pass, SpanName name) const {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
  return PassSpanGuard(recorder_);
}
PassSpanGuard OptionalRecorder::pass_span(render_phase::draw_state::TrackedRenderPass& pass,
                                          SpanName name) const {
  if (recorder_) recorder_->begin_pass_span(pass, std::move(name));
  return PassSpanGuard(recorder_);
}

// Takes over the duty to call `end`. Clearing `live_` in the source matters: otherwise the
// moved-from guard would abort when it is destroyed.
TimeSpanGuard::TimeSpanGuard(TimeSpanGuard&& other) noexcept
    : recorder_(std::move(other.recorder_)), live_(std::exchange(other.live_, false)) {}
TimeSpanGuard::~TimeSpanGuard() {
  if (live_) abort_with("TimeSpanScope::end was never called");
}
// Callable on an rvalue only, as in `std::move(guard).end(encoder)`, which marks the guard as used
// up. `live_` is cleared first, so an exception from the recorder does not also trip the
// destructor's abort.
void TimeSpanGuard::end(const platform::gpu::CommandEncoder& encoder) && {
  live_ = false;
  if (recorder_) recorder_->end_time_span(encoder);
}

PassSpanGuard::PassSpanGuard(PassSpanGuard&& other) noexcept
    : recorder_(std::move(other.recorder_)), live_(std::exchange(other.live_, false)) {}
PassSpanGuard::~PassSpanGuard() {
  if (live_) abort_with("PassSpanScope::end was never called");
}
// The guard is built from the recorder alone and does not know its pass, so the caller must hand
// in the one the span was opened on.
void PassSpanGuard::end(platform::gpu::RenderPass& pass) && {
  live_ = false;
  if (recorder_) recorder_->end_pass_span(pass);
}
void PassSpanGuard::end(platform::gpu::ComputePass& pass) && {
  live_ = false;
  if (recorder_) recorder_->end_pass_span(pass);
}

void PassSpanGuard::end(render_phase::draw_state::TrackedRenderPass& pass) && {
  live_ = false;
  if (recorder_) recorder_->end_pass_span(pass);
}

}  // namespace kelvra_render::diagnostic
