#include "scan/analysis.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <filesystem>

#include "workspace/modules.hpp"
#include "os/platform.hpp"
#include "std_text.hpp"

namespace cairnmark::analysis {

using report::Lines;

void parallel_for(size_t count, unsigned jobs, const std::function<void(size_t)>& task) {
  constexpr unsigned MAX_JOBS = 8;
  if (jobs == 0) jobs = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_JOBS);
  // A thread is worth its start only for a few files at least.
  const size_t threads = std::min<size_t>(jobs, (count + 7) / 8);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

namespace {

// `dir` below `root`, `/`-separated and ending in `/`; "" for the root itself,
// or `dir/` whole when it is not below the root.
std::string shown_prefix(const std::string& dir, const std::string& root) {
  const std::optional<std::string> inside = platform::below(dir, root);
  if (!inside) return dir + "/";
  return inside->empty() ? "" : *inside + "/";
}

// A path of the package's as shown: `prefix` and `relative`, normalised
// (a file outside the package's directory is named by `..`).
std::string shown(const std::string& prefix, const std::string& relative) {
  if (platform::is_absolute(relative)) return relative;
  if (relative.compare(0, 3, "../") != 0) return prefix + relative;
  return platform::generic_utf8(platform::native(prefix + relative).lexically_normal());
}

bool holds_any(const std::string& text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return text.find(w) != std::string::npos; });
}

// One file of a package while it is analysed. Its text and tokens are
// held only while a thread works on it (its text for good with keep_text).
struct Work {
  std::string relative;  // to the package
  std::string read_error;
  std::optional<platform::Identity> identity;  // which file it is, through links
  // What its text holds, as far as a text search tells (see below).
  bool names_a_file = false;    // `#[path = ..]` or `include!`
  bool imports_parent = false;  // `use super::*`
  bool mentions_modules = false;  // `mod` or `include`
  bool lexed = false;             // tokenised: declarations and modules read
  std::optional<text_host::LexError> lex_error;
  // Tokenised only in case its parent module binds names it globs: its
  // lexing fault is reported only if the parent does.
  bool quiet_error = false;
  std::vector<uses::Declaration> declarations;
  std::vector<modules::Declared> modules;
  // Its uses, when it was searched: with the names of generation
  // `searched_with` and the bindings of its parent module when
  // `with_parent`.
  bool searched = false;
  size_t searched_with = 0;
  bool with_parent = false;
  std::vector<Found> uses;
  std::vector<std::pair<uint32_t, text_host::Range>> spans;
  std::unique_ptr<report::Lines> lines;
  bool too_deep = false;
  uses::Bindings bindings;  // its top-level bindings, when a child module needs them
  // With keep_text: the text (a Source once tokenised).
  std::string text;
  std::unique_ptr<text_host::Source> source;
};

}  // namespace

std::string full_path(const package::Package& p, const std::string& relative) {
  return platform::is_absolute(relative) ? relative : platform::join(p.dir, relative);
}

namespace {

// Whether `word` stands in `text` followed by the characters of `then`, with
// any spacing before each.
bool followed_by(const std::string& text, const char* word, const char* then) {
  const size_t length = std::strlen(word);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    size_t k = at + length;
    const char* c = then;
    for (; *c != '\0'; ++c, ++k) {
      while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k >= text.size() || text[k] != *c) break;
    }
    if (*c == '\0') return true;
  }
  return false;
}

// Whether `text` may name a file by its path: `#[path = ".."]` or
// `include!(..)`; decides nothing the tokens would not.
bool may_name_a_file(const std::string& text) {
  return followed_by(text, "path", "=") || followed_by(text, "include", "!");
}

// Whether a file with `text` may import its parent module's names with a
// glob, `use super::*`; decides nothing the tokens would not.
bool may_import_parent(const std::string& text) { return followed_by(text, "super", "::*"); }

// The bytes of text being tokenised at once, across threads, held within a
// budget: a file's tokens take tens of times its text, so a few large
// files at a time could take more memory than the rest of the tree. A file
// larger than the budget is tokenised alone.
class InFlight {
 public:
  static constexpr size_t BUDGET = 32u << 20;

  void acquire(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= BUDGET; });
    used_ += bytes;
  }
  void release(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= bytes;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  size_t used_ = 0;
};

