/*
 * Builds asset sources from factories over small in-memory trees and checks what lookup, reading
 * and watching then give. Builders are collected under a default slot and under names,
 * build_sources turns them into sources, and get finds one by its id. A test recognises a source
 * by reading back the tag that its reader factory stored. The watch tests capture the log before
 * they build, since the warnings are written during the build itself.
 */
#include "kelvra_asset/io/memory.hpp"
#include "kelvra_asset/io/source.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::io::source::io_source_test {

using kelvra_tasks::block_on;

// A reader factory over a one-file tree whose file holds `tag`, so a test can
// tell which builder made a source.
ReaderFactory tagged_reader(std::string tag) {
  // The tag is captured by value, so the factory can outlive this call and run more than once.
  // Each run fills a new tree, which lets one builder be built repeatedly.
  return [tag] {
    memory::Dir root;
    root.insert_asset("tag", std::vector<std::uint8_t>(tag.begin(), tag.end()));
    return erase_reader(memory::MemoryAssetReader(root));
  };
}

std::string tag_of(const ErasedAssetReader& reader) {
  auto file = block_on(reader.read("tag"));
  if (!file.has_value()) return "<none>";
  std::vector<std::uint8_t> out;
  (void)block_on((*file)->read_to_end(out));
  return {out.begin(), out.end()};
}

AssetSourceBuilder with_tag(std::string tag) { return AssetSourceBuilder().with_reader(tagged_reader(std::move(tag))); }

// Does no watching. It exists so that a watcher factory can return something other than null.
class NullWatcher final : public AssetWatcher {};

TEST(AssetIoSource, DefaultOnlySetAndLookups) {
  AssetSourceBuilders builders;
  builders.ensure_default_source(with_tag("default"));
  // A default is already present here, so this call changes nothing: the reader found below still
  // gives "default", not "second".
  builders.ensure_default_source(with_tag("second"));
  // A builder without a reader factory yields no source. Its name is missing from the result and
  // nothing is logged about it.
  builders.insert(CowText::from_static("no_reader"), AssetSourceBuilder());
  platform::log::CaptureLogs logs;
  const AssetSources sources = builders.build_sources(false, false);
  EXPECT_TRUE(logs.records().empty());
  // The default source is not part of this map. It is reached through get with the default id, so
  // the map is empty although one source was built.
  EXPECT_TRUE(sources.sources().empty());

  auto found = sources.get(AssetSourceId::Default());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(tag_of((*found)->reader()), "default");
  EXPECT_TRUE((*found)->id().is_default());

  // The three misses differ in cause: a name never inserted, a name whose builder had no reader,
  // and the empty name, which is a name like others and does not fall back to the default.
  for (std::string_view name : {"embedded", "no_reader", ""}) {
    auto missing = sources.get(AssetSourceId::Name(CowText::borrowed(name)));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().to_string(), "Asset Source '" + std::string(name) + "' does not exist");
    // The id was made from borrowed text, but the error carries its own copy, so it can be kept
    // after that text is gone.
    EXPECT_FALSE(missing.error().id().name_text().is_borrowed());
  }
  // No processed reader factory was set, so asking for one gives an error that names the source,
  // not a null reader.
  auto processed = (*found)->processed_reader();
  ASSERT_FALSE(processed.has_value());
  EXPECT_EQ(processed.error().to_string(),
            "Asset Source 'AssetSourceId::Default' does not have a processed AssetReader.");
}

