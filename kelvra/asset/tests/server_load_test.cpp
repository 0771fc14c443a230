/*
 * Drives an asset server through a small app over a folder of real files and checks what a caller
 * can see: handles, stored values, load states, events, log records and error texts. The usual
 * path is to write files, build the app, ask for a load, then run frames until a condition holds,
 * because a request returns before its value is stored. Objects that must see the app's whole
 * life, such as the folder and the log capture, are declared before it and so are destroyed after
 * it. The content of a file steers the loader: "fail", "panic" and "wait" make it fail, panic or
 * stop at a gate the test opens. The last part checks the entity filter that reacts to loaded and
 * changed assets.
 */
#include "server_support.hpp"

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server/info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_tasks/usages.hpp>

#include <algorithm>

namespace kelvra_asset::server_load_test {

using namespace server_support;
using Kind = AssetEventKind;
using platform::log::Level;

// Keeps the events of one id in the order they arrived. Comparing the result with a full list
// therefore checks order, duplicates and missing events at once, while events of other assets
// cannot disturb the test.
std::vector<Kind> kinds_of(const std::vector<AssetEvent<Text>>& events, AssetId<Text> id) {
  std::vector<Kind> out;
  for (const auto& event : events) {
    if (event.id == id) out.push_back(event.kind);
  }
  return out;
}

TEST(AssetServerLoad, ARequestGivesAHandleAtOnceAndTheValueIsStoredWithLoadedBeforeAdded) {
  TempFolder folder;
  folder.write("hello.txt", "hello");
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;

  const Handle<Text> handle = t.server().load<Text>("hello.txt");
  // No frame has run yet, so the strong handle and its path come from the request itself and not
  // from a finished load.
  ASSERT_TRUE(handle.is_strong());
  EXPECT_EQ(handle.path()->to_string(), "hello.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
  EXPECT_EQ(t.text(handle)->text, "hello");
  EXPECT_TRUE(t.loaded(handle));
  const auto states = t.server().get_load_states(handle.id());
  ASSERT_TRUE(states.has_value());
  // The asset's own state and both dependency states must have arrived. A value that is stored
  // while one of them still says loading would fail here.
  EXPECT_TRUE(states->state.is_loaded() && states->deps_state.is_loaded() && states->rec_deps_state.is_loaded());

  // Written in PreUpdate and PostUpdate of the frame that stored it.
  EXPECT_EQ(kinds_of(events.read(t.app), handle.id()),
            (std::vector<Kind>{Kind::LoadedWithDependencies, Kind::Added}));

  // Registering the type made its handle reflectable.
  const auto& types = t.app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  EXPECT_TRUE(types.read()->contains(kelvra_reflect::type_id_of<Handle<Text>>()));
}

TEST(AssetServerLoad, ARepeatedRequestGivesTheSameHandleAndLoadsOnce) {
  TempFolder folder;
  folder.write("scenes/lobby.txt", "lobby");
  TestApp t(folder);
  const Handle<Text> first = t.server().load<Text>("scenes/lobby.txt");
  // The doubled slash is deliberate: both spellings must lead to one asset, or the file would be
  // loaded twice under two handles.
  const Handle<Text> second = t.server().load<Text>("scenes//lobby.txt");
  EXPECT_EQ(first, second);
  // Compares what the handles hold as well as the handles themselves, so that the second request
  // is seen to share the first one's strong handle.
  EXPECT_EQ(first.strong(), second.strong());
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(first) != nullptr; }));
  const Handle<Text> third = t.server().load<Text>("scenes/lobby.txt");
  EXPECT_EQ(third, first);
  // Gives a wrongly started second load the time to reach the loader. Without these frames the
  // count below could be 1 just because that load had not run yet.
  run_frames(t.app, 5);
  EXPECT_EQ(t.text_loader.runs->load(), 1);
}