// Holds `bytes` of the budget for as long as it lives.
class Held {
 public:
  Held(InFlight& in_flight, size_t bytes) : in_flight_(in_flight), bytes_(bytes) { in_flight_.acquire(bytes_); }
  ~Held() { in_flight_.release(bytes_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  InFlight& in_flight_;
  size_t bytes_;
};

// What one package's analysis shares between its steps.
struct Context {
  const package::Package& p;
  const Options& options;
  InFlight& in_flight;
  text_host::LexOptions lex;
  std::vector<uses::Names> generations;  // the names searched with, first the crate's own
};

// The text of `w` read again, or nothing when it cannot be (then the
// reason is its read error).
std::optional<std::string> read_again(const Context& c, Work& w) {
  if (c.options.keep_text) return w.source ? w.source->text() : w.text;
  Result<std::string, sources::ReadError> text = sources::read(full_path(c.p, w.relative), c.options.max_file_size);
  if (text.ok()) return text.take();
  w.read_error = text.error().reason;
  return std::nullopt;
}

// Every span inside `stream`, at any depth.
void spans_in(const TokenStream& stream, std::vector<Span>& out) {
  std::vector<TokenStream> pending{stream};
  while (!pending.empty()) {
    const TokenStream s = std::move(pending.back());
    pending.pop_back();
    const TreesRef trees = s.trees();
    if (!trees) continue;
    for (const TokenTree& t : *trees) {
      out.push_back(t.span());
      if (const Group* g = t.group()) pending.push_back(g->stream());
    }
  }
}

// `item` with its groups emptied (a body, a module's items, parameters,
// an initialiser): what is asked of a use's item is its shape at the top
// level (is it a function, `const`, a module in a file of its own; see
// audit::cautions and uses::const_error), and each group keeps its
// delimiter and span. Spares the uses from holding a file's bodies.
TokenStream without_contents(const TokenStream& item) {
  const TreesRef trees = item.trees();
  if (!trees) return item;
  TokenStream out;
  for (const TokenTree& t : *trees) {
    const Group* g = t.group();
    if (g == nullptr || g->delimiter() == Delimiter::None) {
      out.extend(t);
    } else {
      out.extend(TokenTree(Group::from_host(g->delimiter(), TokenStream(), g->span(), g->origin())));
    }
  }
  return out;
}

// Whether `item` holds, inside its groups, a module in a file of its own:
// `mod name;` in any group but the input of a macro (`name!(..)`,
// `macro_rules! name {..}`), which is tokens, not items.
bool holds_file_module(const TokenStream& item) {
  std::vector<TokenStream> pending;
  bool top = true;
  for (TokenStream s = item;; top = false) {
    const TreesRef trees = s.trees();
    const size_t n = trees ? trees->size() : 0;
    for (size_t i = 0; i < n; ++i) {
      const TokenTree& t = (*trees)[i];
      const Ident* id = t.ident();
      if (!top && id != nullptr && std_view(id->text()) == "mod" && i + 2 < n && (*trees)[i + 1].ident() != nullptr &&
          (*trees)[i + 2].punct() != nullptr && (*trees)[i + 2].punct()->as_char() == ';') {
        return true;
      }
      if (const Punct* p = t.punct(); p != nullptr && p->as_char() == '!') {
        // A macro's input: the group after `!`, or after `macro_rules! name`.
        i += i + 1 < n && (*trees)[i + 1].ident() != nullptr ? 2 : 1;
        continue;
      }
      if (const Group* g = t.group()) pending.push_back(g->stream());
    }
    if (pending.empty()) return false;
    s = std::move(pending.back());
    pending.pop_back();
  }
}

// The uses `found` in `source` kept in `w`, each with its selector read and
// its place; without keep_text, with only what they need of the file: the
// ranges of their spans and the lines around them.
void keep_uses(const Context& c, Work& w, text_host::Source& source, uses::Found found) {
  w.uses.clear();
  w.spans.clear();
  w.too_deep = found.too_deep;
  const Lines whole(source.text());
  std::vector<std::pair<size_t, size_t>> places;
  std::vector<Span> spans;
  for (uses::Use& use : found.uses) {
    const std::optional<text_host::Range> b = source.range(use.begin);
    const std::optional<text_host::Range> e = source.range(use.end);
    const size_t begin = b ? b->begin : 0;
    const size_t end = e ? e->end : begin;
    uses::Reading reading = uses::read(use);
    const report::Position at = whole.position(begin);
    const bool file_module = use.form == uses::Form::Attribute && holds_file_module(use.item);
    if (!c.options.keep_text) {
      use.item = without_contents(use.item);
      places.emplace_back(begin, end);
      spans.push_back(use.begin);
      spans.push_back(use.end);
      spans_in(use.args, spans);
      spans_in(use.item, spans);
      if (reading.const_span) spans.push_back(*reading.const_span);
      if (reading.error) spans.push_back(reading.error->begin), spans.push_back(reading.error->end);
    }
    w.uses.push_back(Found{std::move(use), std::move(reading), begin, end, at, file_module});
  }
  if (c.options.keep_text) return;
  for (Span s : spans) {
    if (const std::optional<text_host::Range> r = source.range(s)) w.spans.emplace_back(s.handle(), *r);
  }
  std::sort(w.spans.begin(), w.spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  w.spans.erase(std::unique(w.spans.begin(), w.spans.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                w.spans.end());
  if (w.lex_error) places.emplace_back(w.lex_error->offset, w.lex_error->offset);
  w.lines = std::make_unique<Lines>(Lines::around(source.text(), places));
}

// Reads what `text` (of `w`) holds, tokenises it when `lex_it` or when it
// may name a file or import its parent's names, and searches it when it
// holds one of `words`, with the names of generation `generation` and
// `parent`'s bindings; `bindings_too` keeps its own top-level bindings.
// The tokens are dropped, and the text unless keep_text.
void look_at(const Context& c, Work& w, std::string text, const std::vector<std::string>& words, size_t generation,
             const uses::Bindings* parent, bool lex_it, bool bindings_too) {
  w.names_a_file = may_name_a_file(text);
  w.imports_parent = may_import_parent(text);
  w.mentions_modules = text.find("mod") != std::string::npos || text.find("include") != std::string::npos;
  const bool search = holds_any(text, words) || (parent != nullptr && w.imports_parent);
  if (!(search || lex_it || w.names_a_file || w.imports_parent)) {
    if (c.options.keep_text) w.text = std::move(text);
    return;
  }
  const Held held(c.in_flight, text.size());
  auto source = std::make_unique<text_host::Source>(std::move(text));
  Result<TokenStream, text_host::LexError> tokens = source->parse(c.lex);
  w.lexed = true;
  if (!tokens.ok()) {
    w.lex_error = tokens.take_error();
    w.quiet_error = !(search || lex_it || w.names_a_file);
    w.uses.clear();
    if (!c.options.keep_text) {
      w.lines = std::make_unique<Lines>(Lines::around(source->text(), {{w.lex_error->offset, w.lex_error->offset}}));
    }
  } else {
    w.lex_error.reset();
    w.declarations = uses::declarations(tokens.value());
    w.modules = modules::declared(tokens.value());
    if (bindings_too) w.bindings = uses::bindings(tokens.value(), c.generations[generation], parent);
    if (search) {
      keep_uses(c, w, *source, uses::find(tokens.value(), c.generations[generation], parent));
      w.searched = true;
      w.searched_with = generation;
      w.with_parent = parent != nullptr;
    }
  }
  if (c.options.keep_text) w.source = std::move(source);
}

// Reads the file of `w` and looks at it as `look_at` does.
void read_and_look(const Context& c, Work& w, const std::vector<std::string>& words, size_t generation,
                   const uses::Bindings* parent, bool lex_it, bool bindings_too) {
  std::optional<std::string> text = read_again(c, w);
  if (text) look_at(c, w, std::move(*text), words, generation, parent, lex_it, bindings_too);
}

}  // namespace

bool is_mod_rs(const std::string& path) {
  return path == "mod.rs" || (path.size() > 7 && path.compare(path.size() - 7, 7, "/mod.rs") == 0);
}

namespace {

// The target roots of `p` inside its directory, relative to it.
std::vector<std::string> roots_of(const package::Package& p) {
  std::vector<std::string> out;
  for (const package::Target& t : p.targets) {
    std::optional<std::string> file = platform::below(t.src_path, p.dir);
    if (file && !file->empty()) out.push_back(std::move(*file));
  }
  return out;
}

// Tokenises `w` for its modules (and declarations) when it was not, and
// searches it too when it holds one of the words of generation 0.
void ensure_lexed(const Context& c, Work& w, const std::vector<std::string>& words) {
  if (!w.lexed && w.read_error.empty()) read_and_look(c, w, words, 0, nullptr, true, false);
}

// Follows the modules and includes of the files `from` (each with whether
// its submodules sit beside it) through `work`, adding to it each file the
// build reads that the listing left out: outside the package's directory,
// or behind a link to a file outside it. One that exists and cannot be read
// is added to `problems`; one that does not exist is left, as a `mod` whose
// other candidate is the file, or one configured away. A listed file is
// followed further only when it may name a file by its path, unless
// `everything`: its plain `mod`s load listed files. Answers the files
// reached, `from` included.
std::set<std::string> follow(const Context& c, const std::vector<std::string>& words,
                             std::vector<std::pair<std::string, bool>> from, bool everything,
                             std::vector<Work>& work, std::vector<sources::Problem>& problems) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < work.size(); ++i) index[work[i].relative] = i;
  const size_t listed = work.size();
  std::set<std::string> reached;
  while (!from.empty()) {
    const std::string relative = from.back().first;
    const bool mod_rs = from.back().second;
    from.pop_back();
    if (reached.count(relative) > 0) continue;
    auto found = index.find(relative);
    if (found == index.end()) {
      const std::string full = full_path(c.p, relative);
      std::error_code error;
      if (!std::filesystem::exists(platform::native(full), error)) continue;
      auto problem = std::find_if(problems.begin(), problems.end(),
                                  [&](const sources::Problem& q) { return q.path == relative; });
      if (problem != problems.end() && problem->reason != sources::OUTSIDE_LINK) continue;
      if (problem != problems.end()) problems.erase(problem);
      Work w;
      w.relative = relative;
      Result<std::string, sources::ReadError> text = sources::read(full, c.options.max_file_size);
      if (!text.ok()) {
        problems.push_back(sources::Problem{relative, text.error().reason + " (the build reads it)"});
        reached.insert(relative);
        continue;
      }
      w.identity = platform::identity(full);
      look_at(c, w, text.take(), words, 0, nullptr, false, false);
      work.push_back(std::move(w));
      found = index.emplace(relative, work.size() - 1).first;
    }
    reached.insert(relative);
    Work& w = work[found->second];
    if (!w.read_error.empty()) continue;
    if (!everything && found->second < listed && !w.names_a_file) continue;
    if (!w.mentions_modules) continue;
    ensure_lexed(c, w, words);
    for (const modules::Declared& d : w.modules) {
      for (std::string& next : modules::candidates(relative, mod_rs, d)) {
        const bool next_mod_rs = is_mod_rs(next);
        from.emplace_back(std::move(next), next_mod_rs);
      }
    }
  }
  return reached;
}

// The files of `work` the build reads that the listing did not hold, added
// (see `follow`): from each file that may name a file anywhere (`#[path]`,
// `include!`), tokenised when it was read; and when the listing left out
// a link to a file outside the package, through the whole module tree from
// the target roots, since a plain `mod` may load it.
void add_files_outside(const Context& c, const std::vector<std::string>& words, std::vector<Work>& work,
                       std::vector<sources::Problem>& problems) {
  const std::vector<std::string> roots = roots_of(c.p);
  std::vector<std::pair<std::string, bool>> from;
  for (const Work& w : work) {
    if (!w.read_error.empty() || !w.names_a_file) continue;
    const bool root = std::find(roots.begin(), roots.end(), w.relative) != roots.end();
    from.emplace_back(w.relative, root || is_mod_rs(w.relative));
  }
  const bool links_left_out = std::any_of(problems.begin(), problems.end(), [](const sources::Problem& q) {
    return q.reason == sources::OUTSIDE_LINK;
  });
  if (links_left_out) {
    for (const std::string& r : roots) from.emplace_back(r, true);
  }
  follow(c, words, std::move(from), links_left_out, work, problems);
}

// Keeps one path of each file that `work` holds under several (a link and
// its target, hard links), so that it is searched and written once: the
// path the module tree reaches, else one that is no link, else the first.
void drop_aliases(const Context& c, const std::vector<std::string>& words, std::vector<Work>& work,
                  std::vector<sources::Problem>& problems) {
  std::map<platform::Identity, std::vector<size_t>> paths;
  for (size_t i = 0; i < work.size(); ++i) {
    if (work[i].identity) paths[*work[i].identity].push_back(i);
  }
  if (std::all_of(paths.begin(), paths.end(), [](const auto& e) { return e.second.size() < 2; })) return;
  std::vector<std::pair<std::string, bool>> from;
  for (const std::string& r : roots_of(c.p)) from.emplace_back(r, true);
  const std::set<std::string> tree = follow(c, words, std::move(from), true, work, problems);
  std::vector<bool> dropped(work.size(), false);
  for (const auto& [identity, all] : paths) {
    if (all.size() < 2) continue;
    auto rank = [&](size_t i) {
      if (tree.count(work[i].relative) > 0) return 0;
      return platform::is_symbolic_link(full_path(c.p, work[i].relative)) ? 2 : 1;
    };
    const size_t keep = *std::min_element(all.begin(), all.end(), [&](size_t a, size_t b) {
      return rank(a) != rank(b) ? rank(a) < rank(b) : work[a].relative < work[b].relative;
    });
    for (size_t i : all) dropped[i] = i != keep;
  }
  std::vector<Work> kept;
  for (size_t i = 0; i < work.size(); ++i) {
    if (!dropped[i]) kept.push_back(std::move(work[i]));
  }
  work = std::move(kept);
}

// The module whose `mod name;` loads each file of `work` (its index), or
// SIZE_MAX: the first file, in order, that declares it. Only the files
// that were tokenised declare modules here, which are all that can hold
// names a child module may glob (see search_all).
std::vector<size_t> parents_of(const Context& c, const std::vector<Work>& work) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < work.size(); ++i) index.emplace(work[i].relative, i);
  const std::vector<std::string> roots = roots_of(c.p);
  std::vector<size_t> parent(work.size(), SIZE_MAX);
  for (size_t i = 0; i < work.size(); ++i) {
    const bool beside = is_mod_rs(work[i].relative) ||
                        std::find(roots.begin(), roots.end(), work[i].relative) != roots.end();
    for (const modules::Declared& d : work[i].modules) {
      if (!d.inline_path.empty() || d.include) continue;
      for (const std::string& candidate : modules::candidates(work[i].relative, beside, d)) {
        auto child = index.find(candidate);
        if (child != index.end() && child->second != i && parent[child->second] == SIZE_MAX) {
          parent[child->second] = i;
        }
      }
    }
  }
  return parent;
}

