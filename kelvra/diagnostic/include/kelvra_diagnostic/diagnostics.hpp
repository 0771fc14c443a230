#pragma once

#include "kelvra_diagnostic/diagnostic.hpp"
#include "kelvra_diagnostic/diagnostic_path.hpp"
#include "kelvra_diagnostic/diagnostics_store.hpp"

#include <kelvra_ecs/system/system_param.hpp>

#include <platform/base/hash.hpp>

#include <chrono>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kelvra_diagnostic {

// The measurements one system took in its latest run, one per path; kept in
// the system's parameter state and moved into the store at its apply point.
class DiagnosticsBuffer {
 public:
  // Records the measurement, replacing an earlier one of the same path.
  void insert(DiagnosticPath path, DiagnosticMeasurement measurement);

  [[nodiscard]] bool empty() const noexcept { return measurements_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return measurements_.size(); }

  // Drains the buffer into the world's DiagnosticsStore, marking the store
  // changed when there was anything to drain; measurements of paths the store
  // does not know are dropped. Aborts with the world's missing-resource
  // message when there is no store.
  void apply(const kelvra_ecs::SystemMetadata& meta, kelvra_ecs::World& world);

 private:
  platform::base::HashMap<DiagnosticPath, DiagnosticMeasurement> measurements_;
};

// System parameter for taking measurements: reads the DiagnosticsStore and
// writes the system's own buffer, so measuring systems run in parallel with
// each other and with readers of the store. The measurements show in the
// store once the system's deferred work is applied.
class Diagnostics {
 public:
  Diagnostics(kelvra_ecs::Res<DiagnosticsStore> store, DiagnosticsBuffer& buffer) noexcept
      : store_(store), buffer_(&buffer) {}

  // Measures `path` with the value `value_fn()` returns, at the current
  // instant. Nothing happens, and value_fn is not called, when the path is not
  // registered or its diagnostic is disabled.
  template <class F>
    requires std::is_invocable_r_v<double, F&>
  void add_measurement(const DiagnosticPath& path, F&& value_fn) {
    const Diagnostic* diagnostic = store_->get(path);
    if (diagnostic == nullptr || !diagnostic->is_enabled()) return;
    const auto time = std::chrono::steady_clock::now();
    const double value = static_cast<double>(value_fn());
    buffer_->insert(path, DiagnosticMeasurement{time, value});
  }

  [[nodiscard]] const DiagnosticsStore& store() const noexcept { return *store_; }

 private:
  kelvra_ecs::Res<DiagnosticsStore> store_;
  DiagnosticsBuffer* buffer_;
};

}  // namespace kelvra_diagnostic

template <>
struct kelvra_ecs::SystemParamTraits<kelvra_diagnostic::Diagnostics> : kelvra_ecs::SystemParamDefaults {
  using StoreParam = SystemParamTraits<Res<kelvra_diagnostic::DiagnosticsStore>>;

  static constexpr bool READ_ONLY = false;
  struct State {
    StoreParam::State store;
    kelvra_diagnostic::DiagnosticsBuffer buffer;
  };

  [[nodiscard]] static State init_state(World& world) { return State{StoreParam::init_state(world), {}}; }
  static void init_access(State& state, SystemMetadata& meta, FilteredAccessSet& access, World& world) {
    StoreParam::init_access(state.store, meta, access, world);
    meta.set_has_deferred();
  }
  // The store's own check, its failure naming the field "::store".
  [[nodiscard]] static ValidationResult validate_param(State& state, const SystemMetadata& meta,
                                                       UnsafeWorldCell world);
  [[nodiscard]] static kelvra_diagnostic::Diagnostics get_param(State& state, const SystemMetadata& meta,
                                                                UnsafeWorldCell world, Tick this_run) {
    return kelvra_diagnostic::Diagnostics(StoreParam::get_param(state.store, meta, world, this_run), state.buffer);
  }
  static void apply(State& state, const SystemMetadata& meta, World& world) { state.buffer.apply(meta, world); }
};