TEST(AssetServerLoad, AFailedLoadIsLoggedReportedTwiceAndRetriedByTheNextRequest) {
  TempFolder folder;
  folder.write("broken.txt", "fail");
  // Declared before the app, so that it is already capturing when the app starts and is destroyed
  // after it.
  platform::log::CaptureLogs logs;
  TestApp t(folder);
  Collected<AssetLoadFailedEvent<Text>> typed;
  Collected<UntypedAssetLoadFailedEvent> untyped;

  const Handle<Text> handle = t.server().load<Text>("broken.txt");
  // The log message must equal this text exactly, while the text of the error in the event need
  // only start with it.
  const std::string text = "Failed to load asset 'broken.txt' with asset loader "
                           "'kelvra_asset::server_support::TextLoader': bad text";
  std::vector<AssetLoadFailedEvent<Text>> failures;
  ASSERT_TRUE(run_until(t.app, [&] {
    // Adds to the list on each frame of the wait, since the failure may arrive in a frame whose
    // read is not the last one.
    for (auto& f : typed.read(t.app)) failures.push_back(f);
    return !failures.empty();
  }));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].id, handle.id());
  EXPECT_EQ(failures[0].path.to_string(), "broken.txt");
  EXPECT_TRUE(failures[0].error.to_string().starts_with(text)) << failures[0].error.to_string();
  // Read once, without another frame, after the typed event was seen. Both kinds of event must
  // therefore be out by the same frame, with the same id and the same error text.
  const auto all = untyped.read(t.app);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, handle.id().untyped());
  EXPECT_EQ(all[0].error.to_string(), failures[0].error.to_string());
  EXPECT_FALSE(t.loaded(handle));
  EXPECT_TRUE(t.server().get_load_states(handle.id())->state.is_failed());
  const auto records = logs.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) {
    return r.level == Level::Error && r.target == "kelvra_asset::server" && r.message == text;
  }));

  // The next request for a failed asset starts a new load of the same id.
  const Handle<Text> again = t.server().load<Text>("broken.txt");
  EXPECT_EQ(again, handle);
  // Checked before another frame runs: the request itself must replace the failed state with the
  // loading one.
  EXPECT_EQ(t.server().get_load_states(handle.id())->state.kind(), AssetLoadState::Kind::Loading);
  // The first failure left the count at 1, so 2 proves that the loader ran again and that the old
  // error was not simply handed out once more.
  ASSERT_TRUE(run_until(t.app, [&] { return t.text_loader.runs->load() == 2; }));
}

