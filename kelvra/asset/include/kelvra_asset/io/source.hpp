#pragma once

// Asset sources: how each is made (`AssetSourceBuilder`, collected in the
// world resource `AssetSourceBuilders`), the one build step, and the built,
// read-only set `AssetSources` that the asset server consults on every load.

#include "kelvra_asset/cow_text.hpp"
#include "kelvra_asset/io/reader.hpp"
#include "kelvra_asset/io/watcher.hpp"
#include "kelvra_asset/io/writer.hpp"
#include "kelvra_asset/source_id.hpp"

#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kelvra_asset::io::source {

// Makes a reader; called once per build.
using ReaderFactory = std::function<BoxedAssetReader()>;
// Makes a writer, creating its root folder when asked; null: declined.
using WriterFactory = std::function<BoxedAssetWriter(bool create_root)>;
// Makes a watcher that sends on the given channel; null: declined.
using WatcherFactory = std::function<std::unique_ptr<AssetWatcher>(AssetSourceEventSender)>;

class AssetSource;

// How to make one source: eight optional parts, all empty in a new builder.
// Factories may be called from the main thread only, but what they make is
// shared by every load task.
class AssetSourceBuilder {
 public:
  // Required: a builder without it builds nothing.
  ReaderFactory reader;
  WriterFactory writer;
  WatcherFactory watcher;
  ReaderFactory processed_reader;
  WriterFactory processed_writer;
  WatcherFactory processed_watcher;
  // Appended to the warning printed when watching was asked for and no watcher was made.
  std::optional<std::string_view> watch_warning;
  std::optional<std::string_view> processed_watch_warning;

  // The default source's builder: file readers and writers over `path` (and,
  // when given, processed ones over `processed_path`), with watcher factories
  // that decline (kelvra_asset/io/file.hpp).
  [[nodiscard]] static AssetSourceBuilder platform_default(
      std::string_view path, std::optional<std::string_view> processed_path = std::nullopt);

  // Each setter replaces its part (releasing the previous factory first) and
  // answers the builder.
  template <class F>
  AssetSourceBuilder with_reader(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::reader, ReaderFactory(std::move(factory)));
  }
  template <class F>
  AssetSourceBuilder with_writer(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::writer, WriterFactory(std::move(factory)));
  }
  template <class F>
  AssetSourceBuilder with_watcher(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::watcher, WatcherFactory(std::move(factory)));
  }
  template <class F>
  AssetSourceBuilder with_processed_reader(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::processed_reader, ReaderFactory(std::move(factory)));
  }
  template <class F>
  AssetSourceBuilder with_processed_writer(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::processed_writer, WriterFactory(std::move(factory)));
  }
  template <class F>
  AssetSourceBuilder with_processed_watcher(F factory) && {
    return std::move(*this).set(&AssetSourceBuilder::processed_watcher, WatcherFactory(std::move(factory)));
  }
  // `text` must live for the whole run (a literal).
  AssetSourceBuilder with_watch_warning(std::string_view text) && {
    watch_warning = text;
    return std::move(*this);
  }
  AssetSourceBuilder with_processed_watch_warning(std::string_view text) && {
    processed_watch_warning = text;
    return std::move(*this);
  }

  // Makes the source: the reader, the writer (root not created), the processed
  // writer (root created) and the processed reader, in that order; then, when
  // asked, the watchers, warning (target "kelvra_asset::io::source") when one is
  // asked for, none is made and the builder has a warning text. Nothing without
  // a reader (the id is released).
  [[nodiscard]] std::optional<AssetSource> build(AssetSourceId id, bool watch, bool watch_processed);

 private:
  template <class Field, class Value>
  AssetSourceBuilder set(Field AssetSourceBuilder::*field, Value value) && {
    this->*field = nullptr;
    this->*field = std::move(value);
    return std::move(*this);
  }
};

// One built source. Its readers are shared by every load task at once.
class AssetSource {
 public:
  AssetSource(AssetSourceId id, BoxedAssetReader reader, BoxedAssetWriter writer,
              BoxedAssetReader processed_reader, BoxedAssetWriter processed_writer);

