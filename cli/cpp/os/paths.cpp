// What the tool asks of the OS that is the same code on POSIX and Windows:
// paths joined, compared and taken apart, and command lines quoted. The rest
// of os/platform.hpp is in posix.cpp and windows.cpp.

#include "os/platform.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cairnmark::platform {

// ---- Paths (the parts common to both) ---------------------------------------

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string join(const std::string& dir, const std::string& relative) {
  if (dir.empty()) return relative;
  if (relative.empty()) return dir;
  return is_separator(dir.back()) ? dir + relative : dir + "/" + relative;
}

namespace {

bool same_char(char a, char b) {
  if (is_separator(a) && is_separator(b)) return true;
#ifdef _WIN32
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

}  // namespace

std::optional<std::string> below(const std::string& path, const std::string& dir) {
  size_t d = dir.size();
  if (d == 0) return std::nullopt;
  while (d > 1 && is_separator(dir[d - 1])) --d;  // "a/b/" is "a/b", "/" stays
  if (path.size() < d) return std::nullopt;
  for (size_t i = 0; i < d; ++i) {
    if (!same_char(path[i], dir[i])) return std::nullopt;
  }
  size_t rest = d;
  if (rest < path.size() && !is_separator(dir[d - 1])) {
    if (!is_separator(path[rest])) return std::nullopt;  // "a/bc" is not below "a/b"
  }
  while (rest < path.size() && is_separator(path[rest])) ++rest;
  std::string out = path.substr(rest);
  for (char& c : out) c = is_separator(c) ? '/' : c;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string parent(const std::string& path) {
  size_t at = path.size();
  while (at > 0 && !is_separator(path[at - 1])) --at;
  if (at == 0) return "";
  const size_t end = at - 1;
#ifdef _WIN32
  if (end == 2 && path[1] == ':') return path.substr(0, 3);  // the root of a drive, not its current directory
#endif
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

bool is_absolute(const std::string& path) {
#ifdef _WIN32
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     is_separator(path[2]);
  return drive || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Inside quotes, backslashes are literal except before a quote, where
    // 2n of them stand for n and 2n + 1 for n and the quote itself.
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
  }
  return line;
}

}  // namespace cairnmark::platform
