// The shell's window, driven through the demo program on a private X server.
#include "platform/gui/system_font.hpp"
#include "platform/gui/testing/face_builder.hpp"
#include "platform/gui/testing/held_face.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/gui/testing/x_windows.hpp"

#include "platform/fs/read_file.hpp"
#include "platform/testing/temp_folder.hpp"
#include "platform/testing/wait.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace shell_test {

using namespace std::chrono_literals;
using platform::gui::testing::ChildProcess;
using platform::gui::testing::MapWatcher;
using platform::gui::testing::Rgb;
using platform::gui::testing::Screenshot;
using platform::gui::testing::VirtualDisplay;

// The colour the tests look for on the screen as the sign that the demo has drawn a frame.
constexpr Rgb GREEN{119, 207, 165};
constexpr int TOLERANCE = 6;
// A few lines of 24 px text cover thousands of pixels; a stray anti-aliased edge never reaches this.
constexpr std::size_t ENOUGH_GREEN = 200;

// Shares one X server among the tests of the suite, while each test starts its own demo processes
// on it. A missing Xvfb skips the tests; one that is installed but does not start fails them with
// the stored reason.
class ShellTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The start error is kept for SetUp, which reports it in each
  // test that needed the display.
  static void SetUpTestSuite() {
    if (!VirtualDisplay::is_installed()) return;
    auto started = VirtualDisplay::start();
    if (started) {
      display_.emplace(std::move(*started));
    } else {
      start_error_ = started.error();
    }
  }
  // Gives up the display after the last test instead of leaving it to the destruction of static
  // objects at exit.
  static void TearDownTestSuite() { display_.reset(); }

  // The tests and helpers dereference display_ without a check. They may, because GoogleTest does
  // not run a test's body after a skip or a fatal failure here.
  void SetUp() override {
    if (!VirtualDisplay::is_installed()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_TRUE(display_.has_value()) << start_error_;
  }

  // Starts the demo with the private display in its environment. A failed start throws, since the
  // ASSERT macros cannot be used in a function that returns a value; GoogleTest reports the
  // exception as a failure of the test.
  static ChildProcess start_demo(const std::vector<std::string>& arguments) {
    auto child = ChildProcess::spawn(GUI_DEMO_PATH, arguments,
                                     platform::gui::testing::window_environment(display_->name()));
    if (!child) throw std::runtime_error(child.error());
    return std::move(*child);
  }

  // Counts over a fresh capture of the display, so whatever is on the screen at that moment takes
  // part, not one chosen window.
  static std::size_t green_on_screen() {
    return platform::gui::testing::count_pixels_near(platform::gui::testing::capture(display_->name()), GREEN,
                                                     TOLERANCE);
  }

  // Reads the number after the first "frames: ", which is 8 characters long, so "frames: 7" gives
  // 7. It returns nothing if the text is absent. The callers wait for the demo to end first, so
  // that its output is complete.
  static std::optional<int> frames_printed(const ChildProcess& child) {
    const std::string out = child.standard_output();
    const auto at = out.find("frames: ");
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(out.substr(at + 8));
  }

  // Static, because the suite's set-up and tear-down are static and the server outlives each
  // single test. Empty if Xvfb is missing or did not start.
  static inline std::optional<VirtualDisplay> display_;
  static inline std::string start_error_;
};

TEST_F(ShellTest, ShowsTheFrameAndEndsWithZeroOnTerminate) {
  // The watcher has to be connected before the demo starts, or an early map could go unseen.
  MapWatcher watcher(display_->name());
  ASSERT_TRUE(watcher.connected());
  ChildProcess demo = start_demo({});

  Screenshot shot;
  std::size_t green = 0;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  // Stops at enough green, at the demo's early end or after 20 seconds, so a crash does not cost
  // the full wait. The steady clock is not moved by changes to the system time.
  while (green < ENOUGH_GREEN && !demo.has_exited() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(100ms);
    shot = platform::gui::testing::capture(display_->name());
    green = platform::gui::testing::count_pixels_near(shot, GREEN, TOLERANCE);
  }
  // Written before the fatal check below, so a failed run leaves its last picture behind too.
  EXPECT_TRUE(platform::gui::testing::write_png(shot, GUI_TEST_OUTPUT_DIR "/gui_demo.png"));
  ASSERT_GE(green, ENOUGH_GREEN) << demo.standard_error();
  EXPECT_GE(watcher.maps_seen(), 1);

  demo.send_signal(SIGTERM);
  // SIGTERM would by default kill the process; an exit status of 0 shows that the demo caught it
  // and shut down by itself.
  EXPECT_EQ(demo.wait_for(20), 0) << demo.standard_error();
}

