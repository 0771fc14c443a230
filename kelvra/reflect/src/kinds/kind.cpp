/*
 * Turns a reflection kind into one of two fixed texts, a type-like name for debug output and
 * lower-case words for display, using the enumerator's value as array index.
 */
#include <kelvra_reflect/kinds/kind.hpp>

namespace kelvra_reflect {

namespace {

// Both arrays must follow the enumerators' order: value 3 selects "List" here and "list" below.
constexpr std::string_view DEBUG_NAMES[] = {"Struct", "TupleStruct", "Tuple", "List",  "Array",
                                            "Map",    "Set",         "Enum",  "Opaque"};
constexpr std::string_view DISPLAY_WORDS[] = {"struct", "tuple struct", "tuple", "list",  "array",
                                              "map",    "set",          "enum",  "opaque"};

}  // namespace

std::string_view kind_debug_name(ReflectKind kind) { return DEBUG_NAMES[static_cast<std::size_t>(kind)]; }
std::string_view kind_display_word(ReflectKind kind) { return DISPLAY_WORDS[static_cast<std::size_t>(kind)]; }

FmtResult debug_kind(Formatter& f, ReflectKind kind) { return f.write_str(kind_debug_name(kind)); }
FmtResult display_kind(Formatter& f, ReflectKind kind) { return f.pad(kind_display_word(kind)); }

}  // namespace kelvra_reflect