TEST(AssetIoSource, NamedSourcesAreFoundByTextWhateverItsForm) {
  AssetSourceBuilders builders;
  builders.ensure_default_source(with_tag("default"));
  builders.insert(CowText::from_static("pack"), with_tag("first"));
  // Static and shared text with the same characters are one key, so this insert replaces the
  // builder tagged "first".
  builders.insert(CowText::shared("pack"), with_tag("second"));
  std::string borrowed_name = "other";
  builders.insert(CowText::borrowed(borrowed_name), with_tag("other"));
  borrowed_name = "XXXXX";  // the map keeps its own copy of a borrowed name
  const AssetSources sources = builders.build_sources(false, false);
  // The two are "pack", inserted twice, and "other". The default is not counted.
  ASSERT_EQ(sources.sources().size(), 2u);

  const std::string text = "pack";
  // The form of the text in the id must not matter for the lookup: all three have to reach the
  // builder that was inserted last.
  for (const AssetSourceId& id : {AssetSourceId::Name(CowText::borrowed(text)),
                                  AssetSourceId::Name(CowText::from_static("pack")),
                                  AssetSourceId::Name(CowText::shared("pack"))}) {
    auto found = sources.get(id);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(tag_of((*found)->reader()), "second");
    EXPECT_EQ((*found)->id(), AssetSourceId::Name(CowText::from_static("pack")));
    // The source keeps an id that does not borrow, even when the lookup was made with a borrowed
    // one.
    EXPECT_FALSE((*found)->id().name_text().is_borrowed());
  }
  EXPECT_EQ(tag_of((*sources.get(AssetSourceId::Name(CowText::from_static("other"))))->reader()), "other");
  // The builders stay and build again with fresh readers.
  const AssetSources again = builders.build_sources(false, false);
  EXPECT_EQ(again.sources().size(), 2u);
}

// Two ways to have no default source, with the same panic message: no default builder at all, and
// a default builder that cannot produce a source.
TEST(AssetIoSource, MissingDefaultStopsTheProgram) {
  const std::string message = "A default AssetSource is required. Add one to `AssetSourceBuilders`";
  AssetSourceBuilders none;
  // A named source does not stand in for the default.
  none.insert(CowText::from_static("pack"), with_tag("pack"));
  try {
    (void)none.build_sources(false, false);
    // Reached only if build_sources returns. Without this line a missing panic would let the test
    // pass.
    ADD_FAILURE() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), message);
  }
  AssetSourceBuilders readerless;
  // The slot is filled, but without a reader factory the build gives no source, which counts as a
  // missing default.
  readerless.ensure_default_source(AssetSourceBuilder().with_watch_warning("w"));
  try {
    (void)readerless.build_sources(false, false);
    ADD_FAILURE() << "no panic";
  } catch (const platform::base::Panic& panic) {
    EXPECT_EQ(panic.message(), message);
  }
}

TEST(AssetIoSource, BuildCallsEachFactoryInOrderAndKeepsWhatItMade) {
  // The factories capture this list by reference and append to it, so it has to outlive the
  // builder.
  std::vector<std::string> calls;
  auto builder = AssetSourceBuilder()
                     .with_reader([&] {
                       calls.push_back("reader");
                       return erase_reader(memory::MemoryAssetReader(memory::Dir()));
                     })
                     .with_writer([&](bool create_root) -> BoxedAssetWriter {
                       // The flag is written into the entry, so the comparison below checks the
                       // argument as well as the order.
                       calls.push_back(create_root ? "writer(true)" : "writer(false)");
                       return nullptr;  // declines
                     })
                     .with_processed_writer([&](bool create_root) -> BoxedAssetWriter {
                       calls.push_back(create_root ? "processed_writer(true)" : "processed_writer(false)");
                       return nullptr;
                     })
                     .with_processed_reader([&] {
                       calls.push_back("processed_reader");
                       return erase_reader(memory::MemoryAssetReader(memory::Dir()));
                     });
  auto source = builder.build(AssetSourceId::Default(), false, false);
  ASSERT_TRUE(source.has_value());
  // The processed writer is called with true although both watch flags are false, and it runs
  // before the processed reader. A factory that creates the root directory has therefore done so
  // by the time the reader is made.
  EXPECT_EQ(calls, (std::vector<std::string>{"reader", "writer(false)", "processed_writer(true)", "processed_reader"}));
  // A writer factory that returns null leaves the source without that writer. It does not make the
  // build fail.
  EXPECT_EQ(source->writer(), nullptr);
  EXPECT_EQ(source->processed_writer(), nullptr);
  EXPECT_TRUE(source->processed_reader().has_value());
  EXPECT_EQ(source->event_receiver(), nullptr);

  // A setter replaces the previous factory.
  int first = 0;
  // Separate counters show that the replaced factory is never run, not just that its result is
  // dropped.
  int second = 0;
  auto replaced = AssetSourceBuilder()
                      .with_reader([&] {
                        ++first;
                        return erase_reader(memory::MemoryAssetReader(memory::Dir()));
                      })
                      .with_reader([&] {
                        ++second;
                        return erase_reader(memory::MemoryAssetReader(memory::Dir()));
                      });
  EXPECT_TRUE(replaced.build(AssetSourceId::Default(), false, false).has_value());
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The reader is the one part a build cannot do without: with no reader factory the result is
  // empty, even with both watch flags set.
  EXPECT_FALSE(AssetSourceBuilder().build(AssetSourceId::Default(), true, true).has_value());
}

