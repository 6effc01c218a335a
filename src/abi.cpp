// The C side of the bridge: token records in, a macro call, token records out.
//
// Decoding turns the records of abi.h into the token model, every token
// keeping its span and origin handles; encoding walks the result and writes a
// token that still has its origin as just that handle, and a compiler stream
// that was never read as a splice record. Both walk nesting with explicit
// stacks, so depth costs heap, not call stack. No exception leaves this file:
// the crate compiles the core without exceptions where the compiler allows
// (g++, clang), and an allocation failure then ends the process, as it ends
// the compiler itself; compiled with them, each export turns one into a status.
#include "abi.h"

#include <cstdint>
#include <utility>

#include "lib.hpp"
#include "macros.hpp"
#include "proc_macro.hpp"
#include "result.hpp"
#include "text.hpp"

// Built with exceptions (the tool), the C entry catches what the standard
// library throws.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define CM_EXCEPTIONS 1
#else
#define CM_EXCEPTIONS 0
#endif
#if CM_EXCEPTIONS
#include <exception>
#endif

static_assert(sizeof(cm_record) == 28, "cm_record layout is mirrored in bridge.rs");
static_assert(alignof(cm_record) == 4, "cm_record layout is mirrored in bridge.rs");
static_assert(sizeof(cm_tokens) == 4 * sizeof(void*), "cm_tokens layout is mirrored in bridge.rs");
static_assert(sizeof(cm_output) == 7 * sizeof(void*), "cm_output layout is mirrored in bridge.rs");

namespace cairnmark {
namespace {

// Why a call failed: a status of abi.h and a fixed message, copied into the
// output only when the failure is reported. Status CM_OK is no failure.
struct Failure {
  int32_t status;
  const char* message;

