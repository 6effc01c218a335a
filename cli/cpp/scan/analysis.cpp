#include "scan/analysis.hpp"

#include <algorithm>
#include <atomic>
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

namespace cairnmark::analysis {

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

// One file of a package while it is analysed.
struct Work {
  std::string relative;  // to the package
  std::string text;
  std::string read_error;
  bool lexed = false;
  std::unique_ptr<text_host::Source> source;
  std::optional<TokenStream> tokens;
  std::optional<text_host::LexError> lex_error;
  std::vector<uses::Declaration> declarations;
  std::vector<modules::Declared> modules;
  uses::Found found;
  std::optional<platform::Identity> identity;  // which file it is, through links
};

}  // namespace

std::string full_path(const package::Package& p, const std::string& relative) {
  return platform::is_absolute(relative) ? relative : platform::join(p.dir, relative);
}

namespace {

const std::string& text_of(const Work& w) { return w.source ? w.source->text() : w.text; }

// Tokenises `w` once: its tokens, the declarations that may bring cairnmark
// in under a name, and its modules.
void tokenise(Work& w, const text_host::LexOptions& lex) {
  if (w.lexed || !w.read_error.empty()) return;
  w.lexed = true;
  w.source = std::make_unique<text_host::Source>(std::move(w.text));
  Result<TokenStream, text_host::LexError> tokens = w.source->parse(lex);
  if (!tokens.ok()) {
    w.lex_error = tokens.take_error();
    return;
  }
  w.declarations = uses::declarations(tokens.value());
  w.modules = modules::declared(tokens.value());
  w.tokens = tokens.take();
}

bool is_mod_rs(const std::string& path) {
  return path == "mod.rs" || (path.size() > 7 && path.compare(path.size() - 7, 7, "/mod.rs") == 0);
}

// The target roots of `p` inside its directory, relative to it.
std::vector<std::string> roots_of(const package::Package& p) {
  std::vector<std::string> out;
  for (const package::Target& t : p.targets) {
    std::optional<std::string> file = platform::below(t.src_path, p.dir);
    if (file && !file->empty()) out.push_back(std::move(*file));
  }
  return out;
}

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

// Follows the modules and includes of the files `from` (each with whether
// its submodules sit beside it) through `work`, adding to it each file the
// build reads that the listing left out: outside the package's directory,
// or behind a link to a file outside it. One that exists and cannot be read
// is added to `problems`; one that does not exist is left, as a `mod` whose
// other candidate is the file, or one configured away. A listed file is
// followed further only when it may name a file by its path, unless
// `everything`: its plain `mod`s load listed files. Answers the files
// reached, `from` included.
std::set<std::string> follow(const package::Package& p, const text_host::LexOptions& lex, const Options& options,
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
      const std::string full = full_path(p, relative);
      std::error_code error;
      if (!std::filesystem::exists(platform::native(full), error)) continue;
      auto problem = std::find_if(problems.begin(), problems.end(),
                                  [&](const sources::Problem& q) { return q.path == relative; });
      if (problem != problems.end() && problem->reason != sources::OUTSIDE_LINK) continue;
      if (problem != problems.end()) problems.erase(problem);
      Work w;
      w.relative = relative;
      Result<std::string, sources::ReadError> text = sources::read(full, options.max_file_size);
      if (!text.ok()) {
        problems.push_back(sources::Problem{relative, text.error().reason + " (the build reads it)"});
        reached.insert(relative);
        continue;
      }
      w.text = text.take();
      w.identity = platform::identity(full);
      work.push_back(std::move(w));
      found = index.emplace(relative, work.size() - 1).first;
    }
    reached.insert(relative);
    Work& w = work[found->second];
    if (!w.read_error.empty()) continue;
    const std::string& text = text_of(w);
    if (!everything && found->second < listed && !may_name_a_file(text)) continue;
    if (text.find("mod") == std::string::npos && text.find("include") == std::string::npos) continue;
    tokenise(w, lex);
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
// `include!`), tokenised first in parallel; and when the listing left out
// a link to a file outside the package, through the whole module tree from
// the target roots, since a plain `mod` may load it.
void add_files_outside(const package::Package& p, const text_host::LexOptions& lex, const Options& options,
                       std::vector<Work>& work, std::vector<sources::Problem>& problems) {
  const std::vector<std::string> roots = roots_of(p);
  std::vector<size_t> seeds;
  for (size_t i = 0; i < work.size(); ++i) {
    if (work[i].read_error.empty() && may_name_a_file(text_of(work[i]))) seeds.push_back(i);
  }
  parallel_for(seeds.size(), options.jobs, [&](size_t k) { tokenise(work[seeds[k]], lex); });
  std::vector<std::pair<std::string, bool>> from;
  for (size_t i : seeds) {
    const bool root = std::find(roots.begin(), roots.end(), work[i].relative) != roots.end();
    from.emplace_back(work[i].relative, root || is_mod_rs(work[i].relative));
  }
  const bool links_left_out = std::any_of(problems.begin(), problems.end(), [](const sources::Problem& q) {
    return q.reason == sources::OUTSIDE_LINK;
  });
  if (links_left_out) {
    for (const std::string& r : roots) from.emplace_back(r, true);
  }
  follow(p, lex, options, std::move(from), links_left_out, work, problems);
}

// Keeps one path of each file that `work` holds under several (a link and
// its target, hard links), so that it is searched and written once: the
// path the module tree reaches, else one that is no link, else the first.
void drop_aliases(const package::Package& p, const text_host::LexOptions& lex, const Options& options,
                  std::vector<Work>& work, std::vector<sources::Problem>& problems) {
  std::map<platform::Identity, std::vector<size_t>> paths;
  for (size_t i = 0; i < work.size(); ++i) {
    if (work[i].identity) paths[*work[i].identity].push_back(i);
  }
  if (std::all_of(paths.begin(), paths.end(), [](const auto& e) { return e.second.size() < 2; })) return;
  std::vector<std::pair<std::string, bool>> from;
  for (const std::string& r : roots_of(p)) from.emplace_back(r, true);
  const std::set<std::string> tree = follow(p, lex, options, std::move(from), true, work, problems);
  std::vector<bool> dropped(work.size(), false);
  for (const auto& [identity, all] : paths) {
    if (all.size() < 2) continue;
    auto rank = [&](size_t i) {
      if (tree.count(work[i].relative) > 0) return 0;
      return platform::is_symbolic_link(full_path(p, work[i].relative)) ? 2 : 1;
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

// What a module in a file of its own sees through `use super::*`: for each
// file of `work`, the top-level bindings of cairnmark's names of the file
// whose `mod name;` loads it, or null. A file that may glob its parent's
// names is tokenised when its parent binds some, so a chain of such modules
// below a `use cairnmark::*;` is followed; `store` keeps the bindings.
std::vector<const uses::Bindings*> parent_bindings(const package::Package& p, std::vector<Work>& work,
                                                   const uses::Names& names, const text_host::LexOptions& lex,
                                                   std::vector<uses::Bindings>& store) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < work.size(); ++i) index.emplace(work[i].relative, i);
  const std::vector<std::string> roots = roots_of(p);
  const auto submodules_beside = [&](const std::string& file) {
    return is_mod_rs(file) || std::find(roots.begin(), roots.end(), file) != roots.end();
  };
  store.assign(work.size(), uses::Bindings{});
  std::vector<size_t> parent(work.size(), SIZE_MAX);
  std::vector<int> state(work.size(), 0);  // 0 not done, 1 in progress, 2 done
  // The bindings of file `i`, its parents' first.
  const std::function<const uses::Bindings*(size_t)> of = [&](size_t i) -> const uses::Bindings* {
    if (state[i] == 1) return nullptr;  // a cycle of `#[path]`s
    if (state[i] == 0) {
      state[i] = 1;
      const uses::Bindings* above = parent[i] == SIZE_MAX ? nullptr : of(parent[i]);
      if (work[i].tokens) store[i] = uses::bindings(*work[i].tokens, names, above);
      state[i] = 2;
    }
    return store[i].empty() ? nullptr : &store[i];
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < work.size(); ++i) {
      for (const modules::Declared& d : work[i].modules) {
        if (!d.inline_path.empty() || d.include) continue;
        for (const std::string& c : modules::candidates(work[i].relative, submodules_beside(work[i].relative), d)) {
          auto child = index.find(c);
          if (child != index.end() && parent[child->second] == SIZE_MAX) parent[child->second] = i;
        }
      }
    }
    std::fill(state.begin(), state.end(), 0);
    for (size_t i = 0; i < work.size(); ++i) {
      Work& w = work[i];
      if (w.lexed || !w.read_error.empty() || parent[i] == SIZE_MAX || !may_import_parent(w.text) || of(parent[i]) == nullptr) continue;
      tokenise(w, lex);
      changed = true;
    }
  }
  std::fill(state.begin(), state.end(), 0);
  std::vector<const uses::Bindings*> out(work.size(), nullptr);
  for (size_t i = 0; i < work.size(); ++i) {
    if (parent[i] != SIZE_MAX) out[i] = of(parent[i]);
  }
  return out;
}

void analyze_package(const package::Package& p, const std::string& root, const Options& options,
                     Survey& out) {
  const std::string prefix = shown_prefix(p.dir, root);
  const sources::Listing listing = sources::list(p.dir);
  std::vector<sources::Problem> problems = listing.problems;
  std::vector<Work> work(listing.files.size());
  parallel_for(work.size(), options.jobs, [&](size_t i) {
    work[i].relative = listing.files[i];
    const std::string full = platform::join(p.dir, listing.files[i]);
    Result<std::string, sources::ReadError> text = sources::read(full, options.max_file_size);
    if (text.ok()) {
      work[i].text = text.take();
      work[i].identity = platform::identity(full);
    } else {
      work[i].read_error = text.error().reason;
    }
  });
  text_host::LexOptions lex;
  lex.edition = package::edition_year(p.edition);
  add_files_outside(p, lex, options, work, problems);
  drop_aliases(p, lex, options, work, problems);
  for (const sources::Problem& problem : problems) {
    out.skipped.push_back(Skipped{shown(prefix, problem.path), problem.reason, nullptr, 0,
                                  problem.directory ? "" : problem.path, &p});
  }
  // Tokenise the files that hold a word a use needs; the names found may add
  // words, so repeat with those until there are no new ones.
  uses::Names names{package::crate_names(p), {}};
  std::vector<std::string> searched;  // the words already searched for
  for (;;) {
    std::vector<std::string> fresh;
    for (const std::string& w : uses::words(names)) {
      if (std::find(searched.begin(), searched.end(), w) == searched.end()) fresh.push_back(w);
    }
    if (fresh.empty()) break;
    searched.insert(searched.end(), fresh.begin(), fresh.end());
    parallel_for(work.size(), options.jobs, [&](size_t i) {
      Work& w = work[i];
      if (w.lexed || !w.read_error.empty() || !holds_any(w.text, fresh)) return;
      tokenise(w, lex);
    });
    std::vector<uses::Declaration> all;
    for (const Work& w : work) all.insert(all.end(), w.declarations.begin(), w.declarations.end());
    names = uses::names(package::crate_names(p), all);
  }
  std::vector<uses::Bindings> bindings;
  const std::vector<const uses::Bindings*> parents = parent_bindings(p, work, names, lex, bindings);
  parallel_for(work.size(), options.jobs, [&](size_t i) {
    if (work[i].tokens) work[i].found = uses::find(*work[i].tokens, names, parents[i]);
    if (!options.keep_tokens) work[i].tokens.reset();
  });
  for (Work& w : work) {
    auto file = std::make_unique<File>();
    file->package = &p;
    file->path = shown(prefix, w.relative);
    file->relative = w.relative;
    if (!w.read_error.empty()) {
      out.skipped.push_back(Skipped{file->path, w.read_error, nullptr, 0, w.relative, &p});
      continue;
    }
    file->modules_known = w.source != nullptr && !w.lex_error;
    file->modules = std::move(w.modules);
    file->source = w.source ? std::move(w.source) : std::make_unique<text_host::Source>(std::move(w.text));
    file->tokens = std::move(w.tokens);
    file->lines = std::make_unique<report::Lines>(file->source->text());
    if (w.lex_error) {
      out.skipped.push_back(Skipped{file->path, "not Rust source: " + w.lex_error->message + "; the file is skipped",
                                    file.get(), w.lex_error->offset, w.relative, &p});
    }
    if (w.found.too_deep) {
      out.skipped.push_back(Skipped{file->path,
                                    "groups nested more than " + std::to_string(uses::MAX_NESTING) +
                                        " deep were not searched",
                                    nullptr, 0, w.relative, &p});
    }
    for (uses::Use& use : w.found.uses) {
      const std::optional<text_host::Range> b = file->source->range(use.begin);
      const std::optional<text_host::Range> e = file->source->range(use.end);
      const size_t begin = b ? b->begin : 0;
      const size_t end = e ? e->end : begin;
      uses::Reading reading = uses::read(use);
      const report::Position at = file->lines->position(begin);
      file->uses.push_back(Found{std::move(use), std::move(reading), begin, end, at});
      ++out.uses;
    }
    out.files.push_back(std::move(file));
  }
}

// The `mod name;` declarations of `file`: as read with its uses, or read
// now; none when it is not Rust source or cannot declare any.
std::vector<modules::Declared> declared_in(const File& file) {
  if (file.modules_known) return file.modules;
  const std::string& text = file.source->text();
  if (text.find("mod") == std::string::npos) return {};
  text_host::Source source(text);
  text_host::LexOptions lex;
  lex.edition = package::edition_year(file.package->edition);
  Result<TokenStream, text_host::LexError> tokens = source.parse(lex);
  if (!tokens.ok()) return {};
  return modules::declared(tokens.value());
}

// The files of `p`'s targets' module trees, relative to its directory,
// followed a level at a time, the files of a level read in parallel.
std::set<std::string> module_tree(const package::Package& p, const std::map<std::string, const File*>& files) {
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
      for (const modules::Declared& d : declared_in(*found->second)) {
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
  for (const auto& [p, files] : by_package) trees[p] = module_tree(*p, files);
  for (const Skipped& s : analysis.skipped) {
    if (s.package != nullptr && trees.find(s.package) == trees.end()) trees[s.package] = module_tree(*s.package, {});
  }
  for (auto& f : analysis.files) f->in_build = trees[f->package].count(f->relative) > 0;
  for (Skipped& s : analysis.skipped) {
    // A directory that could not be read may hold anything: it stays in.
    if (s.package != nullptr && !s.relative.empty()) s.in_build = trees[s.package].count(s.relative) > 0;
  }
}

std::optional<text_host::Range> range(const File& file, Span span) { return file.source->range(span); }

Survey analyze(const std::vector<const package::Package*>& packages,
                 const std::string& workspace_root, const Options& options) {
  Survey out;
  for (const package::Package* p : packages) analyze_package(*p, workspace_root, options, out);
  return out;
}

}  // namespace cairnmark::analysis
