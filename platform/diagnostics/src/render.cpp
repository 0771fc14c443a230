#include "platform/diagnostics/render.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <platform/base/concat.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/base/utf8.hpp"

namespace platform::diagnostics {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Whether the whole code point at `bytes` is a C0 or C1 control character or DEL: quoting one could
// start a terminal control sequence.
bool is_control(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return first < 0x20 || first == 0x7F;
  // U+0080 to U+009F are encoded as C2 80 to C2 9F.
  return bytes.size() == 2 && first == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Sequence sequence = base::read_utf8_sequence(text, i);
    const std::string_view bytes = text.substr(i, sequence.taken);
    i += sequence.taken;
    if (!sequence.whole) {
      out += REPLACEMENT;
    } else if (bytes == "\n" || bytes == "\t") {
      out += bytes;
    } else if (bytes == "\r" && i < text.size() && text[i] == '\n') {
      continue;
    } else if (is_control(bytes)) {
      out += REPLACEMENT;
    } else {
      out += bytes;
    }
  }
  return out;
}

namespace {

// One source line as quoted, and where its bytes fall in the quoted text's cells.
class LineLayout {
 public:
  LineLayout(std::string_view line, std::size_t tab_width) : line_(line), tab_width_(tab_width) {
    shown_.reserve(line.size());
    width_ = walk(line.size(), [&](std::string_view code, bool whole, std::size_t cells) {
               if (code == "\t") {
                 shown_.append(cells, ' ');
               } else if (!whole || is_control(code)) {
                 shown_ += REPLACEMENT;
               } else {
                 shown_ += code;
               }
             }).cell;
  }

  [[nodiscard]] const std::string& shown() const noexcept { return shown_; }
  [[nodiscard]] std::size_t width() const noexcept { return width_; }

  // The cell a range starting at byte `at` starts in: a byte inside a character counts as its start.
  [[nodiscard]] std::size_t start_cell(std::size_t at) const { return place(at).cell; }
  // The cell a range ending before byte `at` ends before: a byte inside a character takes it whole.
  [[nodiscard]] std::size_t end_cell(std::size_t at) const {
    const Place found = place(at);
    return found.first ? found.cell : found.next_cell;
  }
  // The 0-based index of the character byte `at` belongs to.
  [[nodiscard]] std::size_t character(std::size_t at) const { return place(at).character; }

 private:
  struct Place {
    std::size_t cell;       // first cell of the character
    std::size_t next_cell;  // the cell after it
    std::size_t character;  // index of the character in the line
    bool first;             // whether the byte starts its character
  };

  // Calls `visit(bytes, whole, cells)` for each character that starts before byte `until`, and
  // answers the place of byte `until` (the end of the line past it).
  template <class Visit>
  Place walk(std::size_t until, Visit&& visit) const {
    std::size_t cell = 0;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line_.size();) {
      const base::Utf8Sequence sequence = base::read_utf8_sequence(line_, i);
      const std::string_view code = line_.substr(i, sequence.taken);
      const std::size_t cells = code == "\t" ? tab_width_ - cell % tab_width_ : 1;
      if (until < i + sequence.taken) return Place{cell, cell + cells, characters, until == i};
      visit(code, sequence.whole, cells);
      cell += cells;
      ++characters;
      i += sequence.taken;
    }
    return Place{cell, cell, characters, true};
  }

  [[nodiscard]] Place place(std::size_t at) const {
    return walk(at, [](std::string_view, bool, std::size_t) {});
  }

  std::string_view line_;
  std::size_t tab_width_;
  std::string shown_;
  std::size_t width_ = 0;
};

class LineTable {
 public:
  explicit LineTable(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
      starts_.push_back(i + 1);
  }

  [[nodiscard]] std::size_t line_of(std::size_t position) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) -
                                    starts_.begin()) -
           1;
  }
  [[nodiscard]] std::size_t start(std::size_t line) const { return starts_[line]; }
  // The line's text without its line end (LF or CR LF).
  [[nodiscard]] std::string_view text(std::size_t line) const {
    const std::size_t begin = starts_[line];
    std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
    if (end > begin && text_[end - 1] == '\r' && end < text_.size()) --end;
    return text_.substr(begin, end - begin);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

struct PlacedLabel {
  std::size_t start;
  std::size_t end;
  std::size_t first_line;
  std::size_t last_line;
  std::string text;
};

std::size_t digits(std::size_t value) {
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

class LineOut {
 public:
  explicit LineOut(Writer& out) : out_(out) {}

  // Writes `line` without trailing blanks and with a line feed.
  void line(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
    if (ok_) ok_ = out_.write(text);
  }
  // Writes `head` and `text`; every further line of `text` is indented by `indent` blanks.
  void block(const std::string& head, std::string_view text, std::size_t indent) {
    std::string current = head;
    for (std::size_t i = 0;; ++i) {
      const std::size_t end = text.find('\n', i);
      current += text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      line(std::move(current));
      if (end == std::string_view::npos) return;
      current = std::string(indent, ' ');
      i = end;
    }
  }
  [[nodiscard]] bool ok() const noexcept { return ok_; }

 private:
  Writer& out_;
  bool ok_ = true;
};

}  // namespace

std::string_view severity_word(Severity severity) noexcept {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
  }
  return "error";
}

