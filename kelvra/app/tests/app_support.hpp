#pragma once

#include "kelvra_app/app.hpp"

#include <memory>
#include <string>
#include <vector>

// Plugins that record what the app does with them.
namespace kelvra_app::testing {

using Journal = std::shared_ptr<std::vector<std::string>>;

[[nodiscard]] inline Journal journal() { return std::make_shared<std::vector<std::string>>(); }

// Writes "<tag> build", "<tag> ready", "<tag> finish" and "<tag> cleanup" to
// the journal; answers `ready` false for the first `not_ready_polls` polls.
template <int N>
struct Recorder : PluginBase<Recorder<N>> {
  Recorder(Journal log, std::string tag, int not_ready_polls = 0)
      : log(std::move(log)), tag(std::move(tag)), not_ready_polls(not_ready_polls) {}

  void build(App&) override { log->push_back(tag + " build"); }
  bool ready(App&) override {
    log->push_back(tag + " ready");
    return polls++ >= not_ready_polls;
  }
  void finish(App&) override { log->push_back(tag + " finish"); }
  void cleanup(App&) override { log->push_back(tag + " cleanup"); }

  Journal log;
  std::string tag;
  int not_ready_polls;
  int polls = 0;
};

}  // namespace kelvra_app::testing
