// The start-up registration nodes of the window messages and of `WindowEvent`, in this order:
// WindowResized, WindowCreated, WindowCloseRequested, WindowClosed, WindowClosing, WindowDestroyed,
// CursorMoved, CursorEntered, CursorLeft, Ime, WindowFocused, RequestRedraw, WindowOccluded,
// WindowScaleFactorChanged, WindowBackendScaleFactorChanged, FileDragAndDrop, WindowMoved,
// WindowThemeChanged, AppLifecycle, WindowEvent.

#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowResized);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowCreated);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowCloseRequested);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowClosed);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowClosing);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowDestroyed);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::CursorMoved);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::CursorEntered);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::CursorLeft);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::Ime);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowFocused);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::RequestRedraw);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowOccluded);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowScaleFactorChanged);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowBackendScaleFactorChanged);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::FileDragAndDrop);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowMoved);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowThemeChanged);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::AppLifecycle);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_window::event::WindowEvent);
