#pragma once

// An accessibility adapter for tests: it holds the three handlers as an OS adapter would, lets the
// test play the OS (activate, ask for actions, deactivate) and records every update it applies.

#include "kelvra_os_window/accessibility/adapter.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelvra_os_window::recording_adapter {

struct Journal {
  std::optional<kelvra_a11y::adapter::TreeUpdate> initial_tree;
  std::vector<kelvra_a11y::adapter::TreeUpdate> updates;
  int delivered = 0;
  // The OS events handed over, with their window.
  std::vector<std::pair<platform::event_loop::WindowId, platform::event_loop::WindowEvent>> events;
};

class RecordingNotifications final : public accessibility::AdapterNotifications {
 public:
  explicit RecordingNotifications(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void deliver() override { ++journal_->delivered; }

 private:
  std::shared_ptr<Journal> journal_;
};

class RecordingAdapter final : public accessibility::AccessibilityAdapter {
 public:
  RecordingAdapter(std::unique_ptr<accessibility::ActivationHandler> activation,
                   std::unique_ptr<accessibility::ActionHandler> action,
                   std::unique_ptr<accessibility::DeactivationHandler> deactivation)
      : activation_(std::move(activation)),
        action_(std::move(action)),
        deactivation_(std::move(deactivation)) {}

  // The OS asks for the tree for the first time.
  void activate() {
    if (active_) return;
    active_ = true;
    journal->initial_tree = activation_->request_initial_tree();
  }
  void deactivate() {
    active_ = false;
    deactivation_->deactivate_accessibility();
  }
  void request_action(kelvra_a11y::adapter::ActionRequest request) { action_->do_action(request); }

  std::unique_ptr<accessibility::AdapterNotifications> update_if_active(
      const std::function<kelvra_a11y::adapter::TreeUpdate()>& build) override {
    if (!active_) return nullptr;
    journal->updates.push_back(build());
    return std::make_unique<RecordingNotifications>(journal);
  }

  void process_event(const platform::event_loop::Window& window,
                     const platform::event_loop::WindowEvent& event) override {
    journal->events.emplace_back(window.id(), event);
  }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();

 private:
  bool active_ = false;
  std::unique_ptr<accessibility::ActivationHandler> activation_;
  std::unique_ptr<accessibility::ActionHandler> action_;
  std::unique_ptr<accessibility::DeactivationHandler> deactivation_;
};

}  // namespace kelvra_os_window::recording_adapter
