/*
 * Checks how a registry combines its layers, what a text layer writes for a record, and when
 * output gets colour. The registry test stacks layers that append to one shared journal, so the
 * order of entries shows the order of delivery. The text tests write through a temporary file and
 * read it back, stripping the colour sequences where only the words matter. The terminal test
 * changes NO_COLOR for the whole process and puts the earlier value back at its end.
 */
#include "platform/log/registry.hpp"

#include "platform/log/filter_layer.hpp"
#include "platform/log/text_layer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/testing/terminal.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::log {
namespace registry_test {

// Records what reaches it under a name, into a journal shared by a stack.
class JournalLayer final : public Layer {
 public:
  JournalLayer(std::string name, std::vector<std::string>& journal, LevelFilter hint = LevelFilter::Trace)
      : name_(std::move(name)), journal_(journal), hint_(hint) {}
  bool enabled(Level level, std::string_view) const override { return allows(hint_, level); }
  LevelFilter max_level_hint() const override { return hint_; }
  // Does not look at the level: the caller decides through enabled whether a record should come
  // here.
  void on_record(const Record& record) override { journal_.push_back(name_ + ":" + record.message); }

 private:
  std::string name_;
  // Held by reference, so the journal must outlive the layer; the test declares it before the
  // registry, which is therefore destroyed first.
  std::vector<std::string>& journal_;
  LevelFilter hint_;
};

TEST(LogRegistry, EveryLayerMustEnableAndAllReceiveInOrder) {
  std::vector<std::string> journal;
  Registry registry;
  registry.with(std::make_unique<JournalLayer>("first", journal))
      .with(nullptr)
      .with(std::make_unique<FilterLayer>(EnvFilter::parse_lossy("info,quiet=error")))
      .with(std::make_unique<JournalLayer>("last", journal, LevelFilter::Debug));
  // Four pointers were passed, but a null one adds no layer.
  EXPECT_EQ(registry.layer_count(), 3u);
  EXPECT_EQ(registry.max_level_hint(), LevelFilter::Info) << "the most restrictive layer bounds the stack";

  EXPECT_TRUE(registry.enabled(Level::Info, "loud"));
  EXPECT_FALSE(registry.enabled(Level::Debug, "loud"));
  // The filter's "quiet" rule also covers targets nested below it, so Warn is refused here
  // although the general limit is Info.
  EXPECT_FALSE(registry.enabled(Level::Warn, "quiet::inner"));
  EXPECT_TRUE(registry.enabled(Level::Error, "quiet"));

  registry.record(Record{Level::Info, "loud", "m"});
  EXPECT_EQ(journal, (std::vector<std::string>{"first:m", "last:m"}));
  EXPECT_EQ(Registry().max_level_hint(), LevelFilter::Trace);
  EXPECT_TRUE(Registry().enabled(Level::Trace, "x"));
}

// Writes records through a text layer into a temporary file and returns what
// it holds.
std::string text_of(bool ansi, const std::vector<Record>& records) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  {
    // The block ends the layer before the file is read back, while the stream stays open: this
    // function closes it.
    const LayerBox layer = text_layer(out, ansi);
    for (const Record& record : records) layer->on_record(record);
  }
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char buffer[1024];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  std::fclose(out);
  return text;
}

std::string without_escapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops everything from the escape character through the next 'm'. In "\x1b[31mERROR" the
    // inner loop stops at index 4, the outer ++i steps past it, and "ERROR" remains. A sequence
    // with no 'm' swallows the rest of the text.
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm') ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

TEST(LogTextLayer, WritesLevelTargetAndMessageOnEachLine) {
  const std::vector<Record> records = {
      {Level::Error, "kelvra_app::app", "first"},
      {Level::Warn, "kelvra_ecs::world", "row 7"},
      {Level::Info, "a", "i"},
      {Level::Debug, "b", "d"},
      {Level::Trace, "c", "t"},
  };
  const std::string plain = text_of(false, records);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
  const std::string stamp = R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z )";
  // The expression has to match the whole text, so an extra line fails too. Levels are
  // right-aligned to five characters, hence the additional space before WARN and INFO.
  EXPECT_THAT(plain, ::testing::MatchesRegex(stamp + "ERROR kelvra_app::app: first\n" + stamp +
                                             " WARN kelvra_ecs::world: row 7\n" + stamp + " INFO a: i\n" +
                                             stamp + "DEBUG b: d\n" + stamp + "TRACE c: t\n"));

  // A record kept from before the log was set up is shown with the time it was written.
  const std::chrono::system_clock::time_point written{std::chrono::seconds{1797394806} +
                                                      std::chrono::microseconds{123456}};
  EXPECT_EQ(text_of(false, {{Level::Warn, "kelvra_app::app", "kept", written, std::this_thread::get_id()}}),
            "2026-12-16T04:20:06.123456Z  WARN kelvra_app::app: kept\n");

  const std::string coloured = text_of(true, records);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos) << "colours even though the output is a file";
  EXPECT_THAT(without_escapes(coloured), ::testing::MatchesRegex(stamp + "ERROR kelvra_app::app: first\n.*"));
}

TEST(LogTextLayer, ColoursOnlyATerminalAndOnlyWithoutNoColor) {
  auto terminal = platform::testing::PseudoTerminal::open();
  if (!terminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // The stream takes over the write end, so fclose closes it below and only the read end needs a
  // close of its own.
  std::FILE* pipe_in = fdopen(pipe_ends[1], "w");
  ASSERT_NE(pipe_in, nullptr);

  struct Case {
    std::optional<std::string> no_color;
    bool on_terminal;
  };
  const Case cases[] = {{std::nullopt, true}, {"", true}, {"1", false}, {"0", false}};
  const char* saved = std::getenv("NO_COLOR");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> restore = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color.value_or("(unset)"));
    if (c.no_color) {
      setenv("NO_COLOR", c.no_color->c_str(), 1);
    } else {
      unsetenv("NO_COLOR");
    }
    EXPECT_EQ(ansi_for(terminal->terminal_file()), c.on_terminal);
    EXPECT_FALSE(ansi_for(file)) << "a file";
    EXPECT_FALSE(ansi_for(pipe_in)) << "a pipe";
    EXPECT_FALSE(ansi_for(nullptr));
  }
  // The checks in the loop are EXPECT, which do not return early, so a failed case still reaches
  // this restore.
  if (restore) {
    setenv("NO_COLOR", restore->c_str(), 1);
  } else {
    unsetenv("NO_COLOR");
  }
  std::fclose(pipe_in);
  close(pipe_ends[0]);
  std::fclose(file);
}

}  // namespace registry_test
}  // namespace platform::log
