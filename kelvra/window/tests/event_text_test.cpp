#include "kelvra_window/event/window_event.hpp"
#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <gtest/gtest.h>

#include <string>

namespace kelvra_window::event::event_text_test {

namespace kr = kelvra_reflect;

// Scene and replay texts name window messages by variant: the reader refuses every name the types
// lack before a conversion could stop the program, and malformed text gets the reader's error.
TEST(EventText, WindowEventsReadFromTextOrAreRefused) {
  kr::TypeRegistry registry;
  registry.register_type<WindowEvent>();
  struct Case {
    std::string text;
    std::string result;  // the debug text of the value read, or a piece of the error
  };
  const std::string deep(200, '(');
  const Case cases[] = {
      {"CursorLeft((window: 8589934588))", "CursorLeft(CursorLeft { window: 3v1 })"},
      {"CursorMoved((window: 8589934588, position: (1.0, 2.0), delta: Some((0.5, 0.0))))",
       "CursorMoved(CursorMoved { window: 3v1, position: Vec2(1.0, 2.0), delta: Some(Vec2(0.5, 0.0)) })"},
      {"Ime(Preedit(window: 8589934588, value: \"ka\", cursor: Some((1, 2))))",
       "Ime(Preedit { window: 3v1, value: \"ka\", cursor: Some((1, 2)) })"},
      {"FileDragAndDrop(DroppedFile(window: 8589934588, path_buf: \"a/b.png\"))",
       "FileDragAndDrop(DroppedFile { window: 3v1, path_buf: \"a/b.png\" })"},
      {"AppLifecycle(Running)", "AppLifecycle(Running)"},
      {"WindowThemeChanged((window: 8589934588, theme: Dark))",
       "WindowThemeChanged(WindowThemeChanged { window: 3v1, theme: Dark })"},
      {"WindowClosed((window: 8589934588))", "unknown variant `WindowClosed`"},
      {"Ime(Typed(window: 8589934588))", "unknown variant `Typed`"},
      {"AppLifecycle(Paused)", "unknown variant `Paused`"},
      {"FileDragAndDrop(Dropped(window: 1))", "unknown variant `Dropped`"},
      {"WindowThemeChanged((window: 8589934588, theme: Grey))", "unknown variant `Grey`"},
      {"CursorMoved((window: 8589934588, position: (1.0, 2.0), delta: Maybe(1)))",
       "expected reflected option value"},
      {"CursorMoved((window: 8589934588, position: (1.0, 2.0)", "1:"},
      // A struct variant read without one of its fields is a value that converts to none.
      {"Ime(Commit(window: 8589934588))",
       "<no conversion> DynamicEnum(Ime(DynamicEnum(Commit { window: 3v1 })))"},
      {"Ime(Commit(window: -1, value: \"a\"))", "1:"},
      {"", "1:"},
      {"CursorLeft(" + deep, "1:"},
  };
  for (const Case& c : cases) {
    const auto read = kr::read_reflect_text(c.text, *registry.get<WindowEvent>(), registry);
    std::string got;
    if (read) {
      std::optional<WindowEvent> value = kr::FromReflect<WindowEvent>::from_reflect(read->as_ref());
      got = value ? kr::debug_string(kr::as_partial_reflect(*value))
                  : "<no conversion> " + kr::debug_string(read->as_ref());
    } else {
      got = "error: " + read.error().to_string();
    }
    if (read) {
      EXPECT_EQ(got, c.result) << c.text;
    } else {
      EXPECT_NE(got.find(c.result), std::string::npos) << c.text << ": " << got;
    }
  }
}

}  // namespace kelvra_window::event::event_text_test
