/*
 * Pulls the package directory and its rust-version out of a Cargo.toml by scanning lines, with no
 * TOML parser. The reader loads the whole file, takes the field from the [package] table, and
 * turns to the directories above when that field says it is inherited. Failures come back as
 * messages in the Result, while the release parser answers none. The version text is passed on as
 * written, so turning it into numbers is a separate call.
 */
#include "manifest.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "date.hpp"

namespace cairnmark::manifest {

namespace fs = std::filesystem;

namespace {

// Carriage returns are stripped too: files are opened in binary mode, so a CRLF line still ends in
// one after getline.
std::string trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The line without a trailing `#` comment (outside of a string).
std::string without_comment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// What a table's rust-version line says.
struct Field {
  bool table_found = false;
  std::optional<std::string> value;  // a string value
  bool inherited = false;            // `rust-version.workspace = true` or `{ workspace = true }`
};

// The rust-version of the table named `table` ("package", "workspace.package").
Field read_field(const std::string& text, const std::string& table) {
  Field field;
  std::istringstream lines(text);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    line = trim(without_comment(line));
    if (line.size() >= 2 && line.front() == '[') {
      // Skipping every leading bracket makes `[[bin]]` a header named `bin`, so its keys are not
      // taken for those of the table before it.
      current = trim(line.substr(line.find_first_not_of('[')));
      current = trim(current.substr(0, current.find(']')));
      if (current == table) field.table_found = true;
      continue;
    }
    if (current != table) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // Spacing is dropped before comparing, so `rust-version = { workspace = true }` becomes
    // `rust-version={workspace=true}` and one comparison covers every layout. The plain string
    // form is tested on the trimmed key and value instead.
    std::string compact;
    for (char c : key + "=" + value) {
      if (c != ' ' && c != '\t') compact += c;
    }
    if (compact == "rust-version.workspace=true" || compact == "rust-version={workspace=true}") {
      field.inherited = true;
    } else if (key == "rust-version" && value.size() >= 2 && value.front() == '"' &&
               value.back() == '"') {
      field.value = value.substr(1, value.size() - 2);
    }
  }
  return field;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rust-version of the nearest workspace at or above `dir` that has one.
std::optional<std::string> workspace_rust_version(fs::path dir) {
  // The search starts in `dir` itself, since a package can also be its workspace's root. A
  // manifest without a string value is passed over and the climb goes on; at the filesystem root,
  // which is its own parent, the loop breaks.
  for (; !dir.empty(); dir = dir.parent_path()) {
    if (std::optional<std::string> text = read_file(dir / "Cargo.toml")) {
      Field field = read_field(*text, "workspace.package");
      if (field.value) return field.value;
    }
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

Result<Manifest, std::string> read(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  if (!text) return std::string("cannot read the manifest ") + path;
  Field field = read_field(*text, "package");
  if (!field.table_found) {
    return path + " has no [package] table (give the manifest of a package with --manifest-path)";
  }
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  // A relative path such as `Cargo.toml` has an empty parent, which would leave the climb nowhere
  // to go, hence the absolute form here.
  Manifest m{absolute.parent_path().string(), field.value};
  if (field.inherited) {
    m.rust_version = workspace_rust_version(absolute.parent_path());
    if (!m.rust_version) {
      return path + " inherits rust-version from its workspace, but no workspace above it sets one";
    }
  }
  return m;
}

std::optional<ReleaseNumber> parse_release(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, '.')) parts.push_back(part);
  // getline yields no empty last part, so `1.63.` would otherwise pass as `1.63`.
  if (!text.empty() && text.back() == '.') return std::nullopt;
  if (parts.size() < 2 || parts.size() > 3 || parts[0] != "1") return std::nullopt;
  std::optional<uint64_t> minor = parse_decimal(parts[1]);
  std::optional<uint64_t> patch = parts.size() == 3 ? parse_decimal(parts[2]) : uint64_t{0};
  // Both numbers must fit the 16-bit fields, or the casts below would wrap. `1.63` gives minor 63
  // and patch 0.
  if (!minor || !patch || *minor > 65535 || *patch > 65535) return std::nullopt;
  return ReleaseNumber{static_cast<uint16_t>(*minor), static_cast<uint16_t>(*patch)};
}

}  // namespace cairnmark::manifest