  bool failed() const { return status != CM_OK; }
};

constexpr Failure kNoFailure{CM_OK, nullptr};

Failure malformed(const char* what) { return Failure{CM_ERR_INPUT, what}; }

// ---- Decoding --------------------------------------------------------------

// Whether the record's text lies inside the text buffer.
bool text_in_bounds(const cm_tokens& tokens, const cm_record& record) {
  return record.text_offset <= tokens.text_len &&
         record.text_len <= tokens.text_len - record.text_offset;
}

// The record's text, which must be in bounds (the buffer may be null when
// the text is empty).
String text_of(const cm_tokens& tokens, const cm_record& record) {
  if (record.text_len == 0) return String();
  return String(tokens.text + record.text_offset, record.text_len);
}

// The delimiter of a group record; nullopt for an unknown value.
Option<Delimiter> delimiter_of(uint8_t value) {
  switch (value) {
    case CM_DELIM_PARENTHESIS:
      return Delimiter::Parenthesis;
    case CM_DELIM_BRACE:
      return Delimiter::Brace;
    case CM_DELIM_BRACKET:
      return Delimiter::Bracket;
    case CM_DELIM_NONE:
      return Delimiter::None;
    default:
      return none;
  }
}

// Appends the tree of a non-group record to `trees`. Returns what is wrong
// with the record (an unknown kind, a text out of bounds or a punct that is
// not ASCII), or nullptr.
const char* decode_leaf(const cm_tokens& tokens, const cm_record& record, Vec<TokenTree>& trees) {
  Span span(record.span);
  if (record.kind == CM_KIND_PUNCT) {
    if (record.ch == 0 || record.ch > 0x7f || record.spacing > CM_SPACING_JOINT)
      return "bad punct record";
    Spacing spacing = record.spacing == CM_SPACING_JOINT ? Spacing::Joint : Spacing::Alone;
    trees.push_back(Punct::from_host(static_cast<char>(record.ch), spacing, span, record.origin));
    return nullptr;
  }
  if (!text_in_bounds(tokens, record)) return "token text out of bounds";
  if (record.kind == CM_KIND_IDENT) {
    trees.push_back(Ident::from_host(text_of(tokens, record), span, record.origin));
  } else if (record.kind == CM_KIND_LITERAL) {
    trees.push_back(Literal::from_host(text_of(tokens, record), span, record.origin));
  } else {
    return "unknown token kind";
  }
  return nullptr;
}

// The number of trees at the top of records [begin, end), each group
// counted once, so that a stream's trees are allocated once. Stops at a
// group end that does not fit, which decode then reports.
size_t count_trees(const cm_tokens& tokens, size_t begin, size_t end) {
  size_t count = 0;
  for (size_t i = begin; i < end; ++count) {
    const cm_record& record = tokens.records[i];
    if (record.kind != CM_KIND_GROUP) {
      ++i;
    } else if (record.end > i && record.end <= end) {
      i = record.end;
    } else {
      break;
    }
  }
  return count;
}

// The stream that `tokens` holds; fails on malformed records.
Result<TokenStream, Failure> decode(const cm_tokens& tokens) {
  struct Frame {
    Frame(const cm_tokens& tokens, size_t record_, size_t begin, size_t end_)
        : record(record_), end(end_) {
      trees.reserve(count_trees(tokens, begin, end_));
    }
    size_t record;  // the group's record; unused for the outermost frame
    size_t end;
    Vec<TokenTree> trees;
  };
  if ((tokens.len != 0 && tokens.records == nullptr) ||
      (tokens.text_len != 0 && tokens.text == nullptr))
    return malformed("null token buffer");
  Vec<Frame> stack;
  stack.push_back(Frame(tokens, 0, 0, tokens.len));
  size_t i = 0;
  for (;;) {
    while (stack.size() > 1 && i == stack.back().end) {
      Frame done = std::move(stack.back());
      stack.pop_back();
      const cm_record& record = tokens.records[done.record];
      Group group =
          Group::from_host(*delimiter_of(record.delimiter), TokenStream(std::move(done.trees)),
                           Span(record.span), record.origin);
      stack.back().trees.push_back(std::move(group));
    }
    if (i == tokens.len) break;
    const cm_record& record = tokens.records[i];
    if (record.kind == CM_KIND_GROUP) {
      if (!delimiter_of(record.delimiter)) return malformed("bad group delimiter");
      if (record.end <= i || record.end > stack.back().end) return malformed("bad group end");
      stack.push_back(Frame(tokens, i, i + 1, record.end));
      ++i;
      continue;
    }
    if (const char* problem = decode_leaf(tokens, record, stack.back().trees))
      return malformed(problem);
    ++i;
  }
  return TokenStream(std::move(stack.back().trees));
}

// ---- Encoding --------------------------------------------------------------

// The records and text of one output, owned by the core until freed.
struct Owned {
  Vec<cm_record> records;
  String text;
  String message;
};

class Encoder {
 public:
  explicit Encoder(Owned& owned) : owned_(owned) {}

  // Appends `stream`'s records; fails when the output outgrows u32 offsets.
  Failure encode(const TokenStream& stream);

 private:
  // One entry of a stream: a tree, or (tree == nullptr) an unread host stream.
  struct Entry {
    const TokenTree* tree;
    uint32_t host;
  };
  struct Frame {
    Vec<Entry> entries;
    size_t next;
    size_t group_record;  // the record whose `end` is set when the frame ends
  };
  static constexpr size_t kNoGroup = SIZE_MAX;

  static Vec<Entry> entries_of(const TokenStream& stream);
  // Appends the record of `tree`; returns its index.
  size_t put_tree(const TokenTree& tree);
  // Sets the text fields of `record` to `text`, appended to the buffer.
  void put_text(cm_record& record, const String& text);

