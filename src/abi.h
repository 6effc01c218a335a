/* The C interface between the Rust bridge (src/bridge.rs) and the C++ core.
 *
 * One call expands one macro. Token streams cross as a flat array of records
 * plus one text buffer: a group's record is followed by its contents and
 * records the index one past its last content record, so nesting costs no
 * pointers and no recursion. Spans, compiler tokens and compiler streams
 * cross as u32 handles into tables that only the Rust side can resolve.
 * Nothing unwinds across: the core throws nothing (an allocation failure in a
 * core built without exceptions ends the process; with them, every export
 * catches all C++ exceptions and returns a status), and the Rust callback
 * catches every panic. Each side frees what it
 * allocates; C++ output is released with cairnmark_output_free. This header
 * is plain C and mirrored by hand in bridge.rs, sizes pinned on both sides. */
#ifndef CAIRNMARK_ABI_H
#define CAIRNMARK_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CM_NOEXCEPT noexcept
extern "C" {
#else
#define CM_NOEXCEPT
#endif

/* cm_record.kind */
enum {
  CM_KIND_GROUP = 0,
  CM_KIND_IDENT = 1,
  CM_KIND_PUNCT = 2,
  CM_KIND_LITERAL = 3,
  /* Output only: the compiler stream with handle `origin` stands here. */
  CM_KIND_SPLICE = 4
};

/* cm_record.delimiter, for groups */
enum { CM_DELIM_PARENTHESIS = 0, CM_DELIM_BRACE = 1, CM_DELIM_BRACKET = 2, CM_DELIM_NONE = 3 };

/* cm_record.spacing, for puncts */
enum { CM_SPACING_ALONE = 0, CM_SPACING_JOINT = 1 };

/* cm_record.flags */
enum {
  /* A literal made by Literal::string: its text is the unescaped value. */
  CM_FLAG_STRING_VALUE = 1
};

/* One token tree. A record whose origin is not 0 stands for the compiler's
 * own token with that handle; in output such a record carries no text and a
 * group no contents (end is its index + 1), and a span other than the one
 * the token came with means "give the compiler's token this span". Records
 * with origin 0 were made by the library and carry everything. */
typedef struct cm_record {
  uint8_t kind;
  uint8_t delimiter;
  uint8_t spacing;
  uint8_t flags;
  uint32_t ch;          /* punct: the character */
  uint32_t span;        /* span handle; 0 is Span::call_site() */
  uint32_t origin;      /* compiler token handle (splice: stream handle); 0 = none */
  uint32_t end;         /* group: index one past its last content record */
  uint32_t text_offset; /* ident, literal: the text in cm_tokens.text */
  uint32_t text_len;
} cm_record;

/* A token stream: records in order, texts in one buffer. */
typedef struct cm_tokens {
  const cm_record* records;
  size_t len;
  const char* text;
  size_t text_len;
} cm_tokens;

/* Statuses. */
enum {
  CM_OK = 0,
  CM_ERR_INTERNAL = 1, /* the core failed; cm_output.message says how */
  CM_ERR_INPUT = 2,    /* malformed records or an unknown macro id */
  CM_ERR_LOADER = 3,   /* the callback could not deliver a stream */
  CM_ERR_TOO_LARGE = 4 /* the output does not fit u32 offsets */
};

/* Macro ids, in declaration order: the ten, then scope. */
enum {
  CM_MACRO_STABLE = 0,
  CM_MACRO_BETA = 1,
  CM_MACRO_NIGHTLY = 2,
  CM_MACRO_SINCE = 3,
  CM_MACRO_BEFORE = 4,
  CM_MACRO_NOT = 5,
  CM_MACRO_ANY = 6,
  CM_MACRO_ALL = 7,
  CM_MACRO_ATTR = 8,
  CM_MACRO_CFG = 9,
  CM_MACRO_SCOPE = 10
};

/* Asked for the records of the compiler stream `handle` when the core first
 * reads it. Fills *out with buffers the callee owns and keeps valid until
 * cairnmark_expand returns; returns CM_OK or a failure status. */
typedef int32_t (*cm_loader)(void* ctx, uint32_t handle, cm_tokens* out);

/* Set in the handle passed to the loader: asks for the stream as the compiler
 * prints it, in out->text, with no records. A loader that cannot returns a
 * failure status, and the core reads the records when it needs them. */
#define CM_LOAD_TEXT 0x80000000u

/* The result of one expansion, owned by the core. */
typedef struct cm_output {
  cm_tokens tokens;    /* on CM_OK: the macro's output */
  const char* message; /* on failure: what went wrong (may be NULL) */
  size_t message_len;
  void* owner; /* for cairnmark_output_free */
} cm_output;

/* Expands macro `macro_id` over `args`. `item` is the handle of the annotated
 * item's stream, 0 for an empty item (and for cfg, which has none); it is read
 * through `loader` only if the macro looks at it. Fills *out in every case;
 * returns CM_OK or a failure status, with *out's message set. */
int32_t cairnmark_expand(uint32_t macro_id, const cm_tokens* args, uint32_t item, cm_loader loader,
                         void* loader_ctx, cm_output* out) CM_NOEXCEPT;

/* Releases what cairnmark_expand put in *out; the struct may be reused. */
void cairnmark_output_free(cm_output* out) CM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CAIRNMARK_ABI_H */