base::Expected<void, EmitError> emit(Writer& out, const Config& config, const SourceFile& file,
                                     const Diagnostic& diagnostic) {
  const std::string_view text = file.text;
  const std::size_t tab_width = std::max<std::size_t>(config.tab_width, 1);
  const std::size_t keep_lines = std::max<std::size_t>(config.max_label_lines, 2);
  const LineTable lines(text);

  std::vector<PlacedLabel> labels;
  labels.reserve(diagnostic.labels.size());
  std::set<std::size_t> shown;
  for (const Label& label : diagnostic.labels) {
    const std::size_t start = std::min(label.start, text.size());
    const std::size_t end = std::clamp(label.end, start, text.size());
    const std::size_t first = lines.line_of(start);
    const std::size_t last = end > start ? lines.line_of(end - 1) : first;
    labels.push_back({start, end, first, last, printable(label.text)});
    if (last - first + 1 <= keep_lines) {
      for (std::size_t line = first; line <= last; ++line) shown.insert(line);
    } else {
      shown.insert({first, first + 1, last - 1, last});
    }
  }

  LineOut lines_out(out);
  const std::string severity(severity_word(diagnostic.severity));
  lines_out.block(severity + ": ", printable(diagnostic.message), severity.size() + 2);

  const std::string name = printable(file.name);
  if (labels.empty()) {
    lines_out.line("  in " + name);
  } else {
    const PlacedLabel& primary = labels.front();
    const LineLayout layout(lines.text(primary.first_line), tab_width);
    const std::size_t column = layout.character(primary.start - lines.start(primary.first_line)) + 1;
    lines_out.line("  in " + name + " at " + std::to_string(primary.first_line + 1) + ":" +
                   std::to_string(column));
  }

  // Markers of the labels on one line go in order of where they start on it.
  std::vector<const PlacedLabel*> by_start;
  by_start.reserve(labels.size());
  for (const PlacedLabel& label : labels) by_start.push_back(&label);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const PlacedLabel* a, const PlacedLabel* b) { return a->start < b->start; });

  const std::size_t gutter = shown.empty() ? 1 : digits(*shown.rbegin() + 1);
  const std::string bar = " " + std::string(gutter, ' ') + " | ";
  std::optional<std::size_t> previous;
  for (const std::size_t line : shown) {
    if (previous && line != *previous + 1) lines_out.line(std::string(gutter + 1, ' ') + "...");
    previous = line;
    const LineLayout layout(lines.text(line), tab_width);
    const std::string number = std::to_string(line + 1);
    lines_out.line(
        platform::base::concat(" ", std::string(gutter - number.size(), ' '), number, " | ", layout.shown()));

    const std::size_t line_start = lines.start(line);
    for (const PlacedLabel* label : by_start) {
      if (line < label->first_line || line > label->last_line) continue;
      const std::size_t from = line == label->first_line ? layout.start_cell(label->start - line_start) : 0;
      std::size_t to = line == label->last_line ? layout.end_cell(label->end - line_start) : layout.width();
      to = std::max(to, from + 1);
      std::string marks = bar + std::string(from, ' ') + std::string(to - from, '^');
      if (line == label->last_line && !label->text.empty()) {
        lines_out.block(marks + " ", label->text, bar.size() + to + 1);
      } else {
        lines_out.line(std::move(marks));
      }
    }
  }

  for (const std::string& note : diagnostic.notes) lines_out.block("  note: ", printable(note), 8);
  if (!lines_out.ok()) return base::Unexpected(EmitError::WriteFailed);
  return {};
}

std::string render(const SourceFile& file, const Diagnostic& diagnostic, const Config& config) {
  StringWriter out(256);
  // A string writer takes everything.
  (void)emit(out, config, file, diagnostic);
  return out.take();
}

}  // namespace platform::diagnostics
