#include "output/diff.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cairnmark::fix {

namespace {

// The lines of `text`, each with its line end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A run of old lines replaced by new ones.
struct Change {
  size_t old_first;
  size_t old_count;
  std::vector<std::string> lines;
  size_t lines_end = 0;  // while splitting a change: where its new lines end in the whole one's
};

void put_line(std::string& out, char mark, const std::string& line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// `change` as the runs of its lines that differ: the lines it leaves as they
// were, found by a longest common subsequence, become context. A change too
// large for that keeps only its equal first and last lines out.
std::vector<Change> differing_runs(const Change& change, const std::vector<std::string>& old_lines) {
  const size_t n = change.old_count;
  const size_t m = change.lines.size();
  const std::string* a = old_lines.data() + change.old_first;
  const std::vector<std::string>& b = change.lines;
  // Equal lines at both ends.
  size_t head = 0;
  while (head < n && head < m && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;
  const size_t rows = n - head - tail, cols = m - head - tail;
  constexpr size_t MAX_CELLS = size_t{1} << 20;
  // kept[i][j]: the length of the longest common subsequence of a[i..] and b[j..], middle part only.
  std::vector<std::vector<uint32_t>> kept;
  if (rows > 0 && cols > 0 && (rows + 1) * (cols + 1) <= MAX_CELLS) {
    kept.assign(rows + 1, std::vector<uint32_t>(cols + 1, 0));
    for (size_t i = rows; i-- > 0;) {
      for (size_t j = cols; j-- > 0;) {
        kept[i][j] = a[head + i] == b[head + j] ? kept[i + 1][j + 1] + 1 : std::max(kept[i + 1][j], kept[i][j + 1]);
      }
    }
  }
  std::vector<Change> out;
  auto open_run = [&](size_t i, size_t j) -> Change& {
    if (out.empty() || out.back().old_first + out.back().old_count != change.old_first + head + i ||
        out.back().lines_end != head + j) {
      out.push_back(Change{change.old_first + head + i, 0, {}, head + j});
    }
    return out.back();
  };
  size_t i = 0, j = 0;
  while (i < rows || j < cols) {
    if (!kept.empty() && i < rows && j < cols && a[head + i] == b[head + j]) {
      ++i, ++j;
    } else if (j < cols && (kept.empty() || i == rows || kept[i][j + 1] >= kept[i + 1][j])) {
      Change& c = open_run(i, j);
      c.lines.push_back(b[head + j]);
      ++c.lines_end, ++j;
    } else {
      Change& c = open_run(i, j);
      ++c.old_count, ++i;
    }
  }
  return out;
}

std::string range_text(size_t first, size_t count) {
  // As diff writes it: the start is 1-based, and for no lines the line before.
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

}  // namespace

std::string diff(const std::string& name, const std::string& text, const std::vector<Edit>& edits) {
  if (edits.empty()) return "";
  // Line starts of the old text.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  }
  auto line_of = [&](size_t offset) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
  };
  const std::vector<std::string> old_lines = lines_of(text);
  // Edits grouped by the lines they touch.
  std::vector<Change> changes;
  for (size_t k = 0; k < edits.size();) {
    const size_t first = line_of(edits[k].begin);
    size_t last = line_of(edits[k].end > edits[k].begin ? edits[k].end - 1 : edits[k].begin);
    size_t j = k + 1;
    while (j < edits.size() && line_of(edits[j].begin) <= last + 1) {
      last = std::max(last, line_of(edits[j].end > edits[j].begin ? edits[j].end - 1 : edits[j].begin));
      ++j;
    }
    if (first >= old_lines.size()) {
      // An insertion at the very end.
      changes.push_back(Change{old_lines.size(), 0, lines_of(edits[k].text)});
      k = j;
      continue;
    }
    const size_t begin = starts[first];
    const size_t end = last + 1 < starts.size() ? starts[last + 1] : text.size();
    std::vector<Edit> local;
    for (size_t m = k; m < j; ++m) local.push_back(Edit{edits[m].begin - begin, edits[m].end - begin, edits[m].text});
    const Change whole{first, last - first + 1, lines_of(fix::apply(text.substr(begin, end - begin), local))};
    for (Change& c : differing_runs(whole, old_lines)) changes.push_back(std::move(c));
    k = j;
  }
  std::string out = "--- a/" + name + "\n+++ b/" + name + "\n";
  constexpr size_t CONTEXT = 3;
  long shift = 0;  // new line number minus old, before the hunk
  for (size_t k = 0; k < changes.size();) {
    size_t j = k + 1;
    while (j < changes.size() &&
           changes[j].old_first <= changes[j - 1].old_first + changes[j - 1].old_count + 2 * CONTEXT) {
      ++j;
    }
    const size_t from = changes[k].old_first >= CONTEXT ? changes[k].old_first - CONTEXT : 0;
    const size_t to = std::min(old_lines.size(), changes[j - 1].old_first + changes[j - 1].old_count + CONTEXT);
    std::string body;
    size_t old_count = 0, new_count = 0;
    long hunk_shift = 0;
    size_t line = from;
    for (size_t m = k; m < j; ++m) {
      for (; line < changes[m].old_first; ++line, ++old_count, ++new_count) put_line(body, ' ', old_lines[line]);
      for (size_t n = 0; n < changes[m].old_count; ++n, ++line, ++old_count) put_line(body, '-', old_lines[line]);
      for (const std::string& l : changes[m].lines) {
        put_line(body, '+', l);
        ++new_count;
      }
      hunk_shift += static_cast<long>(changes[m].lines.size()) - static_cast<long>(changes[m].old_count);
    }
    for (; line < to; ++line, ++old_count, ++new_count) put_line(body, ' ', old_lines[line]);
    const auto new_from = static_cast<size_t>(static_cast<long>(from) + shift);
    out += "@@ -" + range_text(from, old_count) + " +" + range_text(new_from, new_count) + " @@\n" + body;
    shift += hunk_shift;
    k = j;
  }
  return out;
}

}  // namespace cairnmark::fix