// A failure's record escapes the outside texts in it, the path and the loader's words, and nothing
// of its own form: no escaped line feed at its end.
TEST(AssetServerLoad, AFailureRecordEscapesTheOutsideTextsOnly) {
  TempFolder folder;
  const std::string loader = "' with asset loader 'kelvra_asset::server_support::TextLoader': ";
  const struct {
    std::string file;
    std::string content;
    std::string record;  // the whole record, or its start when `whole` is false
    bool whole;
  } cases[] = {
      {"plain.txt", "fail", "Failed to load asset 'plain.txt" + loader + "bad text", true},
      {"a\x1B[2J\nb\tc.txt", "fail", "Failed to load asset 'a\\u{1b}[2J\\nb\\tc.txt" + loader + "bad text",
       true},
      {"reads.txt", "read gone\x1B\x7F.txt", "Failed to load asset 'reads.txt" + loader, false},
      {"pa\nnic.txt", "panic",
       "Failed to load asset 'pa\\nnic.txt', asset loader 'kelvra_asset::server_support::TextLoader' "
       "panicked",
       true},
  };
  for (const auto& c : cases) folder.write(c.file, c.content);
  platform::log::CaptureLogs logs;
  TestApp t(folder);
  std::vector<Handle<Text>> handles;
  for (const auto& c : cases) handles.push_back(t.server().load<Text>(AssetPath::from_string(c.file)));
  std::vector<std::string> failed;
  ASSERT_TRUE(run_until(t.app, [&] {
    // The capture returns all its records on each call, so the list is rebuilt. Without the clear,
    // one record seen in four frames would count as four and end the wait too early.
    failed.clear();
    for (const auto& r : logs.records())
      if (r.level == Level::Error) failed.push_back(r.message);
    return failed.size() >= std::size(cases);
  }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // The loads may fail in any order, so each case looks for its record in the whole list instead
    // of at its own position.
    const auto found = std::find_if(failed.begin(), failed.end(), [&](const std::string& message) {
      return c.whole ? message == c.record : message.starts_with(c.record);
    });
    ASSERT_NE(found, failed.end()) << ::testing::PrintToString(failed);
    // Looks for the two characters backslash and n, which is how a line feed would look if the
    // record were escaped as a whole, its own form included.
    EXPECT_FALSE(found->ends_with("\\n")) << *found;
    // Here the raw bytes are meant: none of these control characters may reach the log unescaped,
    // wherever in the record they came from.
    EXPECT_EQ(found->find_first_of("\n\t\x1B\x7F"), std::string::npos) << *found;
    if (!c.whole) {
      // The escape and delete bytes come from the content of the file, which names the file to
      // read, so this covers text that reaches the record through the loader's error.
      EXPECT_NE(found->find("gone\\u{1b}\\u{7f}.txt"), std::string::npos) << *found;
    }
  }
}

TEST(AssetServerLoad, AnUnapprovedPathIsRefusedWithTheDefaultHandleAndALogLine) {
  struct Case {
    UnapprovedPathMode mode;
    bool override_flag;
    bool loads;
  };
  // The override matters in one mode alone: Reject refuses with and without it,
  // RejectUnlessOverridden loads with it, and Accept loads even without it.
  const Case cases[] = {
      {UnapprovedPathMode::Reject, false, false},
      {UnapprovedPathMode::Reject, true, false},
      {UnapprovedPathMode::RejectUnlessOverridden, false, false},
      {UnapprovedPathMode::RejectUnlessOverridden, true, true},
      {UnapprovedPathMode::Accept, false, true},
  };
  TempFolder root;
  // The file exists just outside the asset folder set below. A refusal can then not be mistaken
  // for a missing file, and the accepted cases have something to load.
  root.write("outside.txt", "outside");
  root.write("assets/inside.txt", "inside");
  for (const Case& c : cases) {
    platform::log::CaptureLogs logs;
    TestApp t(root, [&](AssetPlugin& plugin) {
      plugin.asset_folder = root.path() + "/assets";
      plugin.unapproved_paths = c.mode;
    });
    const Handle<Text> handle = c.override_flag ? t.server().load_override<Text>(AssetPath::parse("../outside.txt"))
                                                : t.server().load<Text>("../outside.txt");
    if (!c.loads) {
      EXPECT_TRUE(handle.is_uuid());
      // A refused request still answers with a usable handle value, the default one. Callers tell
      // it apart by its uuid form, not by a null.
      EXPECT_EQ(handle.id(), AssetId<Text>());
      EXPECT_EQ(handle.debug_string(), "UuidHandle<Text>(97128bb1-2588-480b-bdc6-87b4adbec477)");
      EXPECT_TRUE(logged(logs, Level::Error,
                         "Asset path ../outside.txt is unapproved. See UnapprovedPathMode for details."));
      // The refusal comes before any bookkeeping: the server must hold no record for the path, so
      // there is no load state or failure event to wait for.
      EXPECT_EQ(t.server().read_infos([](const AssetInfos& infos) { return infos.len(); }), 0u);
      continue;
    }
    ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
    EXPECT_EQ(t.text(handle)->text, "outside");
  }
  // A root is unapproved too.
  platform::log::CaptureLogs logs;
  // Built without changing the plugin, so this also checks that the default mode refuses.
  TestApp t(root);
  EXPECT_TRUE(t.server().load<Text>(AssetPath::parse("/abs/file.txt")).is_uuid());
  EXPECT_TRUE(logged(logs, Level::Error, "Asset path /abs/file.txt is unapproved. See UnapprovedPathMode for details."));
}

// Waits for the failure message of `id` and answers its text.
std::string failure_text(TestApp& t, AssetId<Text> id) {
  const std::optional<AssetLoadError> error = failure_of(t, id.untyped());
  // An EXPECT and not an ASSERT, since an ASSERT returns without a value and cannot be used in a
  // function that returns a string. On a missing error the caller gets an empty string, and its
  // own comparison then fails with the path in the message.
  EXPECT_TRUE(error.has_value());
  return error ? error->to_string() : std::string();
}

TEST(AssetServerLoad, EveryFailureOfALoadIsReportedWithItsText) {
  TempFolder folder;
  folder.write("missing_loader.xyz", "?");
  folder.write("processed.txt", "x");
  folder.write("processed.txt.meta", "(meta_format_version: \"1.0\", asset: Process(processor: \"p\", settings: ()))");
  folder.write("ignored.txt", "x");
  folder.write("ignored.txt.meta", "(meta_format_version: \"1.0\", asset: Ignore)");
  folder.write("unknown.txt", "x");
  folder.write("unknown.txt.meta", "(meta_format_version: \"1.0\", asset: Load(loader: \"no::Such\", settings: ()))");
  folder.write("bad_meta.txt", "x");
  // Cut off in the middle, so that even the first, minimal reading of the meta fails. The next
  // file is well formed and names a real loader, but gives a number where the prefix must be text,
  // so it passes the minimal reading and fails in the full one. The expected texts differ in just
  // that word: "minimal asset meta" against "asset meta".
  folder.write("bad_meta.txt.meta", "(meta_format_version: \"1.0\", asset: Load(loader: ");
  folder.write("bad_settings.txt", "x");
  folder.write("bad_settings.txt.meta",
               "(meta_format_version: \"1.0\", asset: Load(loader: \"kelvra_asset::server_support::TextLoader\", "
               "settings: (prefix: 7)))");
  folder.write("panic.txt", "panic");
  folder.write("huge.txt", "huge");
  folder.write("exhausted.txt", "exhausted");
  TestApp t(folder);

  // `text` is the start of the expected message. Some messages go on with details that a test
  // cannot fix in advance.
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"missing.txt", "Path not found: "},
      {"processed.txt", "Asset 'processed.txt' is configured to be processed. It cannot be loaded directly."},
      {"ignored.txt", "Asset 'ignored.txt' is configured to be ignored. It cannot be loaded."},
      {"unknown.txt", "no `AssetLoader` found with the name 'no::Such'"},
      {"bad_meta.txt",
       "Failed to deserialize meta for asset bad_meta.txt: Failed to deserialize minimal asset meta: "},
      {"bad_settings.txt",
       "Failed to deserialize meta for asset bad_settings.txt: Failed to deserialize asset meta: "},
      {"panic.txt",
       "Failed to load asset 'panic.txt', asset loader 'kelvra_asset::server_support::TextLoader' panicked"},
      // A failed allocation fails the load, not the program.
      {"huge.txt",
       "Failed to load asset 'huge.txt' with asset loader 'kelvra_asset::server_support::TextLoader': the "
       "load asked for a container longer than memory can hold ("},
      {"exhausted.txt",
       "Failed to load asset 'exhausted.txt' with asset loader "
       "'kelvra_asset::server_support::TextLoader': the load ran out of memory (std::bad_alloc)"},
  };
  for (const Case& c : cases) {
    const Handle<Text> handle = t.server().load<Text>(AssetPath::parse(c.path));
    // Waits for this failure before the next case is asked for, so each message belongs to its own
    // path.
    const std::string text = failure_text(t, handle.id());
    EXPECT_TRUE(text.starts_with(c.text)) << c.path << ": " << text;
  }

  // No loader for the file: a missing loader, with the expected type and the path.
  const Handle<Blob> blob = t.server().load<Blob>("missing_loader.xyz");
  (void)blob;
  // Blob has exactly one loader, which is picked whatever the extension; the file then loads.
  ASSERT_TRUE(run_until(t.app, [&] { return t.server().is_loaded_with_dependencies(blob.id()); }));
}