  Owned& owned_;
};

Vec<Encoder::Entry> Encoder::entries_of(const TokenStream& stream) {
  Vec<Entry> entries;
  stream.visit(
      [&entries](const TokenTree& tree) {
        entries.push_back(Entry{&tree, 0});
      },
      [&entries](uint32_t handle) {
        entries.push_back(Entry{nullptr, handle});
      });
  return entries;
}

void Encoder::put_text(cm_record& record, const String& text) {
  record.text_offset = static_cast<uint32_t>(owned_.text.size());
  record.text_len = static_cast<uint32_t>(text.size());
  owned_.text += text;
}

size_t Encoder::put_tree(const TokenTree& tree) {
  cm_record record{};
  record.span = tree.span().handle();
  if (const Group* group = tree.group()) {
    record.kind = CM_KIND_GROUP;
    record.delimiter = static_cast<uint8_t>(group->delimiter());
    record.origin = group->origin();
  } else if (const Ident* ident = tree.ident()) {
    record.kind = CM_KIND_IDENT;
    record.origin = ident->origin();
    if (record.origin == 0) put_text(record, ident->text());
  } else if (const Punct* punct = tree.punct()) {
    record.kind = CM_KIND_PUNCT;
    record.ch = static_cast<unsigned char>(punct->as_char());
    record.spacing = punct->spacing() == Spacing::Joint ? CM_SPACING_JOINT : CM_SPACING_ALONE;
    record.origin = punct->origin();
  } else if (const Literal* literal = tree.literal()) {
    record.kind = CM_KIND_LITERAL;
    record.origin = literal->origin();
    if (record.origin == 0 && literal->string_value()) {
      record.flags = CM_FLAG_STRING_VALUE;
      put_text(record, *literal->string_value());
    } else if (record.origin == 0) {
      put_text(record, literal->text());
    }
  }
  owned_.records.push_back(record);
  return owned_.records.size() - 1;
}

Failure Encoder::encode(const TokenStream& stream) {
  constexpr size_t kLimit = UINT32_MAX;
  Vec<Frame> stack;
  stack.push_back(Frame{entries_of(stream), 0, kNoGroup});
  while (!stack.empty()) {
    if (owned_.records.size() >= kLimit || owned_.text.size() >= kLimit)
      return Failure{CM_ERR_TOO_LARGE, "output too large"};
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      if (frame.group_record != kNoGroup)
        owned_.records[frame.group_record].end = static_cast<uint32_t>(owned_.records.size());
      stack.pop_back();
      continue;
    }
    Entry entry = frame.entries[frame.next++];
    if (entry.tree == nullptr) {
      cm_record splice{};
      splice.kind = CM_KIND_SPLICE;
      splice.origin = entry.host;
      owned_.records.push_back(splice);
      continue;
    }
    size_t index = put_tree(*entry.tree);
    const Group* group = entry.tree->group();
    if (group == nullptr) continue;
    if (group->origin() != 0) {
      // The compiler's own group comes back whole: no contents follow.
      owned_.records[index].end = static_cast<uint32_t>(index + 1);
      continue;
    }
    stack.push_back(Frame{entries_of(group->stream()), 0, index});
  }
  return kNoFailure;
}

// ---- One call --------------------------------------------------------------

struct LoaderContext {
  cm_loader loader;
  void* context;
  Failure failure;  // the first load that failed; kNoFailure while none has
};

// The host stream `handle`, read through the Rust callback; an empty stream
// when the callback or the decoding fails (the failure is kept for later).
TokenStream load(void* context, uint32_t handle) {
  LoaderContext& loader = *static_cast<LoaderContext*>(context);
  if (loader.failure.failed() || loader.loader == nullptr) {
    if (!loader.failure.failed()) loader.failure = Failure{CM_ERR_LOADER, "no loader for the item"};
    return TokenStream();
  }
  cm_tokens tokens{};
  if (loader.loader(loader.context, handle, &tokens) != CM_OK) {
    loader.failure = Failure{CM_ERR_LOADER, "the compiler's tokens could not be read"};
    return TokenStream();
  }
  Result<TokenStream, Failure> stream = decode(tokens);
  if (!stream.ok()) {
    loader.failure = stream.take_error();
    return TokenStream();
  }
  return stream.take();
}

// Host stream `handle` as the compiler prints it, through the Rust callback;
// false when the callback cannot print it, which is no failure.
bool load_text(void* context, uint32_t handle, String& text) {
  LoaderContext& loader = *static_cast<LoaderContext*>(context);
  if (loader.failure.failed() || loader.loader == nullptr || (handle & CM_LOAD_TEXT) != 0)
    return false;
  cm_tokens tokens{};
  if (loader.loader(loader.context, handle | CM_LOAD_TEXT, &tokens) != CM_OK) return false;
  if (tokens.len != 0 || (tokens.text == nullptr && tokens.text_len != 0)) return false;
  text = String(tokens.text == nullptr ? "" : tokens.text, tokens.text_len);
  return true;
}

// `cfg!` reads only its input; every other macro takes arguments and item.
TokenStream cfg_macro(TokenStream input, TokenStream /*item*/) {
  return lib::cfg(std::move(input));
}

// The entry points by macro number, in the order of abi.h's CM_MACRO_* (and
// of macros::ALL).
using EntryPoint = TokenStream (*)(TokenStream args, TokenStream item);
constexpr EntryPoint kEntryPoints[] = {
    lib::stable, lib::beta, lib::nightly, lib::since, lib::before, lib::not_,
    lib::any,    lib::all,  lib::attr,    cfg_macro,  lib::scope,
};
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == macros::COUNT,
              "one entry point per macro of macros::ALL, in the order of abi.h's numbers");

