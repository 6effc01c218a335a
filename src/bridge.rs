//! The compiler side of the bridge to the C++ core (`src/abi.h`).
//!
//! One macro call encodes its arguments as flat token records, calls
//! `cairnmark_expand` and turns the records it gets back into compiler tokens.
//! Every token it encodes gets a handle, the index of a clone of the compiler's
//! own token in a per-call table; the same handle names that token's span, and
//! handle 0 is `Span::call_site()`. A result record that carries a handle
//! becomes a clone of that original token, so its span, hygiene, raw-ness and
//! literal spelling survive; only tokens the core made are built here with the
//! compiler's constructors. The annotated item crosses as one stream handle and
//! is encoded only if the core asks for it through the loader callback.
//!
//! Nesting is walked with explicit stacks in both directions, and no panic or
//! C++ exception crosses the boundary: any failure becomes a compile error at
//! the call site. All of the crate's `unsafe` is in this file.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::panic::{self, AssertUnwindSafe};

// ---- The C interface, mirrored from src/abi.h ------------------------------

const KIND_GROUP: u8 = 0;
const KIND_IDENT: u8 = 1;
const KIND_PUNCT: u8 = 2;
const KIND_LITERAL: u8 = 3;
const KIND_SPLICE: u8 = 4;

const DELIM_PARENTHESIS: u8 = 0;
const DELIM_BRACE: u8 = 1;
const DELIM_BRACKET: u8 = 2;
const DELIM_NONE: u8 = 3;

const SPACING_ALONE: u8 = 0;
const SPACING_JOINT: u8 = 1;

const FLAG_STRING_VALUE: u8 = 1;

const OK: i32 = 0;
const ERR_LOADER: i32 = 3;

/// Set in a handle passed to the loader: print the stream instead.
const LOAD_TEXT: u32 = 0x8000_0000;

#[repr(C)]
#[derive(Clone, Copy, Default)]
struct Record {
    kind: u8,
    delimiter: u8,
    spacing: u8,
    flags: u8,
    ch: u32,
    span: u32,
    origin: u32,
    end: u32,
    text_offset: u32,
    text_len: u32,
}

#[repr(C)]
struct Tokens {
    records: *const Record,
    len: usize,
    text: *const u8,
    text_len: usize,
}

#[repr(C)]
struct Output {
    tokens: Tokens,
    message: *const u8,
    message_len: usize,
    owner: *mut c_void,
}

// The layouts src/abi.h states, checked at compile time: an array whose
// length is the size it must have takes an array of the actual size only
// when the two agree (a form every supported compiler accepts, unlike a
// panicking `assert!` in a constant).
const _: [(); 28] = [(); std::mem::size_of::<Record>()];
const _: [(); 4] = [(); std::mem::align_of::<Record>()];
const _: [(); 4 * std::mem::size_of::<usize>()] = [(); std::mem::size_of::<Tokens>()];
const _: [(); 7 * std::mem::size_of::<usize>()] = [(); std::mem::size_of::<Output>()];

type Loader = unsafe extern "C" fn(ctx: *mut c_void, handle: u32, out: *mut Tokens) -> i32;

extern "C" {
    fn cairnmark_expand(
        macro_id: u32,
        args: *const Tokens,
        item: u32,
        loader: Loader,
        loader_ctx: *mut c_void,
        out: *mut Output,
    ) -> i32;
    fn cairnmark_output_free(out: *mut Output);
}

/// The macros, numbered as the core numbers them.
#[derive(Clone, Copy)]
pub(crate) enum Macro {
    Stable = 0,
    Beta = 1,
    Nightly = 2,
    Since = 3,
    Before = 4,
    Not = 5,
    Any = 6,
    All = 7,
    Attr = 8,
    Cfg = 9,
    Scope = 10,
}

/// The stream handle of the annotated item (0 stands for an empty item).
const ITEM: u32 = 1;

/// Expands an attribute macro over its arguments and item.
pub(crate) fn attribute(which: Macro, args: TokenStream, item: TokenStream) -> TokenStream {
    guard(move || expand(which, args, item))
}

/// Expands the function-like macro over its input.
pub(crate) fn function(which: Macro, input: TokenStream) -> TokenStream {
    guard(move || expand(which, input, TokenStream::new()))
}

