/*
 * Token streams here are reference-counted, copy-on-write lists of trees, in which a stream kept
 * by the host stands as a handle at a position. Iter::next and trees() fetch a handle's contents
 * through the loader that a LoaderScope has installed on the current thread, and do not store the
 * result back in the stream. Changes go through make_unique, which first separates a
 * representation that other streams share. A TokenTree holds one of four token kinds in
 * hand-managed storage, so its copy, move and destroy steps all switch on the kind.
 */
#include "proc_macro.hpp"

#include <cstdio>

namespace cairnmark {

namespace {
// Both loaders are called with this one context, so the three are installed and restored together.
// Being per thread, a scope on one thread gives no loader to another.
thread_local host::Loader current_loader = nullptr;
thread_local void* current_context = nullptr;
thread_local host::TextLoader current_text_loader = nullptr;

// Outside a LoaderScope a handle reads as an empty stream rather than failing.
TokenStream load_host_stream(uint32_t handle) {
  if (current_loader == nullptr) return TokenStream();
  return current_loader(current_context, handle);
}

// Appends `ch` as Rust's string escaping writes it.
void escape_char(unsigned char ch, String& out) {
  switch (ch) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (ch < 0x20 || ch == 0x7f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(ch));
    out += buf;
    return;
  }
  out += static_cast<char>(ch);
}
}  // namespace

namespace host {
// Scopes nest: each one remembers what it replaced and its destructor puts that back, so they must
// end in the reverse of the order they began.
LoaderScope::LoaderScope(Loader loader, void* context, TextLoader text_loader)
    : previous_loader_(current_loader),
      previous_context_(current_context),
      previous_text_loader_(current_text_loader) {
  current_loader = loader;
  current_context = context;
  current_text_loader = text_loader;
}
LoaderScope::~LoaderScope() {
  current_loader = previous_loader_;
  current_context = previous_context_;
  current_text_loader = previous_text_loader_;
}
}  // namespace host

// ---- TokenStream -----------------------------------------------------------

Option<String> TokenStream::host_text() const {
  // Only a stream that is exactly one host handle has a host text; a single tree beside it, or a
  // second handle, gives none.
  if (!rep_ || !rep_->trees.empty() || rep_->hosts.size() != 1) return none;
  if (current_text_loader == nullptr) return none;
  String text;
  if (!current_text_loader(current_context, rep_->hosts[0].handle, text)) return none;
  return text;
}

TokenStream::TokenStream(const TokenStream& other) : rep_(other.rep_) {
  if (rep_ != nullptr) ++rep_->sharers;
}

// `other` is already a copy or a moved-in value, so swapping pointers is enough and
// self-assignment is harmless.
TokenStream& TokenStream::operator=(TokenStream other) noexcept {
  Rep* old = rep_;
  rep_ = other.rep_;
  other.rep_ = old;  // released with `other`
  return *this;
}

TokenStream::~TokenStream() {
  if (rep_ != nullptr && --rep_->sharers == 0) delete rep_;
}

TokenStream::Rep::~Rep() {
  // A deeply nested stream would otherwise be released by one recursive call
  // per level; instead, the groups' streams that only we hold are detached and
  // released from a list, each with no nested stream left to recurse into.
  Rep* released = nullptr;
  detach_nested(released);
  while (released != nullptr) {
    // The link is read and the nested streams are moved to the list before the delete, since the
    // delete runs this destructor again for `rep`, which then finds nothing left to detach.
    Rep* rep = released;
    released = rep->next_released;
    rep->detach_nested(released);
    delete rep;
  }
}

void TokenStream::Rep::detach_nested(Rep*& released) {
  for (TokenTree& tree : trees) {
    Group* group = tree.group();
    if (group == nullptr) continue;
    TokenStream inner = std::move(*group).take_stream();
    // With a count of 1, `inner` is the last holder, so its representation moves to the list and
    // the pointer is cleared to keep `inner` from releasing it too. A stream that others still
    // hold merely loses this one share.
    if (inner.rep_ != nullptr && inner.rep_->sharers == 1) {
      inner.rep_->next_released = released;
      released = inner.rep_;
      inner.rep_ = nullptr;
    }
  }
}

TokenStream::TokenStream(TokenTree tree) : rep_(new Rep()) {
  rep_->trees.push_back(std::move(tree));
}

TokenStream::TokenStream(Vec<TokenTree> trees) {
  // An empty list leaves the null representation, so empty streams allocate nothing.
  if (trees.empty()) return;
  rep_ = new Rep();
  rep_->trees = std::move(trees);
}

TokenStream TokenStream::from_host(uint32_t handle) {
  TokenStream stream(new Rep());
  // The handle stands before tree 0 and is not loaded yet.
  stream.rep_->hosts.push_back({0, handle});
  return stream;
}

// A handle counts as content without being loaded, so a host stream that turns out to hold no
// tokens is still not empty here.
bool TokenStream::is_empty() const {
  return rep_ == nullptr || (rep_->trees.empty() && rep_->hosts.empty());
}

TokenStream::Rep& TokenStream::make_unique() {
  if (rep_ == nullptr) {
    rep_ = new Rep();
  } else if (rep_->sharers > 1) {
    Rep* copy = new Rep(*rep_);
    // At least one other stream still holds the old representation, so this count cannot reach
    // zero.
    --rep_->sharers;
    rep_ = copy;
  }
  return *rep_;
}

// A handle at the very end keeps its place before the new tree: its position equals the new tree's
// index, and Iter::next delivers handles first.
void TokenStream::extend(TokenTree tree) { make_unique().trees.push_back(std::move(tree)); }