TEST(AssetServerLoad, ARequestedTypeWithoutALoaderFailsForThatHandle) {
  TempFolder folder;
  folder.write("data.bin", "1234");
  // The final false leaves the text loader unregistered, while the Text type itself can still be
  // requested.
  TestApp t(folder, {}, {}, false);
  // Text has no loader at all; the Blob loader's "bin" is not looked at for a Text request.
  const Handle<Text> text = t.server().load<Text>("data.bin");
  const std::string failure = failure_text(t, text.id());
  // The message is checked from both ends because the type id in its middle is not known here. It
  // must name the requested type, and its extension must read None although the file is called
  // data.bin.
  EXPECT_TRUE(failure.starts_with("Could not find an asset loader matching: Loader Name: None; Asset Type: Some(TypeId("))
      << failure;
  EXPECT_TRUE(failure.ends_with("; Extension: None; Path: Some(\"data.bin\");")) << failure;
}

TEST(AssetServerLoad, AHandleOfAnotherTypeThanTheLoadersIsAMismatchAndItsAssetFails) {
  TempFolder folder;
  folder.write("data.bin", "1234");
  TempFolder other;
  platform::log::CaptureLogs logs;
  TestApp t(folder);
  // Takes a Text handle for the path without going through a normal request, so that the load can
  // be started by hand below, after the meta file is in place.
  const Handle<Text> handle = t.server().get_or_create_path_handle<Text>(AssetPath::parse("data.bin"));
  // The ".meta" names the Blob loader, so the input handle's type is not the loader's.
  folder.write("data.bin.meta", "(meta_format_version: \"1.0\", asset: Load(loader: "
                                "\"kelvra_asset::server_support::BlobLoader\", settings: ()))");
  // Calls the inner load directly on the task pool in order to have its returned result as well as
  // the event. The wait for the event runs the frames, and the task is joined only after it.
  auto task = kelvra_tasks::IoTaskPool::get().spawn_future(
      t.server().load_internal(handle.untyped(), AssetPath::parse("data.bin"), false, {}));
  const std::string text = failure_text(t, handle.id());
  // The type id is 32 characters that cannot be known in advance, so they are copied out of the
  // actual text into the expected one. All the rest is still compared exactly, including the path,
  // the real asset type and the loader's name.
  EXPECT_EQ(text,
            "Requested handle of type TypeId(0x" + std::string() +
                text.substr(std::string("Requested handle of type TypeId(0x").size(), 32) +
                ") for asset 'data.bin' does not match actual asset type 'kelvra_asset::server_support::Blob', which "
                "used loader 'kelvra_asset::server_support::BlobLoader'");
  auto result = task.join();
  ASSERT_FALSE(result.has_value());
  // The caller of the load gets the same failure as a value, with its kind, and not just the
  // event.
  EXPECT_EQ(result.error().kind(), AssetLoadError::Kind::RequestedHandleTypeMismatch);
  const auto records = logs.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.level == Level::Error && r.message.starts_with("Expected TypeId(0x");
  }));
}