/// The output of `run`, or a compile error when it fails or panics.
fn guard<F: FnOnce() -> Result<TokenStream, String>>(run: F) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(run)) {
        Ok(Ok(stream)) => stream,
        Ok(Err(message)) => internal_error(&message),
        Err(payload) => {
            let message = if let Some(text) = payload.downcast_ref::<&str>() {
                text.to_string()
            } else if let Some(text) = payload.downcast_ref::<String>() {
                text.clone()
            } else {
                "panic".to_string()
            };
            internal_error(&message)
        }
    }
}

/// `compile_error! { "cairnmark: internal error: ..." }` at the call site,
/// built from constructors that accept these fixed shapes.
fn internal_error(message: &str) -> TokenStream {
    let text = format!("cairnmark: internal error: {}", message);
    let body = TokenTree::Literal(Literal::string(&text)).into();
    vec![
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Brace, body)),
    ]
    .into_iter()
    .collect()
}

// ---- One call --------------------------------------------------------------

/// Records and text of one encoded stream, kept alive while the core reads it.
#[derive(Default)]
struct Encoded {
    records: Vec<Record>,
    text: Vec<u8>,
}

impl Encoded {
    fn as_tokens(&self) -> Tokens {
        Tokens {
            records: self.records.as_ptr(),
            len: self.records.len(),
            text: self.text.as_ptr(),
            text_len: self.text.len(),
        }
    }
}

/// The state of one macro call, reachable from the loader callback.
struct Call {
    /// Handle k names `tokens[k - 1]` and its span.
    tokens: Vec<TokenTree>,
    item: TokenStream,
    /// Streams handed to the core by the loader; freed when the call ends.
    loaded: Vec<Encoded>,
}

fn expand(which: Macro, args: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let item_handle = if item.is_empty() { 0 } else { ITEM };
    let mut call = Call {
        tokens: Vec::new(),
        item,
        loaded: Vec::new(),
    };
    let args = call.encode(args)?;
    let mut output = OutputGuard(Output {
        tokens: Tokens {
            records: std::ptr::null(),
            len: 0,
            text: std::ptr::null(),
            text_len: 0,
        },
        message: std::ptr::null(),
        message_len: 0,
        owner: std::ptr::null_mut(),
    });
    let status = unsafe {
        // The core reads `args` and calls `load` with `call` only during this
        // call; neither is touched here until it returns.
        cairnmark_expand(
            which as u32,
            &args.as_tokens(),
            item_handle,
            load,
            &mut call as *mut Call as *mut c_void,
            &mut output.0,
        )
    };
    drop(args);
    if status != OK {
        return Err(output.message(status));
    }
    let (records, text) = output.contents();
    call.decode(records, text)
}

/// Owns what the core returned and frees it through the core.
struct OutputGuard(Output);

impl OutputGuard {
    /// The records and text of a successful call.
    fn contents(&self) -> (&[Record], &[u8]) {
        let tokens = &self.0.tokens;
        // The core keeps these buffers alive until cairnmark_output_free.
        unsafe {
            (
                slice(tokens.records, tokens.len),
                slice(tokens.text, tokens.text_len),
            )
        }
    }

    /// What the core said about a failure with `status`.
    fn message(&self, status: i32) -> String {
        let bytes = unsafe { slice(self.0.message, self.0.message_len) };
        if bytes.is_empty() {
            format!("status {}", status)
        } else {
            String::from_utf8_lossy(bytes).into_owned()
        }
    }
}

impl Drop for OutputGuard {
    fn drop(&mut self) {
        unsafe { cairnmark_output_free(&mut self.0) }
    }
}

/// A slice over a C buffer, which may be null when empty.
unsafe fn slice<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    if len == 0 || ptr.is_null() {
        &[]
    } else {
        std::slice::from_raw_parts(ptr, len)
    }
}

/// The loader callback: encodes the item for the core, or with LOAD_TEXT in
/// the handle prints it as text. Returns ERR_LOADER for an unknown handle or
/// a panic, which never leaves this function.
unsafe extern "C" fn load(ctx: *mut c_void, handle: u32, out: *mut Tokens) -> i32 {
    let result = panic::catch_unwind(AssertUnwindSafe(|| {
        if ctx.is_null() || out.is_null() || handle & !LOAD_TEXT != ITEM {
            return Err(());
        }
        let call = &mut *(ctx as *mut Call);
        let encoded = if handle & LOAD_TEXT != 0 {
            Encoded {
                records: Vec::new(),
                text: call.item.to_string().into_bytes(),
            }
        } else {
            call.encode(call.item.clone()).map_err(|_| ())?
        };
        *out = encoded.as_tokens();
        call.loaded.push(encoded);
        Ok(())
    }));
    match result {
        Ok(Ok(())) => OK,
        _ => ERR_LOADER,
    }
}