TEST_F(ShellTest, FailedCreationEndsWithOneAndNeverMapsAWindow) {
  MapWatcher watcher(display_->name());
  ASSERT_TRUE(watcher.connected());
  ChildProcess demo = start_demo({"/nonexistent/face.ttf"});

  // Waiting for the end comes first, so the error text is complete and no map can follow when they
  // are checked.
  EXPECT_EQ(demo.wait_for(20), 1);
  EXPECT_NE(demo.standard_error().find("Error: /nonexistent/face.ttf: No such file or directory\n"),
            std::string::npos)
      << demo.standard_error();
  EXPECT_EQ(watcher.maps_seen(), 0);
  EXPECT_LT(green_on_screen(), ENOUGH_GREEN);
}

// A damaged face ends the program with status 1, its path and the reason, before a window maps:
// the system face cut to a half or a tenth, its header only, zeros, random bytes and spaces, and a
// sound face with none of the UI's characters.
TEST_F(ShellTest, ADamagedFaceEndsWithOneNamingThePathAndTheReason) {
  const std::filesystem::path face = platform::gui::system_font_path();
  if (!std::filesystem::exists(face)) GTEST_SKIP() << face << " is not installed (package fonts-liberation2)";
  const auto real = platform::fs::read_file_bytes(face);
  ASSERT_TRUE(real.has_value()) << real.error().message();
  const platform::testing::TempFolder folder("gui-shell-fonts");
  // As long as the real face, so only the content differs and not the size.
  std::vector<std::uint8_t> noise(real->size());
  std::uint32_t state = 206;
  // A linear congruential generator whose unsigned product wraps at 2^32. The top byte is taken
  // because the low bits of such a generator repeat after a short period. From 206 the first state
  // is 1,356,796,373, which gives the byte 80.
  for (auto& byte : noise) byte = static_cast<std::uint8_t>((state = state * 1664525U + 1013904223U) >> 24);
  const auto cut = [&](std::size_t length) {
    return std::vector<std::uint8_t>(real->begin(), real->begin() + static_cast<std::ptrdiff_t>(length));
  };
  platform::gui::testing::FaceDesign no_ui_characters = platform::gui::testing::small_face();
  // The one mapped character, U+4E00, is outside the launcher's set, while the face itself is
  // sound.
  no_ui_characters.characters = {{0x4E00, 2}};
  platform::gui::testing::FaceDesign subroutine_tree =
      platform::gui::testing::small_face(platform::gui::testing::MapFormat::Segments, true);
  // At the deepest level this is 9^8, about 43 million calls for a glyph, so the demo can end in
  // time only if the face is refused before that work is done.
  subroutine_tree.subroutine_tree = {{9, 8}};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"half.ttf", cut(real->size() / 2),
       "the face's glyphs of the characters the launcher draws are all empty"},
      {"tenth.ttf", cut(real->size() / 10),
       "the face's glyphs of the characters the launcher draws are all empty"},
      {"header.ttf", cut(12), "the rasteriser cannot read the face (invalid stream operation)"},
      {"zeros.ttf", std::vector<std::uint8_t>(real->size(), 0),
       "the rasteriser cannot read the face (unknown file format)"},
      {"random.ttf", noise, "the rasteriser cannot read the face (unknown file format)"},
      {"spaces.ttf", std::vector<std::uint8_t>(1 << 20, ' '),
       "the rasteriser cannot read the face (unknown file format)"},
      {"no-ui-characters.ttf", platform::gui::testing::build_face(no_ui_characters).bytes,
       "the face has none of the characters the launcher draws"},
      {"subroutine-tree.otf", platform::gui::testing::build_face(subroutine_tree).bytes,
       "comes to more than 8192 charstring operations"},
  };
  // One watcher covers all the cases, so the single check after the loop speaks for each demo
  // started in it.
  MapWatcher watcher(display_->name());
  ASSERT_TRUE(watcher.connected());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write(c.name, std::span<const std::uint8_t>(c.bytes));
    const std::string path = folder / c.name;
    ChildProcess demo = start_demo({path});
    EXPECT_EQ(demo.wait_for(static_cast<double>(platform::testing::WAIT_LIMIT.count())), 1)
        << demo.standard_error();
    const std::string error = demo.standard_error();
    EXPECT_NE(error.find("Error: " + path + ": "), std::string::npos) << error;
    // Looked for apart from the path, since the charstring reason starts in the middle of a
    // sentence.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(watcher.maps_seen(), 0);
}