TEST(AssetServerLoad, TheMetaFileChecksDecideWhetherSettingsAreRead) {
  TempFolder folder;
  folder.write("a.txt", "text");
  folder.write("a.txt.meta", "(meta_format_version: \"1.0\", asset: Load(loader: "
                             "\"kelvra_asset::server_support::TextLoader\", settings: (prefix: \"meta:\")))");
  struct Case {
    MetaFileCheck check;
    const char* text;
  };
  // The files are the same in all four cases. When the meta is read its prefix gives "meta:text";
  // when it is not, the loader's default settings give "text". The last case has a list that names
  // another path, so the meta of a.txt is left unread although it exists.
  const Case cases[] = {{MetaFileCheck::always(), "meta:text"},
                        {MetaFileCheck::never(), "text"},
                        {MetaFileCheck::paths({AssetPath::parse("a.txt")}), "meta:text"},
                        {MetaFileCheck::paths({AssetPath::parse("b.txt")}), "text"}};
  for (const Case& c : cases) {
    // The check is set while the plugin is being built, so each case needs an app of its own.
    TestApp t(folder, [&](AssetPlugin& plugin) { plugin.meta_file_check = c.check; });
    const Handle<Text> handle = t.server().load<Text>("a.txt");
    ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
    EXPECT_EQ(t.text(handle)->text, c.text);
  }
}

TEST(AssetServerLoad, SettingsGivenWithTheRequestApplyBeforeTheLoaderRuns) {
  TempFolder folder;
  folder.write("a.txt", "text");
  platform::log::CaptureLogs logs;
  TestApp t(folder);
  // There is no meta file here, so the prefix in "set:text" can come from the closure alone.
  const Handle<Text> handle = t.server().load_with_settings<Text, TextSettings>(
      AssetPath::parse("a.txt"), [](TextSettings& settings) { settings.prefix = "set:"; });
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
  EXPECT_EQ(t.text(handle)->text, "set:text");

  // Settings of another type leave the loader's as they are, with an error log.
  folder.write("b.txt", "plain");
  // The closure takes a std::string while the loader's settings are TextSettings. The mismatch
  // must not fail the load: the file loads as "plain" and the word "never" appears nowhere.
  const Handle<Text> other = t.server().load_with_settings<Text, std::string>(
      AssetPath::parse("b.txt"), [](std::string& s) { s = "never"; });
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(other) != nullptr; }));
  EXPECT_EQ(t.text(other)->text, "plain");
  EXPECT_TRUE(logged(logs, Level::Error, "Configured settings type std::String does not match AssetLoader settings type"));
}

