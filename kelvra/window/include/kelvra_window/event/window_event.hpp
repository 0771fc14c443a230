#pragma once

// `WindowEvent`: one message that carries any window or input message, so that a reader sees them
// in the order they arrived. The alternative's index is the variant index:
//
//    0 AppLifecycle                      9 WindowCreated              18 MouseMotion
//    1 CursorEntered                    10 WindowDestroyed            19 MouseWheel
//    2 CursorLeft                       11 WindowFocused              20 PinchGesture
//    3 CursorMoved                      12 WindowMoved                21 RotationGesture
//    4 FileDragAndDrop                  13 WindowOccluded             22 DoubleTapGesture
//    5 Ime                              14 WindowResized              23 PanGesture
//    6 RequestRedraw                    15 WindowScaleFactorChanged   24 TouchInput
//    7 WindowBackendScaleFactorChanged  16 WindowThemeChanged         25 KeyboardInput
//    8 WindowCloseRequested             17 MouseButtonInput           26 KeyboardFocusLost
//
// Each of these messages converts into the union (`WindowEvent event = CursorLeft{window};`);
// `WindowClosing` and `WindowClosed` have no variant. Two values are equal when they hold the same
// variant with equal payloads; the debug text is the variant name with the payload's own debug text
// in parentheses. Reflection: kelvra_window/reflect/event.hpp.

#include "kelvra_window/event/messages.hpp"

#include <kelvra_input/gestures.hpp>
#include <kelvra_input/keyboard/keyboard_input.hpp>
#include <kelvra_input/mouse.hpp>
#include <kelvra_input/touch.hpp>

#include <variant>

namespace kelvra_window::event {

using WindowEventVariant =
    std::variant<AppLifecycle, CursorEntered, CursorLeft, CursorMoved, FileDragAndDrop, Ime, RequestRedraw,
                 WindowBackendScaleFactorChanged, WindowCloseRequested, WindowCreated, WindowDestroyed,
                 WindowFocused, WindowMoved, WindowOccluded, WindowResized, WindowScaleFactorChanged,
                 WindowThemeChanged, kelvra_input::mouse::MouseButtonInput, kelvra_input::mouse::MouseMotion,
                 kelvra_input::mouse::MouseWheel, kelvra_input::gestures::PinchGesture,
                 kelvra_input::gestures::RotationGesture, kelvra_input::gestures::DoubleTapGesture,
                 kelvra_input::gestures::PanGesture, kelvra_input::touch::TouchInput,
                 kelvra_input::keyboard::KeyboardInput, kelvra_input::keyboard::KeyboardFocusLost>;

struct WindowEvent : WindowEventVariant {
  using WindowEventVariant::WindowEventVariant;

  friend bool operator==(const WindowEvent& a, const WindowEvent& b);
  EventDebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_window::event
