#pragma once

// Reflection of the cursor types: `CursorIcon` under "kelvra_window::cursor::CursorIcon" and
// `SystemCursorIcon` under "kelvra_window::cursor::system_cursor::SystemCursorIcon" (short path
// and ident: the name).
//
// - `SystemCursorIcon`: an enum of 34 unit variants in declaration order. Its own hash (the type,
//   then the variant index), equality (a concrete value of the same type only) and debug text (the
//   variant name). Registration: the pointer views, conversion, the default (Default).
// - `CursorIcon`: an enum of the one tuple variant System(SystemCursorIcon). The generic enum hash;
//   its own equality (a dynamic value never equals it); debug text "System(Wait)". Applying the
//   name "System" applies field 0 to the shape in place; any other name is UnknownVariant.
//   Registration: the pointer views, conversion, the component record, the default
//   (System(Default)); dependency SystemCursorIcon.
// - `from_reflect` goes by variant name (and field 0 for System), giving none for a value that is
//   no enum, a System without a convertible field 0 or a name the type lacks.
//   Both have start-up registration nodes.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_window/cursor.hpp"

namespace kelvra_window::cursor::cursor_reflect {

inline constexpr kelvra_reflect::NamedPath CURSOR_ICON_PATH =
    KELVRA_NAMED_PATH("kelvra_window::cursor", "CursorIcon");
inline constexpr kelvra_reflect::NamedPath SYSTEM_CURSOR_ICON_PATH =
    KELVRA_NAMED_PATH("kelvra_window::cursor::system_cursor", "SystemCursorIcon");

extern const kelvra_reflect::ReflectTable CURSOR_ICON_TABLE;
extern const kelvra_reflect::ReflectTable SYSTEM_CURSOR_ICON_TABLE;

}  // namespace kelvra_window::cursor::cursor_reflect

template <>
struct kelvra_reflect::TypePath<kelvra_window::cursor::CursorIcon>
    : NamedTypePath<kelvra_window::cursor::cursor_reflect::CURSOR_ICON_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_window::cursor::SystemCursorIcon>
    : NamedTypePath<kelvra_window::cursor::cursor_reflect::SYSTEM_CURSOR_ICON_PATH> {};

KELVRA_REFLECT_LINK(kelvra_window::cursor::CursorIcon,
                    kelvra_window::cursor::cursor_reflect::CURSOR_ICON_TABLE)
KELVRA_REFLECT_LINK(kelvra_window::cursor::SystemCursorIcon,
                    kelvra_window::cursor::cursor_reflect::SYSTEM_CURSOR_ICON_TABLE)
