//! Which symbols an object file defines, read from its own symbol table.
//!
//! rustc links the core's archive as machine code: an object that holds only
//! a compiler's intermediate code (GCC's GIMPLE under `-flto`, LLVM bitcode
//! under clang's `-flto` or `-emit-llvm`, MSVC's `/GL`) defines none of the
//! C entry points to it, and the macro library then fails to load with an
//! undefined symbol. Tools such as `nm` and `ar`'s index load the compilers'
//! plugins and list such symbols as defined, so the build script reads the
//! object's table itself: ELF (GNU/Linux, the BSDs), COFF (Windows) and
//! Mach-O (macOS). Those are the formats of the hosts a proc macro runs on;
//! another format is not read (`Unknown`), and so not judged.

/// What an object file says about its symbols.
pub enum Symbols<'a> {
    /// The names of the external symbols it defines.
    Defined(Vec<&'a [u8]>),
    /// An object of a known kind that holds no machine code, or none that
    /// defines a symbol: LLVM bitcode, or MSVC's whole-program objects.
    NoCode,
    /// A file this reader does not know.
    Unknown,
}

/// Whether `symbols` define the C function `name`, with or without the
/// leading underscore some targets give C names.
pub fn defines(symbols: &[&[u8]], name: &str) -> bool {
    let name = name.as_bytes();
    for symbol in symbols {
        if *symbol == name || (!symbol.is_empty() && symbol[0] == b'_' && &symbol[1..] == name) {
            return true;
        }
    }
    false
}

/// Reads the symbols of object file `bytes`.
pub fn read(bytes: &[u8]) -> Symbols<'_> {
    let magic = uint(bytes, false, 0, 4);
    let (table, symbol, number) = match magic {
        0x464c_457f => return Symbols::Defined(elf(bytes)),
        // LLVM bitcode, bare or in its wrapper (Apple's).
        0xdec0_4342 | 0x0b17_c0de => return Symbols::NoCode,
        0xfeed_facf => return Symbols::Defined(macho(bytes, true)),
        0xfeed_face => return Symbols::Defined(macho(bytes, false)),
        // An anonymous COFF header: bigobj, or MSVC's /GL objects.
        0xffff_0000 if bytes.len() >= 28 && &bytes[12..28] == BIGOBJ => (48, 20, 4),
        0xffff_0000 => return Symbols::NoCode,
        // COFF has no magic number; it starts with the machine: x86_64,
        // i386, arm64 or arm.
        _ => match magic & 0xffff {
            0x8664 | 0x014c | 0xaa64 | 0x01c4 => (8, 18, 2),
            _ => return Symbols::Unknown,
        },
    };
    Symbols::Defined(coff(bytes, table, symbol, number))
}

/// The class id of a bigobj COFF file.
const BIGOBJ: &[u8] = b"\xc7\xa1\xba\xd1\xee\xba\xa9\x4b\xaf\x20\xfa\xf6\x6a\xa4\xdc\xb8";

/// The `size`-byte unsigned integer at `at`; 0 past the end, which ends
/// every table early.
fn uint(bytes: &[u8], big: bool, at: usize, size: usize) -> usize {
    if at >= bytes.len() || bytes.len() - at < size {
        return 0;
    }
    let mut value = 0;
    for i in 0..size {
        value = value << 8 | bytes[if big { at + i } else { at + size - 1 - i }] as usize;
    }
    value
}

/// The NUL-terminated name at `at`; empty past the end.
fn name(bytes: &[u8], at: usize) -> &[u8] {
    let mut end = at;
    while end < bytes.len() && bytes[end] != 0 {
        end += 1;
    }
    if at < end {
        &bytes[at..end]
    } else {
        &[]
    }
}

