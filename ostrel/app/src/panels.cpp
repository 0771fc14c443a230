/*
 * Draws the launcher's window afresh each frame with Dear ImGui: a side panel that picks a tab and
 * a central panel that shows it. What must last from one frame to the next lives in App; widgets
 * edit its fields in place, and clicks call its methods during the frame. Row and Card live only
 * while their part is drawn, the first wrapping items on to new lines and the second drawing its
 * frame when it is destroyed. Every push, begin and disable has to be matched within the same
 * frame, because ImGui keeps these on stacks.
 */
#include "panels.hpp"

#include "ostrel_app/preferences.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace ostrel_app {

namespace {

constexpr float SIDE_PANEL_WIDTH = 185.0F;
// Taken off on both sides, so a card 600 wide leaves 556 for its content.
constexpr float CARD_MARGIN = 22.0F;

// Takes channels from 0 to 255 and gives an opaque colour; the float divisor avoids integer
// division.
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0F, g / 255.0F, b / 255.0F, 1.0F); }

const ImVec4 SAND = rgb(222, 193, 132);
const ImVec4 GREEN = rgb(119, 207, 165);
const ImVec4 STRONG = rgb(255, 255, 255);

// The style's item spacing comes on top of the given height.
void space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }

// A line of text that wraps where the enclosing panel or card says.
void label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// A null colour keeps the current one. Push and pop hang on the same test, so the colour stack
// stays balanced.
void label_in(ImFont* face, std::string_view text, const ImVec4* colour = nullptr) {
  ImGui::PushFont(face);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  label(text);
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Items laid out side by side, going on to a new line when the next one does not fit.
class Row {
 public:
  // Notes the right edge once, in screen coordinates, so create the Row where its first line is to
  // begin.
  Row() : right_(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x) {}

  // Call before an item of the given width.
  void next(float width) {
    // The first item stays at the cursor; SameLine would pull it up beside whatever was drawn
    // before the row.
    if (first_) {
      first_ = false;
      return;
    }
    // SameLine goes first so that the cursor shows where the item would start, spacing included.
    // With the edge at 500, a start at 460 and a width of 60 reach 520, so the item moves to a new
    // line.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right_) ImGui::NewLine();
  }
  void text(std::string_view value) {
    // The end is passed because a string_view need not end in a zero byte.
    next(ImGui::CalcTextSize(value.data(), value.data() + value.size()).x);
    // On the baseline of the fields beside it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
  }
  // A selectable label as wide as its text; true when clicked.
  bool selectable(const char* value, bool selected) {
    const ImVec2 size = ImGui::CalcTextSize(value);
    next(size.x + ImGui::GetStyle().FramePadding.x * 2);
    // The width is explicit because a Selectable of width 0 takes the rest of the line and leaves
    // no room for neighbours.
    return ImGui::Selectable(value, selected, 0, ImVec2(size.x + ImGui::GetStyle().FramePadding.x * 2, 0));
  }

 private:
  float right_;
  bool first_ = true;
};

// Reports a click only when enabled, so callers can act on the result directly. A size of 0 fits
// the button to its text.
bool button(const char* text, bool enabled, ImVec2 size = ImVec2(0, 0)) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text, size);
  ImGui::EndDisabled();
  return clicked && enabled;
}