TEST(AssetServerLoad, ALoadWaitsForAnAnnouncedLoaderAndResumesOnceItIsRegistered) {
  TempFolder folder;
  folder.write("late.txt", "late");
  TestApp t(folder, {}, {}, false);
  // Announces that a loader for "txt" will come without giving one yet. This is what makes the
  // request below wait instead of failing for want of a loader.
  preregister_asset_loader<TextLoader>(t.app, {"txt"});
  const Handle<Text> handle = t.server().load<Text>("late.txt");
  // Enough frames for a wrong early failure to show. The state must still be loading afterwards,
  // not failed.
  run_frames(t.app, 20);
  EXPECT_EQ(t.text(handle), nullptr);
  EXPECT_EQ(t.server().get_load_states(handle.id())->state.kind(), AssetLoadState::Kind::Loading);
  EXPECT_TRUE(t.server().is_loading_any<Text>());
  // No second request is made: the load that is already waiting must go on and fill the same
  // handle.
  register_asset_loader(t.app, t.text_loader);
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
  EXPECT_EQ(t.text(handle)->text, "late");
}

// Follows the answer through both ways a load can end. The gate holds the first load at a known
// point, so the middle of a load can be checked without depending on timing.
TEST(AssetServerLoad, ALoadIsUnderWayForItsTypeOnlyUntilItIsStoredOrHasFailed) {
  TempFolder folder;
  folder.write("slow.txt", "wait");
  folder.write("bad.txt", "fail");
  TestApp t(folder);
  EXPECT_FALSE(t.server().is_loading_any<Text>());

  const Handle<Text> slow = t.server().load<Text>("slow.txt");
  EXPECT_TRUE(t.server().is_loading_any<Text>()) << "from the request on";
  // A count of 1 means the loader has started and is stopped at the gate, so the next checks see a
  // load that is truly running.
  ASSERT_TRUE(run_until(t.app, [&] { return t.text_loader.gate->waiting.load() == 1; }));
  EXPECT_TRUE(t.server().is_loading_any<Text>());
  // The answer is kept by type: a running Text load must not count for Blob.
  EXPECT_FALSE(t.server().is_loading_any<Blob>());
  t.text_loader.gate->release();
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(slow) != nullptr; }));
  EXPECT_FALSE(t.server().is_loading_any<Text>());

  const Handle<Text> bad = t.server().load<Text>("bad.txt");
  EXPECT_TRUE(t.server().is_loading_any<Text>());
  ASSERT_TRUE(failure_of(t, bad.id().untyped()).has_value());
  // A failure ends the load as much as a stored value does. Otherwise code that waits for this to
  // become false would wait forever after one bad file.
  EXPECT_FALSE(t.server().is_loading_any<Text>());
}