void TokenStream::extend(TokenStream stream) {
  if (stream.is_empty()) return;
  if (is_empty()) {
    *this = std::move(stream);
    return;
  }
  Rep& rep = make_unique();
  const Rep& added = *stream.rep_;
  // Each host stream of `added` keeps its place among the trees after ours.
  for (const Rep::Splice& splice : added.hosts)
    rep.hosts.push_back({rep.trees.size() + splice.before, splice.handle});
  for (const TokenTree& tree : added.trees) rep.trees.push_back(tree);
}

TokenStream::Iter TokenStream::into_iter() const { return Iter(*this); }

// Plain trees are used as they are and a lone handle gives its loaded stream's trees; only a
// mixture is flattened into a new list.
TreesRef TokenStream::trees() const {
  if (is_empty()) return TreesRef();
  if (rep_->hosts.empty()) return TreesRef(*this);
  if (rep_->trees.empty() && rep_->hosts.size() == 1) {
    return load_host_stream(rep_->hosts[0].handle).trees();
  }
  Vec<TokenTree> trees;
  Iter it = into_iter();
  while (Option<TokenTree> tree = it.next()) trees.push_back(std::move(*tree));
  return TreesRef(TokenStream(std::move(trees)));
}

// Delivers what is left of a loaded stream first, then a handle due at this position, then our own
// tree. With trees a, b and a handle before tree 1, the order is a, the handle's contents, b. The
// loop passes over handles that load as empty, takes several at one position in turn, and reaches
// one placed after the last tree.
Option<TokenTree> TokenStream::Iter::next() {
  for (;;) {
    if (const Rep* loaded = loaded_.rep_) {
      if (loaded_tree_ < loaded->trees.size()) return loaded->trees[loaded_tree_++];
      loaded_ = TokenStream();
    }
    const Rep* rep = stream_.rep_;
    if (rep == nullptr) return none;
    const auto& hosts = rep->hosts;
    if (host_ < hosts.size() && hosts[host_].before == tree_) {
      loaded_ = load_host_stream(hosts[host_++].handle);
      loaded_tree_ = 0;
      continue;
    }
    if (tree_ < rep->trees.size()) return rep->trees[tree_++];
    return none;
  }
}

// ---- TreesRef --------------------------------------------------------------

Group Group::new_(Delimiter delimiter, TokenStream stream) {
  return Group(delimiter, std::move(stream), Span::call_site(), 0);
}

Group Group::from_host(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin) {
  return Group(delimiter, std::move(stream), span, origin);
}

Ident Ident::new_(Str text, Span span) { return Ident(String(text), span, 0); }

Ident Ident::from_host(String text, Span span, uint32_t origin) {
  return Ident(std::move(text), span, origin);
}

Punct Punct::new_(char ch, Spacing spacing) { return Punct(ch, spacing, Span::call_site(), 0); }

Punct Punct::from_host(char ch, Spacing spacing, Span span, uint32_t origin) {
  return Punct(ch, spacing, span, origin);
}

// Keeps the quoted, escaped source text together with the plain value; a literal from the host has
// only its text.
Literal Literal::string(Str value) {
  String text;
  text.reserve(value.size() + 2);
  text += '"';
  for (char ch : value) escape_char(static_cast<unsigned char>(ch), text);
  text += '"';
  return Literal(std::move(text), String(value), Span::call_site(), 0);
}

Literal Literal::from_host(String text, Span span, uint32_t origin) {
  return Literal(std::move(text), none, span, origin);
}

// ---- TokenTree -------------------------------------------------------------

void TokenTree::copy_from(const TokenTree& other) {
  // The members are built in raw storage, so no token may be alive in this object when this runs.
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Group:
      new (&group_) Group(other.group_);
      break;
    case Kind::Ident:
      new (&ident_) Ident(other.ident_);
      break;
    case Kind::Punct:
      new (&punct_) Punct(other.punct_);
      break;
    case Kind::Literal:
      new (&literal_) Literal(other.literal_);
      break;
  }
}

// The source keeps its kind and a moved-from member, which its own destructor still has to
// destroy.
void TokenTree::move_from(TokenTree&& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Group:
      new (&group_) Group(std::move(other.group_));
      break;
    case Kind::Ident:
      new (&ident_) Ident(std::move(other.ident_));
      break;
    case Kind::Punct:
      new (&punct_) Punct(std::move(other.punct_));
      break;
    case Kind::Literal:
      new (&literal_) Literal(std::move(other.literal_));
      break;
  }
}

// The kind is left as it was, so a second call without a new token in between would destroy the
// same member twice.
void TokenTree::destroy() noexcept {
  switch (kind_) {
    case Kind::Group:
      group_.~Group();
      break;
    case Kind::Ident:
      ident_.~Ident();
      break;
    case Kind::Punct:
      punct_.~Punct();
      break;
    case Kind::Literal:
      literal_.~Literal();
      break;
  }
}

Span TokenTree::span() const {
  switch (kind_) {
    case Kind::Group:
      return group_.span();
    case Kind::Ident:
      return ident_.span();
    case Kind::Punct:
      return punct_.span();
    case Kind::Literal:
      return literal_.span();
  }
  return Span::call_site();
}

void TokenTree::set_span(Span span) {
  switch (kind_) {
    case Kind::Group:
      group_.set_span(span);
      break;
    case Kind::Ident:
      ident_.set_span(span);
      break;
    case Kind::Punct:
      punct_.set_span(span);
      break;
    case Kind::Literal:
      literal_.set_span(span);
      break;
  }
}

}  // namespace cairnmark