// Runs one expansion into `owned`; fails as the decoding, the macro id, the
// loader or the encoding fails.
Failure expand(uint32_t macro_id, const cm_tokens& args, uint32_t item, cm_loader loader,
               void* loader_ctx, Owned& owned) {
  Result<TokenStream, Failure> arguments = decode(args);
  if (!arguments.ok()) return arguments.take_error();
  if (macro_id >= macros::COUNT) return malformed("unknown macro");
  LoaderContext context{loader, loader_ctx, kNoFailure};
  host::LoaderScope scope(&load, &context, &load_text);
  TokenStream item_stream = item == 0 ? TokenStream() : TokenStream::from_host(item);
  TokenStream output = kEntryPoints[macro_id](arguments.take(), std::move(item_stream));
  if (context.failure.failed()) return context.failure;
  return Encoder(owned).encode(output);
}

void publish(cm_output* out, Owned* owned) {
  out->tokens.records = owned->records.data();
  out->tokens.len = owned->records.size();
  out->tokens.text = owned->text.data();
  out->tokens.text_len = owned->text.size();
  out->message = owned->message.data();
  out->message_len = owned->message.size();
  out->owner = owned;
}

// Puts `message` in *out as the message of a failure, without tokens.
void publish_message(cm_output* out, const char* message) {
  Owned* owned = new Owned();
  owned->message = message;
  publish(out, owned);
  out->tokens = cm_tokens{};
}

// Reports `status` with `message` in *out, dropping the message if even that
// allocation fails.
int32_t fail(cm_output* out, int32_t status, const char* message) noexcept {
  cairnmark_output_free(out);
#if CM_EXCEPTIONS
  try {
    publish_message(out, message);
  } catch (...) {
  }
#else
  publish_message(out, message);
#endif
  return status;
}

// The expansion into *out, which owns the buffers from the start, so that a
// failure frees them.
int32_t expand_into(uint32_t macro_id, const cm_tokens& args, uint32_t item, cm_loader loader,
                    void* loader_ctx, cm_output* out) {
  Owned* owned = new Owned();
  publish(out, owned);
  Failure failure = expand(macro_id, args, item, loader, loader_ctx, *owned);
  if (failure.failed()) return fail(out, failure.status, failure.message);
  publish(out, owned);  // the buffers have grown since
  return CM_OK;
}

}  // namespace
}  // namespace cairnmark

extern "C" int32_t cairnmark_expand(uint32_t macro_id, const cm_tokens* args, uint32_t item,
                                    cm_loader loader, void* loader_ctx,
                                    cm_output* out) CM_NOEXCEPT {
  using namespace cairnmark;
  if (out == nullptr) return CM_ERR_INPUT;
  *out = cm_output{};
  if (args == nullptr) return fail(out, CM_ERR_INPUT, "no arguments");
#if CM_EXCEPTIONS
  try {
    return expand_into(macro_id, *args, item, loader, loader_ctx, out);
  } catch (const std::exception& e) {
    return fail(out, CM_ERR_INTERNAL, e.what());
  } catch (...) {
    return fail(out, CM_ERR_INTERNAL, "unknown exception");
  }
#else
  return expand_into(macro_id, *args, item, loader, loader_ctx, out);
#endif
}

extern "C" void cairnmark_output_free(cm_output* out) CM_NOEXCEPT {
  if (out == nullptr) return;
  delete static_cast<cairnmark::Owned*>(out->owner);
  *out = cm_output{};
}