TEST(AssetServerLoad, EmbeddedFilesLoadLikeFilesOnDisk) {
  TempFolder folder;
  TestApp t(folder);
  static constexpr std::uint8_t BYTES[] = {'b', 'a', 'k', 'e', 'd'};
  t.app.world().resource_mut<io::embedded::EmbeddedAssetRegistry>().insert_asset("", "pkg/shader.txt",
                                                                                 io::memory::DataBytes(BYTES));
  const Handle<Text> handle = t.server().load<Text>("embedded://pkg/shader.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
  EXPECT_EQ(t.text(handle)->text, "baked");
}

TEST(AssetServerLoad, DroppingTheLastHandleCancelsTheLoadAndForgetsTheAsset) {
  TempFolder folder;
  folder.write("slow.txt", "wait");
  TestApp t(folder);
  // Held in an optional so that the handle can be dropped at a chosen moment while its id is kept
  // for the later checks.
  std::optional<Handle<Text>> handle = t.server().load<Text>("slow.txt");
  const AssetId<Text> id = handle->id();
  // Without this wait the handle could be dropped before the loader starts, and the test would no
  // longer cover a load cancelled halfway.
  ASSERT_TRUE(run_until(t.app, [&] { return t.text_loader.gate->waiting.load() == 1; }));
  handle.reset();
  // The drop is taken in PreUpdate; the task is dropped at its suspension point.
  ASSERT_TRUE(run_until(t.app, [&] { return t.text_loader.gate->dropped.load() >= 1; }));
  EXPECT_FALSE(t.server().get_load_states(id).has_value());
  // Opened only now, after the drop: a task that had survived would run on during the next frames
  // and store its value, which the last check would find.
  t.text_loader.gate->release();
  run_frames(t.app, 10);
  EXPECT_EQ(t.texts().get(id), nullptr);
}

TEST(AssetServerLoad, DroppingTheLastHandleRemovesTheAssetWithUnusedThenRemoved) {
  TempFolder folder;
  folder.write("a.txt", "a");
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;
  std::optional<Handle<Text>> handle = t.server().load<Text>("a.txt");
  const AssetId<Text> id = handle->id();
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(*handle) != nullptr; }));
  (void)events.read(t.app);
  handle.reset();
  std::vector<AssetEvent<Text>> seen;
  ASSERT_TRUE(run_until(t.app, [&] {
    for (auto& e : events.read(t.app)) seen.push_back(e);
    // Unused and Removed may come in different frames, so events are gathered until there are two.
    // Their order is checked afterwards.
    return seen.size() >= 2;
  }));
  EXPECT_EQ(kinds_of(seen, id), (std::vector<Kind>{Kind::Unused, Kind::Removed}));
  EXPECT_EQ(t.texts().get(id), nullptr);
  EXPECT_FALSE(t.server().get_load_states(id).has_value());

  // A new request makes a new record under a new id.
  const Handle<Text> again = t.server().load<Text>("a.txt");
  // The record went with the last handle, so the path is loaded afresh. Ids kept from before do
  // not come to mean the new asset.
  EXPECT_NE(again.id(), id);
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(again) != nullptr; }));
}

TEST(AssetServerLoad, ARequestBetweenTheLastDropAndItsProcessingKeepsTheAsset) {
  TempFolder folder;
  folder.write("a.txt", "a");
  TestApp t(folder);
  std::optional<Handle<Text>> handle = t.server().load<Text>("a.txt");
  const AssetId<Text> id = handle->id();
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(*handle) != nullptr; }));
  Collected<AssetEvent<Text>> events;
  (void)events.read(t.app);
  handle.reset();
  // No frame runs between the drop and this request, so the server has not yet dealt with the
  // drop. It must hand out the existing id and not start over.
  const Handle<Text> again = t.server().load<Text>("a.txt");
  EXPECT_EQ(again.id(), id);
  // In these frames the old drop is processed. It must be passed over, since a new handle is alive
  // by then.
  run_frames(t.app, 5);
  EXPECT_NE(t.text(again), nullptr);
  // Not even a passing removal is allowed: an Unused, Removed or second Added event would show
  // here.
  EXPECT_TRUE(kinds_of(events.read(t.app), id).empty());
  // The skip noted for the old drop must be used up. A count left above zero would carry over to a
  // later drop.
  EXPECT_EQ(t.server().read_infos([&](const AssetInfos& infos) { return infos.get(id.untyped())->drops_to_skip; }),
            0u);
}

