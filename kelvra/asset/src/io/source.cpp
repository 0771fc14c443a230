/*
 * Turns registered builders into finished asset sources and finds them again by id. A builder runs
 * its factories in one pass: the reader is required, while writers, processed reader and watchers
 * may be absent. The set is assembled with the named sources first and the default last, and a
 * missing default panics. Lookups hand out pointers into the finished set, so they are good only
 * while that set stays alive and in place.
 */
#include "kelvra_asset/io/source.hpp"

#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"

namespace kelvra_asset::io::source {

namespace {
constexpr std::string_view SOURCE_LOG_TARGET = "kelvra_asset::io::source";

// Calls the watcher factory with a new channel's sender: the watcher and the
// receiver when one is made, else nothing (the receiver is released).
void source_make_watcher(WatcherFactory& factory, std::unique_ptr<AssetWatcher>& watcher,
                         std::optional<AssetSourceEventReceiver>& receiver) {
  auto [sender, events] = asset_source_event_channel();
  if (!factory) return;
  watcher = factory(std::move(sender));
  // The receiver is filled only together with a watcher, so a source never holds an event receiver
  // that nothing feeds.
  if (watcher) receiver.emplace(std::move(events));
}
}  // namespace

AssetSource::AssetSource(AssetSourceId id, BoxedAssetReader reader, BoxedAssetWriter writer,
                         BoxedAssetReader processed_reader, BoxedAssetWriter processed_writer)
    : id_(std::move(id)),
      reader_(std::move(reader)),
      writer_(std::move(writer)),
      processed_reader_(std::move(processed_reader)),
      processed_writer_(std::move(processed_writer)) {}

platform::base::Expected<const ErasedAssetReader*, MissingProcessedAssetReaderError> AssetSource::processed_reader()
    const {
  // The error takes an owned copy of the id, so it can outlive this source; the pointer returned
  // on success remains owned by the source.
  if (!processed_reader_) return platform::base::Unexpected(MissingProcessedAssetReaderError(id_.clone_owned()));
  return processed_reader_.get();
}

std::optional<AssetSource> AssetSourceBuilder::build(AssetSourceId id, bool watch, bool watch_processed) {
  // Without a reader factory the build stops here, before another factory has run.
  if (!reader) return std::nullopt;
  BoxedAssetReader made_reader = reader();
  // Both writer factories take a flag: false for the plain writer, true for the processed one.
  BoxedAssetWriter made_writer = writer ? writer(false) : nullptr;
  BoxedAssetWriter made_processed_writer = processed_writer ? processed_writer(true) : nullptr;
  BoxedAssetReader made_processed_reader = processed_reader ? processed_reader() : nullptr;
  AssetSource source(std::move(id), std::move(made_reader), std::move(made_writer),
                     std::move(made_processed_reader), std::move(made_processed_writer));
  // Watchers are attached after construction because the helper writes straight into the source's
  // fields. A warning is logged only when no watcher came back and a warning text is set.
  if (watch) {
    source_make_watcher(watcher, source.watcher_, source.event_receiver_);
    if (!source.watcher_ && watch_warning) {
      platform::log::warn(SOURCE_LOG_TARGET, "{} does not have an AssetWatcher configured. {}", source.id_,
                          *watch_warning);
    }
  }
  if (watch_processed) {
    source_make_watcher(processed_watcher, source.processed_watcher_, source.processed_event_receiver_);
    if (!source.processed_watcher_ && processed_watch_warning) {
      platform::log::warn(SOURCE_LOG_TARGET, "{} does not have a processed AssetWatcher configured. {}",
                          source.id_, *processed_watch_warning);
    }
  }
  return source;
}

platform::base::Expected<const AssetSource*, MissingAssetSourceError> AssetSources::get(
    const AssetSourceId& id) const {
  const std::optional<std::string_view> name = id.name();
  // An id without a name means the default source, so this branch cannot fail.
  if (!name) return &default_;
  // The lookup borrows the name; only a miss makes an owned copy (for the error).
  auto found = sources_.find(CowText::borrowed(*name));
  if (found == sources_.end()) return platform::base::Unexpected(MissingAssetSourceError(id.clone_owned()));
  return &found->second;
}

void AssetSourceBuilders::insert(CowText name, AssetSourceBuilder builder) {
  // The map keeps its key, so borrowed text is turned into owned text first.
  CowText key = std::move(name).into_owned();
  auto found = sources.find(key);
  if (found != sources.end()) {
    // A repeated name replaces the whole builder; nothing is merged from the earlier one.
    found->second = AssetSourceBuilder();
    found->second = std::move(builder);
    return;
  }
  sources.emplace(std::move(key), std::move(builder));
}

void AssetSourceBuilders::ensure_default_source(AssetSourceBuilder default_builder_if_missing) {
  // An existing default wins, and the argument is then dropped unused.
  if (!default_builder) default_builder.emplace(std::move(default_builder_if_missing));
}

AssetSources AssetSourceBuilders::build_sources(bool watch, bool watch_processed) {
  platform::base::HashMap<CowText, AssetSource> built;
  for (auto& [name, builder] : sources) {
    // A named builder without a reader yields nothing and is left out silently; a later lookup of
    // that name reports a missing source.
    std::optional<AssetSource> source = builder.build(AssetSourceId::Name(name.clone_owned()), watch, watch_processed);
    if (source) built.emplace(name.clone_owned(), std::move(*source));
  }
  std::optional<AssetSource> default_source =
      default_builder ? default_builder->build(AssetSourceId::Default(), watch, watch_processed) : std::nullopt;
  // Reached both when no default builder was set and when it had no reader factory.
  if (!default_source) {
    platform::base::panic("A default AssetSource is required. Add one to `AssetSourceBuilders`");
  }
  return AssetSources(std::move(built), std::move(*default_source));
}

}  // namespace kelvra_asset::io::source
