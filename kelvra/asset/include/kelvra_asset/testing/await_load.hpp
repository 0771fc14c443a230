#pragma once

// For tests of loaders: runs an app's frames until one load has an outcome.
//
//   const bool done = kelvra_asset::testing::await_load(app, handle,
//       [&](const Image& image) { out.image = image; },
//       [&](const AssetLoadError& error) { out.loader_error = copy_of(loader_error_of<ImageLoaderError>(error)); });

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/errors.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <optional>
#include <thread>

namespace kelvra_asset::testing {

// Runs frames of `app`, 1 ms apart, until the asset of `handle` is stored (`stored` gets it) or its
// load failed (`failed` gets the error). False when neither happened within the wait's time limit:
// the load runs on the IO task pool, which a loaded machine may run many frames late.
template <class A, class Stored, class Failed>
bool await_load(kelvra_app::App& app, const Handle<A>& handle, Stored&& stored, Failed&& failed) {
  kelvra_ecs::MessageReadCursor<UntypedAssetLoadFailedEvent> failures;
  bool outcome = false;
  const auto frame = [&] {
    app.update();
    if (const A* asset = app.world().resource<Assets<A>>().get(handle)) {
      stored(*asset);
      outcome = true;
      return;
    }
    for (const UntypedAssetLoadFailedEvent& failure :
         failures.read(app.world().resource<kelvra_ecs::Messages<UntypedAssetLoadFailedEvent>>())) {
      if (failure.id != handle.id().untyped()) continue;
      failed(failure.error);
      outcome = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  return platform::testing::step_until(frame, [&] { return outcome; });
}

// The loader's own error inside a failed load, when the loader failed with an `E`.
template <class E>
[[nodiscard]] std::optional<E> loader_error_of(const AssetLoadError& error) {
  if (const auto* loader = error.get_if<AssetLoaderError>()) {
    if (const E* own = loader->error->template downcast_ref<E>()) return *own;
  }
  return std::nullopt;
}

}  // namespace kelvra_asset::testing