// While the face is still loading, held there by the demo, a terminate and a user's close each end
// the program with 0 at once: it does not wait for the work, and no window ever maps.
TEST_F(ShellTest, WhileTheFaceLoadsACloseOrATerminateEndsTheProgramAtOnce) {
  platform::gui::testing::XWindows x(display_->name());
  ASSERT_TRUE(x.connected());
  MapWatcher watcher(display_->name());
  ASSERT_TRUE(watcher.connected());
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "terminate");
    // The "hold" argument keeps the demo in its loading stage, so the signal or the close cannot
    // arrive after the face is ready.
    ChildProcess demo = start_demo({platform::gui::system_font_path().string(), "hold"});
    std::optional<unsigned long> window;
    // Waits for the loading message as well as the window, and keeps the window's id as part of
    // the condition. The window is found by its title while it is still unmapped, which the last
    // check of this test confirms.
    ASSERT_TRUE(platform::testing::wait_until([&] {
      return demo.standard_output().find(platform::gui::testing::LOADING_THE_FACE) != std::string::npos &&
             (window = x.find_titled("Shell demo")).has_value();
    })) << demo.standard_error();
    if (close) {
      // The id is present here, because the wait above succeeds only once the window has been
      // found.
      x.request_close(*window);
    } else {
      demo.send_signal(SIGTERM);
    }
    EXPECT_EQ(demo.wait_for(static_cast<double>(platform::testing::WAIT_LIMIT.count())), 0)
        << demo.standard_error();
    // A user ending the program early is not a failure, so nothing may be reported as one.
    EXPECT_EQ(demo.standard_error().find("Error"), std::string::npos) << demo.standard_error();
  }
  EXPECT_EQ(watcher.maps_seen(), 0);
}

// A face not ready within the shell's budget is refused with its path, as a damaged one is.
TEST_F(ShellTest, AFaceNotReadyInTheBudgetEndsWithOneNamingThePath) {
  MapWatcher watcher(display_->name());
  ASSERT_TRUE(watcher.connected());
  const std::string face = platform::gui::system_font_path().string();
  // The third argument is the budget in milliseconds: 200 appears in the message as 0.2 s. "hold"
  // keeps the face from becoming ready, so the budget must run out.
  ChildProcess demo = start_demo({face, "hold", "200"});
  EXPECT_EQ(demo.wait_for(static_cast<double>(platform::testing::WAIT_LIMIT.count())), 1);
  EXPECT_NE(demo.standard_error().find("Error: " + face + ": the face was not ready within 0.2 s\n"),
            std::string::npos)
      << demo.standard_error();
  EXPECT_EQ(watcher.maps_seen(), 0);
}

TEST_F(ShellTest, RepaintRequestsDrawFramesWithoutInput) {
  // The app asks for a frame every 250 ms and closes itself after 1.5 s: about six frames, plus the
  // ones the window's own events bring. A loop that spins or ignores the request lands far outside.
  ChildProcess demo = start_demo({platform::gui::system_font_path().string(), "count"});
  EXPECT_EQ(demo.wait_for(20), 0) << demo.standard_error();
  const auto frames = frames_printed(demo);
  ASSERT_TRUE(frames.has_value()) << demo.standard_output() << demo.standard_error();
  // The limits leave room around the six timed frames for a slow machine and for window events. A
  // loop running freely at 60 frames a second would draw about 90 in 1.5 s.
  EXPECT_GE(*frames, 3);
  EXPECT_LE(*frames, 40);
}

TEST_F(ShellTest, WithoutRequestsOrInputTheShellWaits) {
  ChildProcess demo = start_demo({platform::gui::system_font_path().string(), "idle"});
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  // Waits until the first picture is up, so that the pause below measures an idle shell and not
  // its start.
  while (green_on_screen() < ENOUGH_GREEN && !demo.has_exited() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(100ms);
  }
  // Nothing asks for a frame during this time. At 60 frames a second a loop that did not sleep
  // would add about 90, well over the limit of 20.
  std::this_thread::sleep_for(1500ms);
  // The demo is asked to quit, not killed, because its frame count is read from the output once it
  // has ended.
  demo.send_signal(SIGTERM);
  EXPECT_EQ(demo.wait_for(20), 0) << demo.standard_error();
  const auto frames = frames_printed(demo);
  ASSERT_TRUE(frames.has_value()) << demo.standard_output() << demo.standard_error();
  // The first frames, the ones the window's mapping and exposure bring, and the quit: a handful.
  EXPECT_GE(*frames, 2);
  EXPECT_LE(*frames, 20);
}

}  // namespace shell_test