fn to_u32(value: usize) -> Result<u32, String> {
    if value <= u32::MAX as usize {
        Ok(value as u32)
    } else {
        Err("input too large".to_string())
    }
}

impl Call {
    /// The records of `stream`; every token gets a handle. Fails only when the
    /// stream outgrows u32 handles and offsets.
    fn encode(&mut self, stream: TokenStream) -> Result<Encoded, String> {
        let mut out = Encoded::default();
        let mut stack = vec![(stream.into_iter(), None::<usize>)];
        while let Some((iter, _)) = stack.last_mut() {
            let tree = match iter.next() {
                Some(tree) => tree,
                None => {
                    if let Some((_, Some(group))) = stack.pop() {
                        out.records[group].end = to_u32(out.records.len())?;
                    }
                    continue;
                }
            };
            let mut record = Record::default();
            match &tree {
                TokenTree::Group(group) => {
                    record.kind = KIND_GROUP;
                    record.delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => DELIM_PARENTHESIS,
                        Delimiter::Brace => DELIM_BRACE,
                        Delimiter::Bracket => DELIM_BRACKET,
                        Delimiter::None => DELIM_NONE,
                    };
                    stack.push((group.stream().into_iter(), Some(out.records.len())));
                }
                TokenTree::Ident(ident) => {
                    record.kind = KIND_IDENT;
                    put_text(&mut record, &mut out.text, &ident.to_string())?;
                }
                TokenTree::Punct(punct) => {
                    record.kind = KIND_PUNCT;
                    record.ch = punct.as_char() as u32;
                    record.spacing = match punct.spacing() {
                        Spacing::Alone => SPACING_ALONE,
                        Spacing::Joint => SPACING_JOINT,
                    };
                }
                TokenTree::Literal(literal) => {
                    record.kind = KIND_LITERAL;
                    put_text(&mut record, &mut out.text, &literal.to_string())?;
                }
            }
            self.tokens.push(tree);
            record.origin = to_u32(self.tokens.len())?;
            record.span = record.origin;
            out.records.push(record);
        }
        Ok(out)
    }

    /// The span that `handle` names; fails on an unknown handle.
    fn span(&self, handle: u32) -> Result<Span, String> {
        match handle {
            0 => Ok(Span::call_site()),
            _ => self.origin(handle).map(|tree| tree.span()),
        }
    }

    fn origin(&self, handle: u32) -> Result<&TokenTree, String> {
        match (handle as usize)
            .checked_sub(1)
            .and_then(|index| self.tokens.get(index))
        {
            Some(tree) => Ok(tree),
            None => Err(format!("unknown token handle {}", handle)),
        }
    }

    /// The compiler stream that the core's records describe; fails on
    /// malformed records, which the core never writes.
    fn decode(&self, records: &[Record], text: &[u8]) -> Result<TokenStream, String> {
        if records.len() == 1 && records[0].kind == KIND_SPLICE {
            // The common answer "keep the item": the very stream we were given.
            return self.splice(records[0].origin);
        }
        let mut stack = vec![Frame::new(None, records.len())];
        let mut i = 0;
        loop {
            while stack.len() > 1 && stack.last().map_or(false, |frame| frame.end == i) {
                let done = stack.pop().unwrap();
                let (delimiter, span) = done.group.unwrap();
                let mut group = Group::new(delimiter, done.finish());
                group.set_span(span);
                stack
                    .last_mut()
                    .unwrap()
                    .trees
                    .push(TokenTree::Group(group));
            }
            if i == records.len() {
                break;
            }
            let record = &records[i];
            let frame_end = stack.last().unwrap().end;
            if record.kind == KIND_SPLICE {
                let stream = self.splice(record.origin)?;
                stack.last_mut().unwrap().splice(stream);
                i += 1;
            } else if record.origin != 0 {
                let mut tree = self.origin(record.origin)?.clone();
                if record.span != record.origin {
                    tree.set_span(self.span(record.span)?);
                }
                stack.last_mut().unwrap().trees.push(tree);
                // The compiler's own group came back whole: skip any contents.
                let next = if record.kind == KIND_GROUP {
                    record.end as usize
                } else {
                    i + 1
                };
                if next <= i || next > frame_end {
                    return Err("bad group end".to_string());
                }
                i = next;
            } else if record.kind == KIND_GROUP {
                let end = record.end as usize;
                if end <= i || end > frame_end {
                    return Err("bad group end".to_string());
                }
                stack.push(Frame::new(
                    Some((delimiter(record.delimiter)?, self.span(record.span)?)),
                    end,
                ));
                i += 1;
            } else {
                let tree = self.new_leaf(record, text)?;
                stack.last_mut().unwrap().trees.push(tree);
                i += 1;
            }
        }
        Ok(stack.pop().unwrap().finish())
    }

    /// The compiler stream with `handle`.
    fn splice(&self, handle: u32) -> Result<TokenStream, String> {
        if handle == ITEM {
            Ok(self.item.clone())
        } else {
            Err(format!("unknown stream handle {}", handle))
        }
    }

    /// A token the core made, built with the compiler's constructors.
    fn new_leaf(&self, record: &Record, text: &[u8]) -> Result<TokenTree, String> {
        let span = self.span(record.span)?;
        let mut tree = match record.kind {
            KIND_IDENT => {
                let text = text_of(record, text)?;
                match text.strip_prefix("r#") {
                    Some(raw) => TokenTree::Ident(Ident::new_raw(raw, span)),
                    None => TokenTree::Ident(Ident::new(text, span)),
                }
            }
            KIND_PUNCT => {
                let ch = std::char::from_u32(record.ch).ok_or("bad punct character")?;
                let spacing = if record.spacing == SPACING_JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                TokenTree::Punct(Punct::new(ch, spacing))
            }
            KIND_LITERAL if record.flags & FLAG_STRING_VALUE != 0 => {
                TokenTree::Literal(Literal::string(text_of(record, text)?))
            }
            KIND_LITERAL => TokenTree::Literal(parse_literal(text_of(record, text)?)?),
            kind => return Err(format!("unknown token kind {}", kind)),
        };
        tree.set_span(span);
        Ok(tree)
    }
}

