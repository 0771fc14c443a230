#include "compose/preprocess/patterns.hpp"

#include "compose/regex_classes.hpp"

#include <string>

#include "platform/base/panic.hpp"
#include <platform/base/never_destroyed.hpp>

namespace shadeloom::compose::preprocess::detail {
namespace {

// The directive syntax reads \s, \w and \d as the Unicode classes (see regex_classes.hpp). The
// *_SET forms are for use inside a bracketed class.
#define SL_WS_SET SHADELOOM_SPACE_CHARS
#define SL_WORD_SET SHADELOOM_WORD_CHARS
#define SL_DIGIT_SET "\\p{Nd}"
#define SL_WS "[" SL_WS_SET "]"
// [\w|\d|_]: a word character, a digit, an underscore or a literal bar.
#define SL_NAME "[" SL_WORD_SET "|" SL_DIGIT_SET "|_]"
// [-\w|\d]: a minus, a word character, a bar or a digit.
#define SL_VALUE "[-" SL_WORD_SET "|" SL_DIGIT_SET "]"

constexpr const char* VERSION = "^" SL_WS "*#version" SL_WS "+([0-9]+)";
constexpr const char* IFDEF =
    "^" SL_WS "*#" SL_WS "*(else" SL_WS "+)?" SL_WS "*ifdef" SL_WS "+(" SL_NAME "+)";
constexpr const char* IFNDEF =
    "^" SL_WS "*#" SL_WS "*(else" SL_WS "+)?" SL_WS "*ifndef" SL_WS "+(" SL_NAME "+)";
constexpr const char* IF_COMPARE = "^" SL_WS "*#" SL_WS "*(else" SL_WS "+)?" SL_WS "*if" SL_WS "+(" SL_NAME
                                   "+)" SL_WS "*([=!<>]*)" SL_WS "*(" SL_VALUE "+)";
constexpr const char* ELSE = "^" SL_WS "*#" SL_WS "*else";
constexpr const char* ENDIF = "^" SL_WS "*#" SL_WS "*endif";
constexpr const char* DEF_USE = "#" SL_WS "*(" SL_NAME "+)";
constexpr const char* DEF_USE_BRACED = "#" SL_WS "*\\{(" SL_NAME "+)\\}";
constexpr const char* IMPORT = "^" SL_WS "*#" SL_WS "*import" SL_WS;
constexpr const char* IMPORT_PATH = "^" SL_WS "*#" SL_WS "*define_import_path" SL_WS "+([^" SL_WS_SET "]+)";
// The value may carry a leading '+' (#define N +3 is the unsigned 3).
constexpr const char* DEFINE =
    "^" SL_WS "*#" SL_WS "*define" SL_WS "+(" SL_NAME "+)" SL_WS "*(\\+?" SL_VALUE "+)?";
constexpr const char* ENABLE = "^" SL_WS "*enable" SL_WS "+([^;]+)" SL_WS "*;";
constexpr const char* REQUIRES = "^" SL_WS "*requires" SL_WS "+([^;]+)" SL_WS "*;";
constexpr const char* DIAGNOSTIC =
    "^" SL_WS "*diagnostic" SL_WS "*\\(" SL_WS "*([^,]+)" SL_WS "*," SL_WS "*([^)]+)" SL_WS "*\\)" SL_WS "*;";

#undef SL_WS_SET
#undef SL_WORD_SET
#undef SL_DIGIT_SET
#undef SL_WS
#undef SL_NAME
#undef SL_VALUE

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  // Leftmost-first, as a backtracking engine would choose.
  options.set_longest_match(false);
  return options;
}

}  // namespace

Patterns::Patterns()
    : version(VERSION, pattern_options()),
      ifdef(IFDEF, pattern_options()),
      ifndef(IFNDEF, pattern_options()),
      if_compare(IF_COMPARE, pattern_options()),
      else_(ELSE, pattern_options()),
      endif(ENDIF, pattern_options()),
      def_use(DEF_USE, pattern_options()),
      def_use_braced(DEF_USE_BRACED, pattern_options()),
      import(IMPORT, pattern_options()),
      import_path(IMPORT_PATH, pattern_options()),
      define(DEFINE, pattern_options()),
      enable(ENABLE, pattern_options()),
      requires_(REQUIRES, pattern_options()),
      diagnostic(DIAGNOSTIC, pattern_options()) {
  for (const RE2* re : {&version, &ifdef, &ifndef, &if_compare, &else_, &endif, &def_use, &def_use_braced,
                        &import, &import_path, &define, &enable, &requires_, &diagnostic}) {
    if (!re->ok()) {
      platform::base::panic("preprocessor pattern failed to compile: " + re->pattern() + ": " + re->error());
    }
  }
}

const Patterns& compiled_patterns() {
  static const platform::base::NeverDestroyed<Patterns> patterns;
  return patterns.get();
}

}  // namespace shadeloom::compose::preprocess::detail