  AssetSource(AssetSource&&) noexcept = default;
  AssetSource& operator=(AssetSource&&) noexcept = default;
  AssetSource(const AssetSource&) = delete;
  AssetSource& operator=(const AssetSource&) = delete;
  ~AssetSource() = default;

  [[nodiscard]] const AssetSourceId& id() const noexcept { return id_; }
  [[nodiscard]] const ErasedAssetReader& reader() const noexcept { return *reader_; }
  // The processed reader, or the error naming this source.
  [[nodiscard]] platform::base::Expected<const ErasedAssetReader*, MissingProcessedAssetReaderError>
  processed_reader() const;
  [[nodiscard]] const ErasedAssetWriter* writer() const noexcept { return writer_.get(); }
  [[nodiscard]] const ErasedAssetWriter* processed_writer() const noexcept { return processed_writer_.get(); }
  [[nodiscard]] const AssetWatcher* watcher() const noexcept { return watcher_.get(); }
  [[nodiscard]] const AssetWatcher* processed_watcher() const noexcept { return processed_watcher_.get(); }
  // Present exactly when the matching watcher is.
  [[nodiscard]] const AssetSourceEventReceiver* event_receiver() const noexcept {
    return event_receiver_ ? &*event_receiver_ : nullptr;
  }
  [[nodiscard]] const AssetSourceEventReceiver* processed_event_receiver() const noexcept {
    return processed_event_receiver_ ? &*processed_event_receiver_ : nullptr;
  }

 private:
  friend class AssetSourceBuilder;

  AssetSourceId id_;
  BoxedAssetReader reader_;
  BoxedAssetWriter writer_;
  BoxedAssetReader processed_reader_;
  BoxedAssetWriter processed_writer_;
  std::unique_ptr<AssetWatcher> watcher_;
  std::unique_ptr<AssetWatcher> processed_watcher_;
  std::optional<AssetSourceEventReceiver> event_receiver_;
  std::optional<AssetSourceEventReceiver> processed_event_receiver_;
};

// The built set: named sources and the default one. Never changed after the
// build; shared by the asset server's load tasks.
class AssetSources {
 public:
  AssetSources(platform::base::HashMap<CowText, AssetSource> sources, AssetSource default_source)
      : sources_(std::move(sources)), default_(std::move(default_source)) {}

  // The source an id names, or `MissingAssetSourceError` with an owned copy of the id.
  [[nodiscard]] platform::base::Expected<const AssetSource*, MissingAssetSourceError> get(
      const AssetSourceId& id) const;

  [[nodiscard]] const AssetSource& default_source() const noexcept { return default_; }
  [[nodiscard]] const platform::base::HashMap<CowText, AssetSource>& sources() const noexcept {
    return sources_;
  }

 private:
  platform::base::HashMap<CowText, AssetSource> sources_;
  AssetSource default_;
};

// The world resource that collects the builders while plugins are built.
class AssetSourceBuilders {
 public:
  // Named builders, by name (static or shared text).
  platform::base::HashMap<CowText, AssetSourceBuilder> sources;
  std::optional<AssetSourceBuilder> default_builder;

  // Puts `builder` under `name` (made owned), replacing and releasing one there.
  void insert(CowText name, AssetSourceBuilder builder);

  // Installs `AssetSourceBuilder::platform_default(path, processed_path)` as
  // the default builder unless one is there (then nothing changes).
  void ensure_default_source(std::string_view path,
                             std::optional<std::string_view> processed_path = std::nullopt);
  // Installs the given default builder unless one is there (then the argument
  // is dropped).
  void ensure_default_source(AssetSourceBuilder default_builder_if_missing);
  // The same with the builder made only when needed.
  template <class MakeBuilder>
    requires std::is_invocable_r_v<AssetSourceBuilder, MakeBuilder&>
  void ensure_default_source_with(MakeBuilder&& make) {
    if (!default_builder) default_builder.emplace(make());
  }

  // Builds every named builder (one without a reader is left out silently),
  // then the default one; no default builder, or one without a reader, stops
  // the program with "A default AssetSource is required. Add one to
  // `AssetSourceBuilders`". The builders stay; their factories can build again.
  [[nodiscard]] AssetSources build_sources(bool watch, bool watch_processed);
};

}  // namespace kelvra_asset::io::source