/// One stream being rebuilt: trees not yet added, and the streams before them.
struct Frame {
    group: Option<(Delimiter, Span)>,
    end: usize,
    trees: Vec<TokenTree>,
    stream: TokenStream,
}

impl Frame {
    fn new(group: Option<(Delimiter, Span)>, end: usize) -> Frame {
        Frame {
            group,
            end,
            trees: Vec::new(),
            stream: TokenStream::new(),
        }
    }

    fn splice(&mut self, stream: TokenStream) {
        self.stream.extend(self.trees.drain(..));
        self.stream.extend(std::iter::once(stream));
    }

    fn finish(mut self) -> TokenStream {
        self.stream.extend(self.trees);
        self.stream
    }
}

fn put_text(record: &mut Record, buffer: &mut Vec<u8>, text: &str) -> Result<(), String> {
    record.text_offset = to_u32(buffer.len())?;
    record.text_len = to_u32(text.len())?;
    buffer.extend_from_slice(text.as_bytes());
    to_u32(buffer.len()).map(|_| ())
}

fn text_of<'a>(record: &Record, text: &'a [u8]) -> Result<&'a str, String> {
    let start = record.text_offset as usize;
    let bytes = start
        .checked_add(record.text_len as usize)
        .and_then(|end| text.get(start..end))
        .ok_or("token text out of bounds")?;
    std::str::from_utf8(bytes).map_err(|_| "token text is not UTF-8".to_string())
}

/// The literal spelled `text`, lexed by the compiler: the text as a stream,
/// which must hold exactly one literal (`Literal: FromStr` came in Rust 1.54
/// only). Unlike `Literal::from_str`, this rejects a negative number such as
/// `-1`, which lexes as two tokens; the core spells none (the only literals
/// it makes are strings, which cross as values).
fn parse_literal(text: &str) -> Result<Literal, String> {
    let stream = text
        .parse::<TokenStream>()
        .map_err(|_| format!("bad literal `{}`", text))?;
    let mut trees = stream.into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Literal(literal)), None) => Ok(literal),
        _ => Err(format!("bad literal `{}`", text)),
    }
}

fn delimiter(value: u8) -> Result<Delimiter, String> {
    match value {
        DELIM_PARENTHESIS => Ok(Delimiter::Parenthesis),
        DELIM_BRACE => Ok(Delimiter::Brace),
        DELIM_BRACKET => Ok(Delimiter::Bracket),
        DELIM_NONE => Ok(Delimiter::None),
        other => Err(format!("unknown delimiter {}", other)),
    }
}