// The words of `now` that `before` did not have or gave another meaning:
// a file that holds none of them is searched the same under both.
std::vector<std::string> changed_names(const uses::Names& before, const uses::Names& now) {
  std::vector<std::string> out;
  for (const std::string& name : now.crates) {
    if (std::find(before.crates.begin(), before.crates.end(), name) == before.crates.end()) out.push_back(name);
  }
  for (const auto& [name, macro] : now.macros) {
    auto was = before.macros.find(name);
    if (was == before.macros.end() || was->second != macro) out.push_back(name);
  }
  for (const auto& [name, macro] : before.macros) {
    if (now.macros.count(name) == 0) out.push_back(name);
  }
  return out;
}

// Searches every file of `work` with the package's final names (the last
// generation), modules before the modules in files of their own that glob
// their names (`use super::*`), a level of the module tree at a time in
// parallel. A file searched before keeps its uses when neither a name that
// changed since nor its parent's bindings can change them.
void search_all(const Context& c, std::vector<Work>& work) {
  const size_t last = c.generations.size() - 1;
  const std::vector<std::string> words = uses::words(c.generations[last]);
  const std::vector<std::string> changed = changed_names(c.generations[0], c.generations[last]);
  const std::vector<size_t> parent = parents_of(c, work);
  std::vector<bool> is_parent(work.size(), false);
  std::vector<size_t> depth(work.size(), 0);
  for (size_t i = 0; i < work.size(); ++i) {
    if (parent[i] != SIZE_MAX && work[i].imports_parent) is_parent[parent[i]] = true;
    size_t d = 0;
    for (size_t k = parent[i]; k != SIZE_MAX && d < work.size(); k = parent[k]) ++d;
    depth[i] = d;  // work.size() in a cycle
  }
  const size_t deepest = work.empty() ? 0 : *std::max_element(depth.begin(), depth.end());
  for (size_t level = 0; level <= std::min(deepest, work.size()); ++level) {
    parallel_for(work.size(), c.options.jobs, [&](size_t i) {
      Work& w = work[i];
      if (depth[i] != level || !w.read_error.empty() || !w.lexed) return;
      // A module in a cycle of `#[path]`s sees no parent's names.
      const uses::Bindings* above = nullptr;
      if (parent[i] != SIZE_MAX && depth[i] < work.size() && w.imports_parent && !work[parent[i]].bindings.empty()) {
        above = &work[parent[i]].bindings;
      }
      if (w.lex_error) {
        w.quiet_error = w.quiet_error && above == nullptr;
        return;
      }
      // Searched before with the crate's names, and nothing else can change.
      const bool reusable = !is_parent[i] && above == nullptr && !w.with_parent;
      if (reusable && w.searched && (w.searched_with == last || changed.empty())) return;
      std::optional<std::string> text = read_again(c, w);
      if (!text) return;
      if (reusable && w.searched && !holds_any(*text, changed)) return;
      if (reusable && !w.searched && !holds_any(*text, words)) return;
      look_at(c, w, std::move(*text), words, last, above, true, is_parent[i]);
    });
  }
}