// A frame around the content drawn between begin() and end(), with the same margin on every side.
class Card {
 public:
  // The corner and the full width are read before the cursor moves inwards; the destructor needs
  // both for the frame.
  Card() : top_(ImGui::GetCursorScreenPos()), width_(ImGui::GetContentRegionAvail().x) {
    ImGui::SetCursorScreenPos(ImVec2(top_.x + CARD_MARGIN, top_.y + CARD_MARGIN));
    ImGui::BeginGroup();
    // Wrap positions count from the window's left edge, hence the cursor's X is added. The floor
    // of 1 keeps the wrap point to the right of the text's start in a very narrow panel.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width_ - 2 * CARD_MARGIN, 1.0F));
  }
  // The height is known only once the content is drawn, so the frame comes last. EndGroup must
  // come before GetItemRectMax, which then measures the whole group.
  ~Card() {
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 bottom = ImGui::GetItemRectMax();
    // Content that is too wide stretches the frame. From x 200 with width 600 the right edge is
    // 800, but content reaching 790 moves it to 812.
    const ImVec2 corner(std::max(top_.x + width_, bottom.x + CARD_MARGIN), bottom.y + CARD_MARGIN);
    ImGui::GetWindowDrawList()->AddRect(top_, corner, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    // Moves on below the frame. The empty item makes ImGui count the new position in the content
    // size, and so in the scrolling.
    ImGui::SetCursorScreenPos(ImVec2(top_.x, corner.y));
    ImGui::Dummy(ImVec2(0, 0));
  }
  // A copy would end the group and pop the wrap position a second time.
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

 private:
  ImVec2 top_;
  float width_;
};

// An hour and a minute field for a minute of the day.
void time_fields(Row& row, const char* id, std::uint16_t& minute_of_day) {
  // Splits the value for the two fields and joins it again at the end: 1350 shows as 22 and 30,
  // and 22 * 60 + 30 gives 1350.
  int hour = minute_of_day / 60;
  int minute = minute_of_day % 60;
  // Both fields have fixed labels, so the id keeps a start time apart from an end time.
  ImGui::PushID(id);
  const float width = ImGui::CalcTextSize("000").x + ImGui::GetStyle().FramePadding.x * 2;
  row.next(width);
  ImGui::SetNextItemWidth(width);
  // AlwaysClamp also holds typed numbers to the range, not just dragged ones.
  ImGui::DragInt("##hour", &hour, 0.25F, 0, 23, "%d", ImGuiSliderFlags_AlwaysClamp);
  row.text(":");
  row.next(width);
  ImGui::SetNextItemWidth(width);
  ImGui::DragInt("##minute", &minute, 0.25F, 0, 59, "%d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::PopID();
  // Whatever came in, the stored value ends up between 0 and 1439.
  minute_of_day = static_cast<std::uint16_t>(std::clamp(hour, 0, 23) * 60 + std::clamp(minute, 0, 59));
}

void tab_bar(App& app, const platform::gui::Faces& faces) {
  static constexpr std::array<const char*, 5> TABS = {"Play", "Machines", "Settings", "Privacy", "About"};
  space(25);
  label_in(faces.heading, "O S T R E L", &SAND);
  label("K E S T R Y");
  space(28);
  // The index is stored as app.tab, which draw_window compares with PlayTab and the others, so the
  // order of the names has to match those values.
  for (unsigned i = 0; i < TABS.size(); ++i) {
    space(8);
    if (ImGui::Selectable(TABS[i], app.tab == i)) app.tab = i;
  }
  space(45);
  label_in(faces.small, "Quenlow · Native preview");
}

void play_tab(App& app, const platform::gui::Faces& faces, Clock::time_point now) {
  label_in(faces.heading, "Welcome to Ostrel Kestry");
  label("One kestry. One shared world.");
  space(26);
  {
    // The card needs a name: a temporary would be destroyed at once and frame nothing. The end of
    // this block draws the frame, so what follows lies outside it.
    const Card card;
    label_in(faces.heading, "Shared world");
    space(8);
    // Every state but Online gets the sand colour, Checking and Offline alike.
    label_in(faces.large, world_word(app.world), app.world == World::Online ? &GREEN : &SAND);
    label(app.status_message);
    space(18);
    const char* join = app.game ? "Game running" : "Join";
    // At least 160 wide, but it grows with the text so that a larger font still fits.
    const float join_width =
        std::max(160.0F, ImGui::CalcTextSize(join).x + ImGui::GetStyle().FramePadding.x * 2);
    if (button(join, app.can_join(now), ImVec2(join_width, 44))) app.start_game();
    // Offered only when there is a server to ask, and greyed out while a check is held in
    // app.status_check.
    if (app.use_local_server || app.server) {
      if (button("Refresh status", !app.status_check)) app.check();
    }
  }
  space(20);
  label("WASD to walk · Click for free look · Esc to release · Arrow keys to look · E for the door");
  label_in(faces.small,
           "Explore the lobby, gaming salon and arrival route with shared characters, terrain and water. "
           "Character animation is still in development.");
}

void machines_tab(App& app, const platform::gui::Faces& faces) {
  label_in(faces.heading, "Machines");
  label("Resting · Printers Off");
  if (app.preferences_unreadable) {
    space(8);
    const std::string unreadable = app.unreadable_preferences_text();
    label_in(faces.body, unreadable, &SAND);
  }
  space(12);
  // Set to false anew each frame and drawn disabled, so the box can't be ticked.
  bool printers_on = false;
  ImGui::BeginDisabled(true);
  ImGui::Checkbox("Printers On", &printers_on);
  ImGui::EndDisabled();
  label(
      "Machine placement and verified computing arrive in a later build. This preview runs no jobs and "
      "awards no "
      "currency.");
  space(16);
  // Edits go straight into app.settings; on this tab, only the save button below calls
  // save_preferences.
  schedule("Printer schedule", app.settings.printer_schedule);
  space(16);
  schedule("Currency generator schedule", app.settings.currency_generator_schedule);
  label_in(faces.small, "UTC schedules. An end before the start wraps midnight; equal times mean no work.");
  space(16);
  {
    using ostrel_protocol::Intensity;
    Row row;
    row.text("Intensity");
    for (const auto& [text, value] :
         {std::pair{"Low", Intensity::Low}, std::pair{"Medium", Intensity::Medium},
          std::pair{"High", Intensity::High}}) {
      if (row.selectable(text, app.settings.intensity == value)) app.settings.intensity = value;
    }
  }
  if (ImGui::Button("Save preferences")) app.save_preferences();
  label(app.preferences_message);
}

void settings_tab(App& app, const platform::gui::Faces& faces) {
  label_in(faces.heading, "Settings");
  label(app.server ? "Public server address is included in this package."
                   : "The public server address has not been published.");
  space(20);
  // The old values are taken before the widgets run, so a single comparison afterwards catches a
  // change to either.
  const bool was_local = app.use_local_server;
  const std::uint16_t was_port = app.local_port;

  ImGui::BeginDisabled(!app.can_change_test_connection());
  ImGui::Checkbox("Use this computer’s private test connection", &app.use_local_server);
  ImGui::EndDisabled();

  // DragInt works on an int, while the stored port has 16 bits.
  int port = app.local_port;
  // Uses the checkbox's new value, so ticking it unlocks the port in the same frame.
  ImGui::BeginDisabled(!(app.use_local_server && app.can_change_test_connection()));
  // Dragged only: typing digits one by one would check every port on the way.
  ImGui::DragInt("##local-port", &port, 0.25F, 1, 65535, "Local port %d",
                 ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
  ImGui::EndDisabled();
  // Keeps the cast in range. A stored 0 becomes 1 here, which counts as a change below.
  app.local_port = static_cast<std::uint16_t>(std::clamp(port, 1, 65535));

  if (app.use_local_server != was_local || app.local_port != was_port) app.test_connection_changed();

  label("All players must use connections to the same host. Joining never starts a separate server.");
  space(20);
  // The question stays open across frames because the flag lives in app; it already appears in the
  // frame of the click.
  if (ImGui::Button("Clear local preferences…")) app.confirm_reset = true;
  if (app.confirm_reset) {
    label("Reset schedules and intensity on this device? This does not erase game assets or server data.");
    Row row;
    const char* reset = "Reset preferences";
    // The same sum that ImGui uses for a button's width, needed before drawing so the row can
    // decide on a new line.
    row.next(ImGui::CalcTextSize(reset).x + ImGui::GetStyle().FramePadding.x * 2);
    if (ImGui::Button(reset)) app.reset_preferences();
    row.next(ImGui::CalcTextSize("Cancel").x + ImGui::GetStyle().FramePadding.x * 2);
    if (ImGui::Button("Cancel")) app.confirm_reset = false;
  }
  label(app.preferences_message);
}

// Fixed text that depends on no state, so it takes no App.
void privacy_tab(const platform::gui::Faces& faces) {
  label_in(faces.heading, "Privacy");
  label("Operator: Quenlow");
  label("Privacy contact: privacy@quenlow.example");
  space(16);
  label(
      "This launcher saves machine preferences on your device. The launcher checks the configured server "
      "version; "
      "joining sends movement and door input to that server, which shares player positions with connected "
      "players. The client can write a local performance report. When you request an update check or "
      "download, "
      "the configured update host receives your network connection and package request. Verified packages "
      "are "
      "saved on your device. No analytics service or compute worker is enabled in this preview.");
  space(16);
  label_in(faces.body, "Planned machine feature", &STRONG);
  label(
      "In-game machines (such as printers and factory stations) run verified computing tasks on your device "
      "while "
      "they are placed and the game is open. They use your device's processor and memory. Earning in-game "
      "currency "
      "requires running them. You can stop at any time by picking them up or in launcher settings.");
  space(12);
  label_in(
      faces.small,
      "Shared-world preview: connection data passes through Quenlow Cloud hosting. The server keeps a world "
      "identifier; player positions and connection limits are held in memory and player state is removed "
      "after disconnect. Operational security logs may contain network addresses. There are no saved "
      "accounts or progression in this preview. See the packaged PRIVACY.txt for details.");
}

void about_tab(App& app, const platform::gui::Faces& faces) {
  label_in(faces.heading, "Ostrel Kestry");
  label("Native preview 0.1.0 · Build 2 · Quenlow");
  space(16);
  label("Native C++ · Dear ImGui on SDL2 · Kelvra engine");
  label(
      "Ostrel Kestry's source code is licensed under the terms in the packaged LICENSE.txt. Third-party code "
      "and "
      "assets retain their own rights and notices.");
  label("No external game store, desktop web runtime or web engine is needed.");
  space(16);
  label(
      "Early shared-world preview: walking, avatars, and the entrance door. The full game, saved "
      "progression, "
      "Dravs economy, and background computing are not available yet. Relaunch the game after a disconnect. "
      "Full "
      "animation checks and a matched performance comparison remain pending.");
  space(20);
  label_in(faces.heading, "Game updates");
  label("Installed release build " + std::to_string(updater::INSTALLED_BUILD));
  label(app.update_message);
  if (button("Check for updates", app.update_config && !app.updates)) app.check_updates();
  // The steps follow one another: a check yields app.release, which brings up the download button,
  // and a saved package hides that button and shows the path instead.
  if (app.release && !app.saved_package) {
    // Disabled while the game runs; the small line below gives the reason.
    if (button("Download verified package", !app.updates && !app.game)) app.download_update();
    if (app.game) label_in(faces.small, "Close the game before downloading an update.");
  }
  if (app.saved_package) {
    label("Saved package:");
    label(app.saved_package->string());
    label(
        "Close the game and launcher, then extract the package into a new folder. Keep your previous "
        "installation "
        "until you have tested the new one.");
  }
  label_in(faces.small,
           "Updates require a valid publisher signature and matching file checksum. Installation is manual "
           "in this "
           "preview; the launcher never replaces or runs downloaded files.");
}

}  // namespace

// Edits the schedule in place and leaves saving to the caller.
void schedule(const char* text, ostrel_protocol::Schedule& value) {
  static constexpr std::array<const char*, 7> DAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // The caption doubles as the id, so schedules drawn in the same window need different captions
  // or their "Mon" and hour fields would clash.
  ImGui::PushID(text);
  ImGui::PushStyleColor(ImGuiCol_Text, STRONG);
  label(text);
  ImGui::PopStyleColor();
  {
    Row row;
    for (unsigned bit = 0; bit < DAYS.size(); ++bit) {
      // Bit 0 is Monday and bit 6 Sunday. The XOR flips just one day: with days at 5 (Mon and
      // Wed), a click on Wed has mask 4 and leaves 1.
      const auto mask = static_cast<std::uint8_t>(1U << bit);
      if (row.selectable(DAYS[bit], (value.days & mask) != 0)) value.days ^= mask;
    }
  }
  {
    Row row;
    row.text("From");
    time_fields(row, "start", value.start_minute);
    row.text("Until");
    time_fields(row, "end", value.end_minute);
    row.text("UTC · 24-hour clock");
  }
  ImGui::PopID();
  // Runs each frame, whether or not anything was edited.
  value = value.clamped();
}

// Call once per frame, between ImGui's NewFrame and Render.
void draw_window(App& app, const platform::gui::Faces& faces, Clock::time_point now) {
  // Position and size are set anew each frame from the display, so the panels follow a resize;
  // moving them or restoring saved places would only get in the way.
  constexpr ImGuiWindowFlags PANEL = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;
  const ImVec2 display = ImGui::GetIO().DisplaySize;

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(SIDE_PANEL_WIDTH, display.y));
  ImGui::Begin("side", nullptr, PANEL);
  // A wrap position of 0 means the window's right edge.
  ImGui::PushTextWrapPos(0.0F);
  tab_bar(app, faces);
  ImGui::PopTextWrapPos();
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(SIDE_PANEL_WIDTH, 0));
  // ImGui reads a size of 0 as "fit to the content", so the width is kept at 1 or more.
  ImGui::SetNextWindowSize(ImVec2(std::max(display.x - SIDE_PANEL_WIDTH, 1.0F), display.y));
  ImGui::Begin("central", nullptr, PANEL);
  space(22);
  // PANEL has no scrollbar, so this child does the scrolling, and the gap above it stays put. A
  // size of 0 fills the rest of the window.
  ImGui::BeginChild("tab", ImVec2(0, 0), false);
  ImGui::PushTextWrapPos(0.0F);
  // The side panel has already run, so a click on a tab shows in this same frame.
  switch (app.tab) {
    case PlayTab:
      play_tab(app, faces, now);
      break;
    case MachinesTab:
      machines_tab(app, faces);
      break;
    case SettingsTab:
      settings_tab(app, faces);
      break;
    case PrivacyTab:
      privacy_tab(faces);
      break;
    // Any other value lands here too, so the panel is never blank.
    default:
      about_tab(app, faces);
      break;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace ostrel_app
