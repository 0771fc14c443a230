#pragma once

// What the asset server's tests share: a real App with the task pools and the asset plugin over a
// temporary asset folder, a text asset with a loader whose file contents steer it, and helpers to
// run frames until something happened and to read the messages of a frame.

#include <gtest/gtest.h>
#include <platform/testing/temp_folder.hpp>
#include <platform/testing/wait.hpp>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
#include <platform/serial/form.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_asset::server_support {

using platform::testing::TempFolder;

namespace fs = std::filesystem;

// A text asset; the handles it holds are its dependencies.
struct Text {
  std::string text;
  std::vector<UntypedHandle> held;

  void visit_dependencies(const std::function<void(UntypedAssetId)>& visit) const {
    for (const UntypedHandle& handle : held) visit(handle.id());
  }
};

// A second asset type, to load one path as two types.
struct Blob {
  std::size_t size = 0;
};

struct TextSettings {
  std::string prefix;
};

struct TextError {
  std::string message;
  [[nodiscard]] std::string to_string() const { return message; }
};

// Opens once the test says so; a load waiting on it stays at that suspension point.
struct Gate {
  std::mutex mutex;
  bool open = false;
  std::vector<kelvra_tasks::Waker> wakers;
  std::atomic<int> waiting{0};
  std::atomic<int> dropped{0};

  void release() {
    std::vector<kelvra_tasks::Waker> woken;
    {
      std::lock_guard lock(mutex);
      open = true;
      woken.swap(wakers);
    }
    for (auto& waker : woken) std::move(waker).wake();
  }
};

// Ready once the gate opens; counts how many futures are dropped, run or not.
struct GateFuture {
  using Output = bool;
  std::shared_ptr<Gate> gate;
  bool counted = false;

  GateFuture(std::shared_ptr<Gate> g) : gate(std::move(g)) {}  // NOLINT
  GateFuture(GateFuture&& other) noexcept : gate(std::move(other.gate)), counted(other.counted) {}
  ~GateFuture() {
    if (gate) gate->dropped.fetch_add(1);
  }
  kelvra_tasks::Poll<bool> poll(kelvra_tasks::Context& cx) {
    std::lock_guard lock(gate->mutex);
    if (gate->open) return true;
    if (!counted) {
      counted = true;
      gate->waiting.fetch_add(1);
    }
    gate->wakers.push_back(cx.waker());
    return kelvra_tasks::PENDING;
  }
};

// Reads its file as text and acts on the first word:
//   "fail"           the loader answers an error
//   "panic"          the loader stops abnormally
//   "huge"           asks for a vector of more elements than memory holds (std::length_error)
//   "exhausted"      an allocation fails (std::bad_alloc)
//   "wait"           waits for the loader's gate
//   "deps a b"       loads a and b as nested Text dependencies (and holds them)
//   "labels A B"     adds the Text sub-assets A and B, each with its label as text
//   "nested A B C"   adds the Text sub-asset A, which has the sub-asset B, which has C (each built
//                    in a context of its own, with its label as text)
//   "read p"         reads the bytes of p through read_asset_bytes; its error fails the load
// Anything else becomes the text, after the settings' prefix.
struct TextLoader {
  using Asset = Text;
  using Settings = TextSettings;
  using Error = TextError;

  std::vector<std::string_view> exts{"txt"};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

  [[nodiscard]] std::span<const std::string_view> extensions() const { return exts; }

  kelvra_tasks::Async<platform::base::Expected<Text, TextError>> load(io::Reader& reader, const TextSettings& settings,
                                                                      LoadContext& context) const {
    runs->fetch_add(1);
    std::vector<std::uint8_t> bytes;
    auto reading = reader.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) co_return platform::base::Unexpected(TextError{read.error().to_string()});
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream words(text);
    std::string first;
    words >> first;
    Text out;
    if (first == "fail") co_return platform::base::Unexpected(TextError{"bad text"});
    if (first == "panic") platform::base::panic("the text loader gave up");
    if (first == "huge") out.text.reserve(out.text.max_size() + 1);
    if (first == "exhausted") throw std::bad_alloc();
    if (first == "wait") {
      auto waiting = GateFuture(gate);
      co_await std::move(waiting);
    } else if (first == "deps") {
      for (std::string dep; words >> dep;) {
        out.held.push_back(context.loader().load<Text>(AssetPath::from_string(dep)).untyped());
      }
    } else if (first == "labels") {
      for (std::string label; words >> label;) context.add_labeled_asset(label, Text{label, {}});
    } else if (first == "nested") {
      std::vector<std::string> labels;
      for (std::string label; words >> label;) labels.push_back(label);
      // Innermost first: each finished sub-asset goes into the context of the one around it.
      std::vector<LoadContext> contexts;
      for (std::size_t i = 0; i < labels.size(); ++i) contexts.push_back(context.begin_labeled_asset());
      for (std::size_t i = labels.size(); i-- > 0;) {
        LoadContext& outer = i == 0 ? context : contexts[i - 1];
        (void)outer.add_loaded_labeled_asset(labels[i], std::move(contexts[i]).finish(Text{labels[i], {}}));
      }
    } else if (first == "read") {
      std::string target;
      words >> target;
      auto reading_other = context.read_asset_bytes(AssetPath::from_string(target));
      auto other = co_await std::move(reading_other);
      if (!other) co_return platform::base::Unexpected(TextError{other.error().to_string()});
      out.text = std::string(other->begin(), other->end());
      co_return out;
    }
    out.text = settings.prefix + text;
    co_return out;
  }
};

