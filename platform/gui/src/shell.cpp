#include "platform/gui/shell.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::gui {

void Context::request_repaint_after(std::chrono::milliseconds delay) {
  const auto deadline = Clock::now() + std::max(delay, std::chrono::milliseconds::zero());
  if (!repaint_deadline_ || deadline < *repaint_deadline_) repaint_deadline_ = deadline;
}

void Context::request_close() { close_requested_ = true; }

namespace {

// Frames drawn after any event: the toolkit often needs a second frame for a change to settle.
constexpr int FRAMES_AFTER_EVENT = 2;

int fail(std::string_view text) {
  std::fprintf(stderr, "Error: %.*s\n", static_cast<int>(text.size()), text.data());
  return 1;
}

// Everything the shell opens, closed in reverse order whatever way run_native leaves.
struct Session {
  bool sdl = false;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool imgui = false;
  bool platform_backend = false;
  bool renderer_backend = false;
  // The context's fonts; it outlives the context.
  std::unique_ptr<ImFontAtlas> atlas;
  std::unique_ptr<Application> application;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    // The application may hold fonts of the context, so it goes first.
    application.reset();
    if (renderer_backend) ImGui_ImplOpenGL3_Shutdown();
    if (platform_backend) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (sdl) SDL_Quit();
  }
};

// A core profile context, 3.3 where the driver has it, else 3.0. Returns the matching shader
// language version for the renderer, or nullptr when neither can be created.
const char* create_gl_context(Session& session) {
  struct Version {
    int major, minor, flags, profile;
    const char* glsl;
  };
  static constexpr Version VERSIONS[] = {
      {3, 3, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG, SDL_GL_CONTEXT_PROFILE_CORE, "#version 330 core"},
      {3, 0, 0, 0, "#version 130"},
  };
  for (const Version& version : VERSIONS) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, version.flags);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, version.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version.minor);
    session.gl = SDL_GL_CreateContext(session.window);
    if (session.gl != nullptr) return version.glsl;
  }
  return nullptr;
}

// The face being loaded, shared by the shell and the thread that loads it: whichever lets go last
// frees it, so the shell may end while the work goes on.
struct FaceWork {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<platform::base::Expected<FaceAtlas, std::string>> result;
};

// Starts the face's loading on a detached thread; none when the system refuses the thread.
std::shared_ptr<FaceWork> start_face(FaceSource::Load load) {
  auto work = std::make_shared<FaceWork>();
  try {
    std::thread([work, load = std::move(load)] {
      platform::base::Expected<FaceAtlas, std::string> result =
          platform::base::Unexpected(std::string("the face could not be loaded"));
      try {
        result = load();
      } catch (const std::exception& failure) {
        result = platform::base::Unexpected(std::string(failure.what()));
      }
      {
        const std::lock_guard lock(work->mutex);
        work->result = std::move(result);
      }
      work->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return work;
}

// How often the shell looks at its events while the face is loading: a close or a signal is
// answered within this time.
constexpr auto FACE_EVENT_PERIOD = std::chrono::milliseconds(10);

// Waits for the face while answering the window's events: the face, or none when the window was
// closed or a signal came first; an error when the face was refused or not ready in time.
std::optional<platform::base::Expected<FaceAtlas, std::string>> wait_for_face(
    FaceWork& work, const FaceSource& face, std::chrono::milliseconds budget, Uint32 window_id) {
  const auto deadline = Context::Clock::now() + budget;
  while (true) {
    {
      std::unique_lock lock(work.mutex);
      work.done.wait_until(lock, std::min(deadline, Context::Clock::now() + FACE_EVENT_PERIOD),
                           [&] { return work.result.has_value(); });
      if (work.result) return std::move(work.result);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) return std::nullopt;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == window_id)
        return std::nullopt;
    }
    if (Context::Clock::now() >= deadline) {
      return platform::base::Unexpected(fmt::format("{}: the face was not ready within {:g} s", face.name,
                                                    static_cast<double>(budget.count()) / 1000.0));
    }
  }
}

}  // namespace