TEST(AssetIoSource, WatchWarnings) {
  // Stands for a watcher factory that cannot watch. Its null result must lead to the same warning
  // as having no factory.
  const auto declining = [](AssetSourceEventSender) -> std::unique_ptr<AssetWatcher> { return nullptr; };
  const auto base = [&] {
    return with_tag("x")
        .with_watcher(declining)
        .with_watch_warning("Consider enabling the `file_watcher` feature.")
        .with_processed_watch_warning("Consider enabling the `embedded_watcher` feature.");
  };
  // One combination of the two watch flags and the warnings it must log, in order.
  struct Case {
    bool watch;
    bool watch_processed;
    std::vector<std::string> messages;
  };
  const std::string plain =
      "AssetSourceId::Default does not have an AssetWatcher configured. Consider enabling the `file_watcher` feature.";
  const std::string processed =
      "AssetSourceId::Default does not have a processed AssetWatcher configured. Consider enabling the "
      "`embedded_watcher` feature.";
  // The unprocessed side has a factory that declines and the processed side has no factory, yet
  // both warn when their flag is set. With both flags set the unprocessed warning comes first.
  for (const Case& c : {Case{false, false, {}}, Case{true, false, {plain}}, Case{false, true, {processed}},
                        Case{true, true, {plain, processed}}}) {
    auto builder = base();
    platform::log::CaptureLogs logs;
    auto source = builder.build(AssetSourceId::Default(), c.watch, c.watch_processed);
    ASSERT_TRUE(source.has_value());
    std::vector<std::string> messages;
    for (const auto& record : logs.records()) {
      EXPECT_EQ(record.level, platform::log::Level::Warn);
      EXPECT_EQ(record.target, "kelvra_asset::io::source");
      messages.push_back(record.message);
    }
    EXPECT_EQ(messages, c.messages) << c.watch << c.watch_processed;
    // The receiver is dropped when no watcher was made, so a caller sees null and does not wait on
    // a channel that nothing feeds.
    EXPECT_EQ(source->event_receiver(), nullptr);
    EXPECT_EQ(source->processed_event_receiver(), nullptr);
  }

  // A named id shows its bare name; no warning text, no warning.
  {
    auto builder = with_tag("x").with_processed_watch_warning("advice");
    platform::log::CaptureLogs logs;
    ASSERT_TRUE(builder.build(AssetSourceId::Name(CowText::from_static("embedded")), true, true).has_value());
    const auto records = logs.records();
    // Both flags are set, but only the processed side has a warning text, so one record is logged
    // and not two.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "embedded does not have a processed AssetWatcher configured. advice");
  }

  // A watcher that is made keeps its receiver and warns nothing.
  {
    auto builder = with_tag("x")
                       .with_watcher([](AssetSourceEventSender sender) -> std::unique_ptr<AssetWatcher> {
                         // Sends while the build is still running, before anyone can receive. The
                         // event has to be held in the channel until the test asks for it.
                         EXPECT_TRUE(sender.send(AssetSourceEvent{}));
                         return std::make_unique<NullWatcher>();
                       })
                       .with_watch_warning("unused");
    platform::log::CaptureLogs logs;
    auto source = builder.build(AssetSourceId::Default(), true, false);
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(logs.records().empty());
    ASSERT_NE(source->event_receiver(), nullptr);
    EXPECT_NE(source->watcher(), nullptr);
    // The event sent from inside the factory arrives here, which shows that the kept receiver
    // belongs to the sender the factory was given. The second call finds the channel empty.
    EXPECT_TRUE(source->event_receiver()->try_recv().has_value());
    EXPECT_FALSE(source->event_receiver()->try_recv().has_value());
  }
}

}  // namespace kelvra_asset::io::source::io_source_test