// Claims "bin" files as Blobs of their size.
struct BlobLoader {
  using Asset = Blob;
  using Settings = std::monostate;
  using Error = TextError;

  std::vector<std::string_view> exts{"bin"};
  [[nodiscard]] std::span<const std::string_view> extensions() const { return exts; }

  kelvra_tasks::Async<platform::base::Expected<Blob, TextError>> load(io::Reader& reader, const std::monostate&,
                                                                      LoadContext&) const {
    std::vector<std::uint8_t> bytes;
    auto reading = reader.read_to_end(bytes);
    auto read = co_await std::move(reading);
    if (!read) co_return platform::base::Unexpected(TextError{read.error().to_string()});
    co_return Blob{bytes.size()};
  }
};

// Runs frames, 1 ms apart, until `done` answers true; false when the wait's time limit passed. Loads
// finish on the IO task pool, which a loaded machine may run many frames late.
template <class F>
bool run_until(kelvra_app::App& app, F&& done) {
  const auto step = [&] {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  step();
  return platform::testing::step_until(step, done);
}

// Runs a few frames, for things that must not happen.
inline void run_frames(kelvra_app::App& app, int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    app.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Collects the messages of type T written since the last read.
template <class T>
class Collected {
 public:
  std::vector<T> read(const kelvra_app::App& app) {
    std::vector<T> out;
    for (const T& message : cursor_.read(app.world().resource<kelvra_ecs::Messages<T>>())) out.push_back(message);
    return out;
  }

 private:
  kelvra_ecs::MessageReadCursor<T> cursor_;
};

// The test App: task pools and the asset plugin over `folder`, with Text and Blob registered.
struct TestApp {
  explicit TestApp(const TempFolder& folder, const std::function<void(AssetPlugin&)>& tweak = {},
                   TextLoader text = {}, bool register_text_loader = true)
      : text_loader(text) {
    AssetPlugin plugin;
    plugin.asset_folder = folder.path();
    if (tweak) tweak(plugin);
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(plugin));
    init_asset<Text>(app);
    init_asset<Blob>(app);
    if (register_text_loader) register_asset_loader(app, text);
    register_asset_loader(app, BlobLoader{});
  }

  [[nodiscard]] const AssetServer& server() const { return app.world().resource<AssetServer>(); }
  [[nodiscard]] const Assets<Text>& texts() const { return app.world().resource<Assets<Text>>(); }
  [[nodiscard]] const Text* text(const Handle<Text>& handle) const { return texts().get(handle); }
  template <class A>
  [[nodiscard]] bool loaded(const Handle<A>& handle) const {
    return server().is_loaded_with_dependencies(handle.id());
  }

  TextLoader text_loader;
  kelvra_app::App app;
};

// Runs frames until the failure message of `id` arrives; answers its error, or nothing after
// about ten seconds.
inline std::optional<AssetLoadError> failure_of(TestApp& t, UntypedAssetId id) {
  Collected<UntypedAssetLoadFailedEvent> failures;
  std::optional<AssetLoadError> error;
  run_until(t.app, [&] {
    for (auto& f : failures.read(t.app)) {
      if (f.id == id) error = f.error;
    }
    return error.has_value();
  });
  return error;
}

inline bool logged(const platform::log::CaptureLogs& logs, platform::log::Level level, std::string_view text) {
  for (const auto& record : logs.records()) {
    if (record.level == level && record.message == text) return true;
  }
  return false;
}

}  // namespace kelvra_asset::server_support

inline constexpr kelvra_reflect::NamedPath TEXT_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_support", "Text");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_support::Text> : kelvra_reflect::NamedTypePath<TEXT_PATH> {};
inline constexpr kelvra_reflect::NamedPath BLOB_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_support", "Blob");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_support::Blob> : kelvra_reflect::NamedTypePath<BLOB_PATH> {};
inline constexpr kelvra_reflect::NamedPath TEXTSETTINGS_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_support", "TextSettings");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_support::TextSettings> : kelvra_reflect::NamedTypePath<TEXTSETTINGS_PATH> {};
inline constexpr kelvra_reflect::NamedPath TEXTLOADER_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_support", "TextLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_support::TextLoader> : kelvra_reflect::NamedTypePath<TEXTLOADER_PATH> {};
inline constexpr kelvra_reflect::NamedPath BLOBLOADER_PATH = KELVRA_NAMED_PATH("kelvra_asset::server_support", "BlobLoader");
template <>
struct kelvra_reflect::TypePath<kelvra_asset::server_support::BlobLoader> : kelvra_reflect::NamedTypePath<BLOBLOADER_PATH> {};

template <>
struct platform::serial::Form<kelvra_asset::server_support::TextSettings> {
  static constexpr auto FORM = record<kelvra_asset::server_support::TextSettings>(
      "TextSettings", field("prefix", &kelvra_asset::server_support::TextSettings::prefix));
  static Status write(const kelvra_asset::server_support::TextSettings& value, Writer& writer) {
    return FORM.write(value, writer);
  }
  static Result<kelvra_asset::server_support::TextSettings> read(Reader& reader) { return FORM.read(reader); }
};