int run_native(std::string_view app_name, const WindowOptions& options, FaceSource face,
               const Creator& create) {
  Session session;
  // The window opens on X11 unless SDL_VIDEODRIVER names another driver: SDL's own choice would
  // fall back to a driver without a screen, where the program would run on with nothing to show.
  const char* chosen_driver = std::getenv("SDL_VIDEODRIVER");
  const bool unnamed = chosen_driver == nullptr || *chosen_driver == '\0';
  const bool x11 = unnamed || std::string_view(chosen_driver) == "x11";
  if (unnamed) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    // SDL's own error text is gone by the time its start has failed: the reason is told here.
    const char* display = std::getenv("DISPLAY");
    if (!x11) {
      return fail(std::string("cannot open a display: the video driver \"") + chosen_driver +
                  "\" named by SDL_VIDEODRIVER could not start");
    }
    if (display == nullptr || *display == '\0') return fail("cannot open a display: DISPLAY is not set");
    return fail(std::string("cannot open a display: the X display \"") + display + "\" could not be opened");
  }
  session.sdl = true;
  // The face is loaded while the window and its context are made; the signals already end the
  // shell as a close does.
  const std::shared_ptr<FaceWork> face_work = start_face(std::move(face.load));
  if (!face_work) return fail("failed to spawn thread");

  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  const std::string title(app_name);
  // Hidden until the creator has succeeded: a failed creation shows no window at all.
  const auto flags = static_cast<SDL_WindowFlags>(SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE |
                                                  SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  session.window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       static_cast<int>(options.inner_width), static_cast<int>(options.inner_height), flags);
  if (session.window == nullptr) return fail(std::string("cannot create the window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(session.window, static_cast<int>(options.min_width),
                           static_cast<int>(options.min_height));

  const char* glsl = create_gl_context(session);
  if (glsl == nullptr) return fail(std::string("cannot create the OpenGL context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(session.window, session.gl);
  SDL_GL_SetSwapInterval(1);  // vsync where the driver offers it; no vsync is fine too

  const Uint32 window_id = SDL_GetWindowID(session.window);
  auto loaded = wait_for_face(*face_work, face, options.face_budget, window_id);
  if (!loaded) return 0;
  if (!*loaded) return fail(loaded->error());
  session.atlas = std::move((*loaded)->atlas);
  const Faces faces = (*loaded)->faces;

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(session.atlas.get());
  session.imgui = true;
  ImGui::GetIO().FontDefault = faces.body;
  ImGui::GetIO().IniFilename = nullptr;  // the window keeps nothing between runs
  session.platform_backend = ImGui_ImplSDL2_InitForOpenGL(session.window, session.gl);
  session.renderer_backend = ImGui_ImplOpenGL3_Init(glsl);
  if (!session.platform_backend || !session.renderer_backend) {
    return fail("cannot start the GUI back ends");
  }

  Context context;
  {
    auto created = create(context, faces);
    if (!created) return fail(created.error());
    session.application = std::move(*created);
  }
  // The renderer makes the font atlas's texture on its first frame.
  SDL_ShowWindow(session.window);

  bool running = true;
  int frames_due = FRAMES_AFTER_EVENT;
  auto handle = [&](const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_QUIT) running = false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
        event.window.windowID == window_id) {
      running = false;
    }
    frames_due = FRAMES_AFTER_EVENT;
  };

  while (running) {
    if (frames_due == 0) {
      SDL_Event event;
      int got = 0;
      if (const auto deadline = context.repaint_deadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now());
        if (left.count() > 0) got = SDL_WaitEventTimeout(&event, static_cast<int>(left.count()));
      } else {
        got = SDL_WaitEvent(&event);
      }
      if (got != 0) handle(event);
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle(event);
    if (!running) break;

    context.begin_frame();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    session.application->update(context);
    ImGui::Render();

    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(session.window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(session.window);

    if (frames_due > 0) --frames_due;
    if (context.close_requested()) running = false;
  }
  return 0;
}

}  // namespace platform::gui