/// ELF: the global and weak symbols of `.symtab` with a section.
fn elf(bytes: &[u8]) -> Vec<&[u8]> {
    let wide = uint(bytes, false, 4, 1) == 2;
    let big = uint(bytes, false, 5, 1) == 2;
    // The section headers' offset, entry size and count; in a section header,
    // where its offset, size and link fields are; a symbol's size, and where
    // its info and section fields are.
    let (word, headers, entry, count, symbol, info, section) =
        if wide { (8, 0x28, 0x3a, 0x3c, 24, 4, 6) } else { (4, 0x20, 0x2e, 0x30, 16, 12, 14) };
    let headers = uint(bytes, big, headers, word);
    let entry = uint(bytes, big, entry, 2);
    let mut defined = Vec::new();
    for index in 0..uint(bytes, big, count, 2) {
        let header = headers + index * entry;
        const SYMTAB: usize = 2;
        if uint(bytes, big, header + 4, 4) != SYMTAB {
            continue;
        }
        let mut at = uint(bytes, big, header + 8 + 2 * word, word);
        let end = at + uint(bytes, big, header + 8 + 3 * word, word);
        let link = uint(bytes, big, header + 8 + 4 * word, 4);
        let strings = uint(bytes, big, headers + link * entry + 8 + 2 * word, word);
        while at + symbol <= end.min(bytes.len()) {
            let binding = uint(bytes, big, at + info, 1) >> 4;
            // Global or weak, and in a section (not undefined).
            if (binding == 1 || binding == 2) && uint(bytes, big, at + section, 2) != 0 {
                defined.push(name(bytes, strings + uint(bytes, big, at, 4)));
            }
            at += symbol;
        }
    }
    defined
}

/// COFF: the external symbols with a section. `table` is where the file
/// header holds the symbol table's offset (its count follows), `symbol` the
/// size of a symbol record and `number` of the section number in it: two
/// bytes, four in bigobj.
fn coff(bytes: &[u8], table: usize, symbol: usize, number: usize) -> Vec<&[u8]> {
    let count = uint(bytes, false, table + 4, 4);
    let table = uint(bytes, false, table, 4);
    let strings = table + count * symbol;
    let mut defined = Vec::new();
    let mut at = table;
    while at + symbol <= strings.min(bytes.len()) {
        let section = uint(bytes, false, at + 12, number);
        const EXTERNAL: usize = 2;
        // Section numbers 0 (undefined), -1 (absolute) and -2 (debug).
        if uint(bytes, false, at + 14 + number, 1) == EXTERNAL && section != 0 && section < (1 << (8 * number)) - 2 {
            // A long name is an offset into the strings, after four zeros.
            defined.push(if uint(bytes, false, at, 4) == 0 {
                name(bytes, strings + uint(bytes, false, at + 4, 4))
            } else {
                name(&bytes[at..at + 8], 0)
            });
        }
        at += symbol * (1 + uint(bytes, false, at + 15 + number, 1));
    }
    defined
}

/// Mach-O: the external symbols of LC_SYMTAB with a section.
fn macho(bytes: &[u8], wide: bool) -> Vec<&[u8]> {
    let mut defined = Vec::new();
    let mut at = if wide { 32 } else { 28 };
    for _ in 0..uint(bytes, false, 16, 4) {
        const SYMTAB: usize = 2;
        if uint(bytes, false, at, 4) == SYMTAB {
            let table = uint(bytes, false, at + 8, 4);
            let strings = uint(bytes, false, at + 16, 4);
            let size = if wide { 16 } else { 12 };
            for index in 0..uint(bytes, false, at + 12, 4) {
                let entry = table + index * size;
                // External (0x01), and of type N_SECT (0x0e under mask 0x0e).
                let kind = uint(bytes, false, entry + 4, 1);
                if kind & 0x01 != 0 && kind & 0x0e == 0x0e {
                    defined.push(name(bytes, strings + uint(bytes, false, entry, 4)));
                }
            }
            break;
        }
        at += uint(bytes, false, at + 4, 4);
    }
    defined
}