TEST(AssetServerLoad, AssetsAddedByCodeAreReleasedWhenTheirHandleGoesAndTheirIndexIsReused) {
  TempFolder folder;
  TestApp t(folder);
  Collected<AssetEvent<Text>> events;
  // This asset goes straight into the storage and not through the server, so releasing it must
  // work without a load record.
  std::optional<Handle<Text>> handle = t.app.world().resource_mut<Assets<Text>>().add(Text{"code", {}});
  const AssetId<Text> id = handle->id();
  run_frames(t.app, 1);
  EXPECT_EQ(kinds_of(events.read(t.app), id), (std::vector<Kind>{Kind::Added}));
  handle.reset();
  run_frames(t.app, 1);
  EXPECT_EQ(kinds_of(events.read(t.app), id), (std::vector<Kind>{Kind::Unused, Kind::Removed}));
  const Handle<Text> next = t.app.world().resource_mut<Assets<Text>>().add(Text{"next", {}});
  // The pointer is null for an id without an index, so it is checked before it is read below.
  ASSERT_NE(next.id().as_index(), nullptr);
  EXPECT_EQ(next.id().as_index()->index, id.as_index()->index);
  // The slot is reused but its generation goes up by one. An old id with index 0 and generation 0,
  // say, then differs from the new one with index 0 and generation 1, so a kept id does not reach
  // the asset that took its place.
  EXPECT_EQ(next.id().as_index()->generation, id.as_index()->generation + 1);
}

TEST(AssetServerLoad, AReloadLoadsThePathAgainForItsLiveHandles) {
  TempFolder folder;
  folder.write("a.txt", "one");
  platform::log::CaptureLogs logs;
  TestApp t(folder);
  const Handle<Text> handle = t.server().load<Text>("a.txt");
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle) != nullptr; }));
  folder.write("a.txt", "two");
  t.server().reload_internal(AssetPath::parse("a.txt"), true);
  // Reads the text on each frame without a null check, so the old value must stay stored until the
  // new one replaces it.
  ASSERT_TRUE(run_until(t.app, [&] { return t.text(handle)->text == "two"; }));
  EXPECT_TRUE(logged(logs, Level::Info, "Reloaded a.txt"));
}

}  // namespace kelvra_asset::server_load_test

namespace kelvra_asset::server_load_test {

// A component pointing at a Text.
struct TextRef {
  using Asset = Text;
  Handle<Text> handle;
  // Gives the id of the asset this component points at. Together with the `Asset` alias it lets
  // the component be used as the parameter of AssetChanged.
  [[nodiscard]] AssetId<Text> as_asset_id() const { return handle; }
};

TEST(AssetServerLoad, EntitiesWhoseAssetLoadedOrChangedPassTheChangedFilterOnce) {
  TempFolder folder;
  folder.write("sign.txt", "open");
  TestApp t(folder);
  // Shared between the test and the system, which holds its own copy of the pointer inside the
  // app.
  auto matched = std::make_shared<std::vector<kelvra_ecs::Entity>>();
  t.app.add_systems(kelvra_app::Update{},
                    kelvra_ecs::into_system([matched](kelvra_ecs::Query<kelvra_ecs::Entity, AssetChanged<TextRef>> q) {
                      // Matches are appended and never merged, so an entity that passes in two
                      // frames appears twice and breaks the exact comparisons below.
                      for (const kelvra_ecs::Entity entity : q.iter()) matched->push_back(entity);
                    }));
  // An asset added by code, whose entity passes once and then no more.
  const Handle<Text> other = t.app.world().resource_mut<Assets<Text>>().add(Text{"other", {}});
  const kelvra_ecs::Entity with_other = t.app.world().spawn(TextRef{other}).id();
  // One match over three frames shows both that the entity passed and that it did not pass again.
  run_frames(t.app, 3);
  EXPECT_EQ(*matched, std::vector{with_other});
  matched->clear();

  const Handle<Text> sign = t.server().load<Text>("sign.txt");
  // Spawned right after the request, with no frame in between, so the component is in place before
  // the file's value is stored.
  const kelvra_ecs::Entity with_sign = t.app.world().spawn(TextRef{sign}).id();

  ASSERT_TRUE(run_until(t.app, [&] { return !matched->empty(); }));
  EXPECT_EQ(*matched, std::vector{with_sign});
  matched->clear();
  // The wait above stops at the first match, so further frames are needed to show that no second
  // one follows.
  run_frames(t.app, 3);
  EXPECT_TRUE(matched->empty());

  // Changing the asset passes its entity again, in the frame after the change is published.
  t.app.world().resource_mut<Assets<Text>>().get_mut(sign)->text = "closed";
  // Two frames cover the step of publishing the change and the step of filtering on it. The list
  // must hold the entity once, not once for each frame.
  run_frames(t.app, 2);
  EXPECT_EQ(*matched, std::vector{with_sign});
}

}  // namespace kelvra_asset::server_load_test