void analyze_package(const package::Package& p, const std::string& root, const Options& options,
                     InFlight& in_flight, Survey& out) {
  const std::string prefix = shown_prefix(p.dir, root);
  const sources::Listing listing = sources::list(p.dir);
  std::vector<sources::Problem> problems = listing.problems;
  Context c{p, options, in_flight, {}, {}};
  c.lex.edition = package::edition_year(p.edition);
  c.generations.push_back(uses::Names{package::crate_names(p), {}});
  const std::vector<std::string> first_words = uses::words(c.generations[0]);
  // Each file read, looked at and searched with the crate's own names, one
  // to a thread at a time.
  std::vector<Work> work(listing.files.size());
  parallel_for(work.size(), options.jobs, [&](size_t i) {
    Work& w = work[i];
    w.relative = listing.files[i];
    const std::string full = platform::join(p.dir, listing.files[i]);
    Result<std::string, sources::ReadError> text = sources::read(full, options.max_file_size);
    if (!text.ok()) {
      w.read_error = text.error().reason;
      return;
    }
    w.identity = platform::identity(full);
    look_at(c, w, text.take(), first_words, 0, nullptr, false, false);
  });
  add_files_outside(c, first_words, work, problems);
  drop_aliases(c, first_words, work, problems);
  for (const sources::Problem& problem : problems) {
    out.skipped.push_back(Skipped{shown(prefix, problem.path), problem.reason, nullptr, 0,
                                  problem.directory ? "" : problem.path, &p});
  }
  // The names the declarations add may add words: the files that hold one
  // and were not tokenised are, until there are no new ones.
  std::vector<std::string> searched = first_words;
  for (;;) {
    std::vector<uses::Declaration> all;
    for (const Work& w : work) all.insert(all.end(), w.declarations.begin(), w.declarations.end());
    uses::Names names = uses::names(package::crate_names(p), all);
    std::vector<std::string> fresh;
    for (const std::string& w : uses::words(names)) {
      if (std::find(searched.begin(), searched.end(), w) == searched.end()) fresh.push_back(w);
    }
    if (c.generations.back().crates != names.crates || c.generations.back().macros != names.macros) {
      c.generations.push_back(std::move(names));
    }
    if (fresh.empty()) break;
    searched.insert(searched.end(), fresh.begin(), fresh.end());
    parallel_for(work.size(), options.jobs, [&](size_t i) {
      Work& w = work[i];
      if (w.lexed || !w.read_error.empty()) return;
      std::optional<std::string> text = read_again(c, w);
      if (text && holds_any(*text, fresh)) look_at(c, w, std::move(*text), {}, 0, nullptr, true, false);
    });
  }
  search_all(c, work);
  for (Work& w : work) {
    auto file = std::make_unique<File>();
    file->package = &p;
    file->path = shown(prefix, w.relative);
    file->relative = w.relative;
    if (!w.read_error.empty()) {
      out.skipped.push_back(Skipped{file->path, w.read_error, nullptr, 0, w.relative, &p});
      continue;
    }
    file->modules_known = w.lexed && !w.lex_error;
    file->modules = std::move(w.modules);
    if (options.keep_text) {
      file->source = w.source ? std::move(w.source) : std::make_unique<text_host::Source>(std::move(w.text));
      file->lines = std::make_unique<Lines>(file->source->text());
    } else {
      file->lines = w.lines ? std::move(w.lines) : std::make_unique<Lines>(Lines::around("", {}));
      file->spans = std::move(w.spans);
    }
    if (w.lex_error && !w.quiet_error) {
      out.skipped.push_back(Skipped{file->path, "not Rust source: " + w.lex_error->message + "; the file is skipped",
                                    file.get(), w.lex_error->offset, w.relative, &p});
    }
    if (w.too_deep) {
      out.skipped.push_back(Skipped{file->path,
                                    "groups nested more than " + std::to_string(uses::MAX_NESTING) +
                                        " deep were not searched",
                                    nullptr, 0, w.relative, &p});
    }
    out.uses += w.uses.size();
    file->uses = std::move(w.uses);
    out.files.push_back(std::move(file));
  }
}

