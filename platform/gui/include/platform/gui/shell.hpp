#pragma once

#include "platform/base/expected.hpp"
#include "platform/gui/fonts.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gui {

// The window's inner size at start and its smallest inner size, in points.
struct WindowOptions {
  float inner_width = 940, inner_height = 650;
  float min_width = 760, min_height = 560;
  // How long the window's face may take to be read, tried and built.
  std::chrono::milliseconds face_budget{10000};
};

// The face the window draws with, made on a thread of its own before the toolkit's context exists
// (see load_face_atlas()); `name`, the face file's path, names it when it is not ready in time.
struct FaceSource {
  using Load = std::function<platform::base::Expected<FaceAtlas, std::string>()>;
  std::string name;
  Load load;
};

// What a frame's code may ask of the shell. The requests of one frame are gathered and acted on once
// the frame has been drawn.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Draw the next frame after at most `delay`, even without input. The shortest request of a frame
  // wins; without any request the shell waits for input only.
  void request_repaint_after(std::chrono::milliseconds delay);
  // Close the window after this frame, as if the user had closed it.
  void request_close();

  // The deadline of the next frame asked for so far, if any.
  std::optional<Clock::time_point> repaint_deadline() const { return repaint_deadline_; }
  bool close_requested() const { return close_requested_; }

  // Called by the shell before each frame: the requests of the previous frame are spent.
  void begin_frame() { repaint_deadline_.reset(); }

 private:
  std::optional<Clock::time_point> repaint_deadline_;
  bool close_requested_ = false;
};

class Application {
 public:
  virtual ~Application() = default;
  // One frame: the toolkit's calls between its new frame and its render.
  virtual void update(Context& context) = 0;
};

// Called once before the first frame, with the toolkit's context current and the face's fonts in
// its atlas, the body font its default. An error text means no window.
using Creator = std::function<platform::base::Expected<std::unique_ptr<Application>, std::string>(
    Context&, const Faces&)>;

// Opens a resizable high-density OpenGL window titled `app_name`, runs frames until it is closed and
// returns the process's exit status: 0 after a normal close; 1 when the window or its GL context
// cannot be created, the face is refused or the creator fails, after writing "Error: <text>\n" to
// standard error. The window is shown only once the creator has succeeded, so a failed creation
// never shows a window.
//
// The face is loaded on a thread of its own while the window is made. Until it is ready the window
// stays hidden and the shell answers a close or a signal at once, ending with 0 without waiting for
// the work, which holds nothing of the shell's; a face not ready within `options.face_budget` is
// refused: "<name>: the face was not ready within 10 s".
//
// Frames are drawn on input (at least two after any event, so the toolkit settles) and at the
// deadline asked for with Context::request_repaint_after; otherwise the shell sleeps in the event
// wait. SIGINT and SIGTERM close the window like the user does.
int run_native(std::string_view app_name, const WindowOptions& options, FaceSource face,
               const Creator& create);

}  // namespace platform::gui
