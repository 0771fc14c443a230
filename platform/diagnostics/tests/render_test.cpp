/*
 * Checks the text that render and emit produce for small sources, mostly by comparing whole
 * reports character for character. Label positions in the tests are byte offsets into the source,
 * while the expected reports show 1-based lines and columns, so changing a source text means
 * recounting both. Most tests go through render with the default Config, which fixes tab stops at
 * 4 and the longest uncut label at 5 lines. The last tests cover unprintable input, a Writer that
 * refuses text, and the size of a report about a very long line.
 */
#include "platform/diagnostics/render.hpp"

#include <gtest/gtest.h>

#include "platform/base/utf8.hpp"

#include <string>
#include <vector>

namespace render_test {

using platform::diagnostics::Config;
using platform::diagnostics::Diagnostic;
using platform::diagnostics::EmitError;
using platform::diagnostics::Label;
using platform::diagnostics::render;
using platform::diagnostics::Severity;
using platform::diagnostics::SourceFile;
using platform::diagnostics::Writer;

// Fixes the file name, severity and message, so these reports start with "error: bad" and "  in
// s.wgsl" and a test varies only source, labels and notes.
std::string report(std::string text, std::vector<Label> labels, std::vector<std::string> notes = {}) {
  return render(SourceFile{"s.wgsl", std::move(text)},
                Diagnostic{Severity::Error, "bad", std::move(labels), std::move(notes)});
}

TEST(DiagnosticsRender, ShowsHeadlineLocationQuotedLineMarksAndNotes) {
  const std::string text = "fn main() {\n  let x = foo;\n}\n";
  const Diagnostic diagnostic{Severity::Error,
                              "unknown identifier 'foo'",
                              {Label{22, 25, "not declared"}},
                              {"check the spelling", "or import it"}};
  EXPECT_EQ(render(SourceFile{"shader.wgsl", text}, diagnostic),
            "error: unknown identifier 'foo'\n"
            "  in shader.wgsl at 2:11\n"
            " 2 |   let x = foo;\n"
            "   |           ^^^ not declared\n"
            "  note: check the spelling\n"
            "  note: or import it\n");
}

// With no label there is no position to give and no line to quote, so the source "x" must not
// appear.
TEST(DiagnosticsRender, WithoutLabelsNamesOnlyTheFile) {
  EXPECT_EQ(render(SourceFile{"a.wgsl", "x"}, Diagnostic{Severity::Warning, "odd", {}, {"n"}}),
            "warning: odd\n"
            "  in a.wgsl\n"
            "  note: n\n");
}

// Each case: source, one label, the location line, and the quoted line with its marks.
TEST(DiagnosticsRender, PlacesMarksUnderTheCharactersOfTheRange) {
  struct Case {
    const char* what;
    std::string text;
    Label label;
    std::string location;
    // Ends with the line feed after the marks, so one '^' too many fails the match.
    std::string excerpt;
  };
  // Offsets count bytes, columns count characters and marks count cells. In the tab case the first
  // tab fills cells 0 to 3, "let" takes 4 to 6 and the second tab only cell 7, so x at byte 5 is
  // column 6 but is marked at cell 8.
  const std::vector<Case> cases = {
      {"multi-byte characters count as one column each", "let \xC3\xA9 = \xC3\xBC;", Label{9, 11, "u"},
       "at 1:9", " 1 | let \xC3\xA9 = \xC3\xBC;\n   |         ^ u\n"},
      {"a range starting inside a character takes it whole",
       "a\xE2\x82\xAC"
       "b",
       Label{2, 3, ""}, "at 1:2",
       " 1 | a\xE2\x82\xAC"
       "b\n   |  ^\n"},
      {"tabs expand to the next stop and count as one column", "\tlet\tx", Label{5, 6, ""}, "at 1:6",
       " 1 |     let x\n   |         ^\n"},
      {"an empty range marks one position", "abc", Label{1, 1, "here"}, "at 1:2", " 1 | abc\n   |  ^ here\n"},
      {"an empty range at the end marks past the last character", "abc", Label{3, 3, ""}, "at 1:4",
       " 1 | abc\n   |    ^\n"},
      {"a range past the end is cut at it", "ab\ncd", Label{4, 900, "x"}, "at 2:2", " 2 | cd\n   |  ^ x\n"},
      {"a range starting past the end marks the end", "ab\ncd\n", Label{50, 60, ""}, "at 3:1",
       " 3 |\n   | ^\n"},
      {"a reversed range marks its start", "abcdef", Label{4, 1, ""}, "at 1:5", " 1 | abcdef\n   |     ^\n"},
      {"CR LF line ends are not quoted", "a\r\nbcd\r\ne", Label{4, 6, ""}, "at 2:2", " 2 | bcd\n   |  ^^\n"},
      {"a range over the line end marks to its end", "ab\r\ncd", Label{1, 4, ""}, "at 1:2",
       " 1 | ab\n   |  ^\n"},
      {"an empty source has one empty line", "", Label{0, 0, ""}, "at 1:1", " 1 |\n   | ^\n"},
  };
  for (const Case& c : cases) {
    const std::string out = report(c.text, {c.label});
    EXPECT_NE(out.find("  in s.wgsl " + c.location + "\n"), std::string::npos) << c.what << "\n" << out;
    // The leading line feed ties the excerpt to the start of a report line.
    EXPECT_NE(out.find("\n" + c.excerpt), std::string::npos) << c.what << "\n" << out;
  }
}

TEST(DiagnosticsRender, LabelsOnSeveralLinesShowEachLineOnceInOrder) {
  const std::string text = "line one\nline two\nline three\nline four\n";
  // Given out of order; the location names the first label given.
  const std::string out = report(text, {Label{29, 34, "fourth"}, Label{0, 4, "first"}, Label{5, 8, "again"}});
  EXPECT_EQ(out,
            "error: bad\n"
            "  in s.wgsl at 4:1\n"
            " 1 | line one\n"
            "   | ^^^^ first\n"
            "   |      ^^^ again\n"
            "  ...\n"
            " 4 | line four\n"
            "   | ^^^^^ fourth\n");
}

TEST(DiagnosticsRender, RangeOverSeveralLinesMarksEachAndLongOnesAreCut) {
  EXPECT_EQ(report("ab\ncd\nef\n", {Label{1, 7, "span"}}),
            "error: bad\n"
            "  in s.wgsl at 1:2\n"
            " 1 | ab\n"
            "   |  ^\n"
            " 2 | cd\n"
            "   | ^^\n"
            " 3 | ef\n"
            "   | ^ span\n");

  std::string text;
  for (int i = 0; i < 12; ++i) text += "x\n";
  EXPECT_EQ(report(text, {Label{0, 23, ""}}),
            "error: bad\n"
            "  in s.wgsl at 1:1\n"
            "  1 | x\n"
            "    | ^\n"
            "  2 | x\n"
            "    | ^\n"
            "   ...\n"
            " 11 | x\n"
            "    | ^\n"
            " 12 | x\n"
            "    | ^\n");
}

// Continuation lines align with the text after their own head: 7 blanks after "error: ", 7 after
// the bar, mark and blank, and 8 after "  note: ". The CR in the label text is dropped.
TEST(DiagnosticsRender, MultiLineTextsStayIndentedUnderTheirStart) {
  const std::string out = render(
      SourceFile{"s", "abc"}, Diagnostic{Severity::Error, "one\ntwo", {Label{0, 1, "l1\r\nl2"}}, {"n1\nn2"}});
  EXPECT_EQ(out,
            "error: one\n"
            "       two\n"
            "  in s at 1:1\n"
            " 1 | abc\n"
            "   | ^ l1\n"
            "       l2\n"
            "  note: n1\n"
            "        n2\n");
}

TEST(DiagnosticsRender, HostileBytesNeverReachTheReport) {
  // Colour codes, other control characters and broken UTF-8 in every text the report quotes.
  const std::string esc = "\x1B[31m";
  // FF never occurs in UTF-8, C3 lacks its continuation byte before "(", and C2 9B is a whole but
  // C1 control character. Literals are split before "c" because a hex escape would otherwise take
  // it as a further digit. The label's end at 40 lies past the text and is cut to it.
  const std::string out = render(SourceFile{"f" + esc, "a" + esc +
                                                           "b\x07\xFF\xC3(\xC2\x9B"
                                                           "c\n"},
                                 Diagnostic{Severity::Error,
                                            "m" + esc,
                                            {Label{0, 40, "t" + esc}},
                                            {"n\x1B"
                                             "c"}});
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  EXPECT_TRUE(platform::base::is_utf8(out)) << out;
  // Each replaced byte or character keeps one cell, so the marks still cover the line.
  EXPECT_NE(out.find(" 1 | a\xEF\xBF\xBD[31mb\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD"
                     "c\n"
                     "   | ^^^^^^^^^^^^"),
            std::string::npos)
      << out;
}

TEST(DiagnosticsRender, AFailingWriterIsReported) {
  struct Refusing final : Writer {
    int calls = 0;
    // Takes the first line and refuses from the second on, so the failure comes in the middle of a
    // report.
    bool write(std::string_view) override { return ++calls < 2; }
  } out;
  const auto result = platform::diagnostics::emit(out, Config{}, SourceFile{"s", "abc"},
                                                  Diagnostic{Severity::Error, "m", {Label{0, 1, ""}}, {}});
  // Stops the test here on success, since error() may be read only when there is no value.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), EmitError::WriteFailed);
  EXPECT_EQ(out.calls, 2);  // nothing more is written after the first refusal
}

TEST(DiagnosticsRender, ManyLabelsOnAHugeLineStayLinear) {
  // One line of 256 KiB with labels across it: every label gets its own marks, the line is quoted once.
  const std::string text(std::size_t{1} << 18, 'a');
  std::vector<Label> labels;
  for (std::size_t i = 0; i < 4; ++i) labels.push_back(Label{i * 1000, i * 1000 + 3, ""});
  const std::string out = report(text, labels);
  // The quoted line alone is 2^18 bytes and the four mark rows end near cell 3000, so the report
  // stays well below 2^19. Quoting the line a second time would pass that bound.
  EXPECT_LT(out.size(), std::size_t{2} << 18);
}

}  // namespace render_test