// The `mod name;` declarations of `file`: as read with its uses, or read
// now (its text read again unless kept); none when it is not Rust source or
// cannot declare any.
std::vector<modules::Declared> declared_in(const File& file, uint64_t max_size) {
  if (file.modules_known) return file.modules;
  std::string text;
  if (file.source) {
    text = file.source->text();
  } else {
    Result<std::string, sources::ReadError> read = sources::read(full_path(*file.package, file.relative), max_size);
    if (!read.ok()) return {};
    text = read.take();
  }
  if (text.find("mod") == std::string::npos) return {};
  text_host::Source source(std::move(text));
  text_host::LexOptions lex;
  lex.edition = package::edition_year(file.package->edition);
  Result<TokenStream, text_host::LexError> tokens = source.parse(lex);
  if (!tokens.ok()) return {};
  return modules::declared(tokens.value());
}

// The files of `p`'s targets' module trees, relative to its directory,
// followed a level at a time, the files of a level read in parallel.
std::set<std::string> module_tree(const package::Package& p, const std::map<std::string, const File*>& files,
                                  uint64_t max_size) {
  std::set<std::string> reached;
  std::vector<std::pair<std::string, bool>> level;  // file, mod_rs
  for (const package::Target& t : p.targets) {
    std::optional<std::string> file = platform::below(t.src_path, p.dir);
    if (file && !file->empty()) level.emplace_back(std::move(*file), true);
  }
  while (!level.empty()) {
    std::vector<std::pair<std::string, bool>> fresh;
    for (const auto& entry : level) {
      if (reached.insert(entry.first).second) fresh.push_back(entry);
    }
    std::vector<std::vector<std::string>> loads(fresh.size());
    parallel_for(fresh.size(), 0, [&](size_t i) {
      auto found = files.find(fresh[i].first);
      if (found == files.end()) return;
      for (const modules::Declared& d : declared_in(*found->second, max_size)) {
        for (std::string& next : modules::candidates(fresh[i].first, fresh[i].second, d)) {
          loads[i].push_back(std::move(next));
        }
      }
    });
    level.clear();
    for (const auto& list : loads) {
      for (const std::string& next : list) level.emplace_back(next, is_mod_rs(next));
    }
  }
  return reached;
}

}  // namespace

void mark_module_trees(Survey& analysis) {
  std::map<const package::Package*, std::map<std::string, const File*>> by_package;
  for (const auto& f : analysis.files) by_package[f->package][f->relative] = f.get();
  std::map<const package::Package*, std::set<std::string>> trees;
  for (const auto& [p, files] : by_package) trees[p] = module_tree(*p, files, analysis.max_file_size);
  for (const Skipped& s : analysis.skipped) {
    if (s.package != nullptr && trees.find(s.package) == trees.end()) trees[s.package] = module_tree(*s.package, {}, analysis.max_file_size);
  }
  for (auto& f : analysis.files) f->in_build = trees[f->package].count(f->relative) > 0;
  for (Skipped& s : analysis.skipped) {
    // A directory that could not be read may hold anything: it stays in.
    if (s.package != nullptr && !s.relative.empty()) s.in_build = trees[s.package].count(s.relative) > 0;
  }
}

std::optional<text_host::Range> range(const File& file, Span span) {
  if (file.source) return file.source->range(span);
  const auto at = std::lower_bound(file.spans.begin(), file.spans.end(), span.handle(),
                                   [](const auto& entry, uint32_t handle) { return entry.first < handle; });
  if (at == file.spans.end() || at->first != span.handle()) return std::nullopt;
  return at->second;
}

Survey analyze(const std::vector<const package::Package*>& packages,
                 const std::string& workspace_root, const Options& options) {
  Survey out;
  out.max_file_size = options.max_file_size;
  InFlight in_flight;
  for (const package::Package* p : packages) analyze_package(*p, workspace_root, options, in_flight, out);
  return out;
}

}  // namespace cairnmark::analysis
