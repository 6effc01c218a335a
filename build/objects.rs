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
pub enum Symbols {
    /// The names of the external symbols it defines.
    Defined(Vec<String>),
    /// An object of a known kind that holds no machine code, or none that
    /// defines a symbol: LLVM bitcode, or MSVC's whole-program objects.
    NoCode,
    /// A file this reader does not know.
    Unknown,
}

/// Whether `symbols` define the C function `name`, with or without the
/// leading underscore some targets give C names.
pub fn defines(symbols: &[String], name: &str) -> bool {
    for symbol in symbols {
        if symbol == name || (symbol.starts_with('_') && &symbol[1..] == name) {
            return true;
        }
    }
    false
}

/// Reads the symbols of object file `bytes`.
pub fn read(bytes: &[u8]) -> Symbols {
    if bytes.starts_with(b"\x7fELF") {
        return elf(bytes).unwrap_or(Symbols::Unknown);
    }
    // LLVM bitcode, bare or in its wrapper (Apple's).
    if bytes.starts_with(b"BC\xc0\xde") || bytes.starts_with(b"\xde\xc0\x17\x0b") {
        return Symbols::NoCode;
    }
    if bytes.len() >= 4 {
        let magic = u32::from(bytes[0]) | u32::from(bytes[1]) << 8 | u32::from(bytes[2]) << 16 | u32::from(bytes[3]) << 24;
        if magic == 0xfeed_facf || magic == 0xfeed_face {
            return macho(bytes, magic == 0xfeed_facf).unwrap_or(Symbols::Unknown);
        }
    }
    // COFF has no magic number: a machine field, then the section count. An
    // anonymous object (bigobj or /GL) starts 00 00 ff ff instead.
    if bytes.starts_with(b"\0\0\xff\xff") {
        return anonymous_coff(bytes).unwrap_or(Symbols::Unknown);
    }
    match bytes.get(0..2) {
        Some(b"\x64\x86") | Some(b"\x4c\x01") | Some(b"\x64\xaa") | Some(b"\xc4\x01") => {
            coff(bytes, 20, 18, 2).unwrap_or(Symbols::Unknown)
        }
        _ => Symbols::Unknown,
    }
}

/// Reads integers of one byte order out of a file, None past its end.
struct Reader<'a> {
    bytes: &'a [u8],
    big: bool,
}

impl<'a> Reader<'a> {
    fn uint(&self, at: usize, size: usize) -> Option<u64> {
        let field = self.bytes.get(at..at.checked_add(size)?)?;
        let mut value = 0u64;
        for i in 0..size {
            let byte = if self.big { field[i] } else { field[size - 1 - i] };
            value = value << 8 | u64::from(byte);
        }
        Some(value)
    }

    fn at(&self, at: usize, size: usize) -> Option<usize> {
        Some(self.uint(at, size)? as usize)
    }

    /// The NUL-terminated name at `at`.
    fn name(&self, at: usize) -> Option<String> {
        let rest = self.bytes.get(at..)?;
        let end = rest.iter().position(|&byte| byte == 0).unwrap_or(rest.len());
        Some(String::from_utf8_lossy(&rest[..end]).into_owned())
    }
}

/// ELF: the global and weak symbols of `.symtab` with a section.
fn elf(bytes: &[u8]) -> Option<Symbols> {
    let wide = *bytes.get(4)? == 2;
    let r = Reader { bytes, big: *bytes.get(5)? == 2 };
    let word = if wide { 8 } else { 4 };
    let (sections, entry_size, count) = if wide {
        (r.at(0x28, 8)?, r.at(0x3a, 2)?, r.at(0x3c, 2)?)
    } else {
        (r.at(0x20, 4)?, r.at(0x2e, 2)?, r.at(0x30, 2)?)
    };
    // A section header: name, type, flags, address, offset, size, link, ...
    let header = |index: usize| sections + index * entry_size;
    let mut defined = Vec::new();
    for index in 0..count {
        const SYMTAB: u64 = 2;
        if r.uint(header(index) + 4, 4)? != SYMTAB {
            continue;
        }
        let offset = r.at(header(index) + 8 + 2 * word, word)?;
        let size = r.at(header(index) + 8 + 3 * word, word)?;
        let strings = r.at(header(r.at(header(index) + 8 + 4 * word, 4)?) + 8 + 2 * word, word)?;
        let symbol_size = if wide { 24 } else { 16 };
        let mut at = offset;
        while at + symbol_size <= offset + size {
            // st_info and st_shndx sit apart in the two layouts.
            let (info, section) = if wide { (r.uint(at + 4, 1)?, r.uint(at + 6, 2)?) } else { (r.uint(at + 12, 1)?, r.uint(at + 14, 2)?) };
            let binding = info >> 4;
            if (binding == 1 || binding == 2) && section != 0 {
                defined.push(r.name(strings + r.at(at, 4)?)?);
            }
            at += symbol_size;
        }
    }
    Some(Symbols::Defined(defined))
}

/// COFF, from the file header at 0: the external symbols with a section.
/// `header` is the size of the file header, `symbol` of one symbol record
/// and `number` of the section number in it (two bytes, four in bigobj).
fn coff(bytes: &[u8], header: usize, symbol: usize, number: usize) -> Option<Symbols> {
    let r = Reader { bytes, big: false };
    let (table, count) = if header == 20 { (r.at(8, 4)?, r.at(12, 4)?) } else { (r.at(48, 4)?, r.at(52, 4)?) };
    let strings = table + count * symbol;
    let mut defined = Vec::new();
    let mut index = 0;
    while index < count {
        let at = table + index * symbol;
        let section = r.uint(at + 12, number)?;
        let class = r.uint(at + 12 + number + 2, 1)?;
        let aux = r.at(at + 12 + number + 3, 1)?;
        const EXTERNAL: u64 = 2;
        // Section numbers 0 (undefined), -1 (absolute) and -2 (debug).
        let undefined = section == 0 || section >= (1u64 << (8 * number)) - 2;
        if class == EXTERNAL && !undefined {
            let name = if r.uint(at, 4)? == 0 {
                r.name(strings + r.at(at + 4, 4)?)?
            } else {
                let short = bytes.get(at..at + 8)?;
                let end = short.iter().position(|&byte| byte == 0).unwrap_or(8);
                String::from_utf8_lossy(&short[..end]).into_owned()
            };
            defined.push(name);
        }
        index += 1 + aux;
    }
    Some(Symbols::Defined(defined))
}

/// An object whose header starts 00 00 ff ff: bigobj COFF, which has symbols,
/// or an MSVC whole-program (`/GL`) object, which has none.
fn anonymous_coff(bytes: &[u8]) -> Option<Symbols> {
    const BIGOBJ: &[u8] = b"\xc7\xa1\xba\xd1\xee\xba\xa9\x4b\xaf\x20\xfa\xf6\x6a\xa4\xdc\xb8";
    if bytes.get(12..28)? == BIGOBJ {
        coff(bytes, 56, 20, 4)
    } else {
        Some(Symbols::NoCode)
    }
}

/// Mach-O: the external symbols of LC_SYMTAB with a section.
fn macho(bytes: &[u8], wide: bool) -> Option<Symbols> {
    let r = Reader { bytes, big: false };
    let commands = r.at(16, 4)?;
    let mut at = if wide { 32 } else { 28 };
    for _ in 0..commands {
        const SYMTAB: u64 = 2;
        if r.uint(at, 4)? == SYMTAB {
            let (table, count, strings) = (r.at(at + 8, 4)?, r.at(at + 12, 4)?, r.at(at + 16, 4)?);
            let size = if wide { 16 } else { 12 };
            let mut defined = Vec::new();
            for index in 0..count {
                let entry = table + index * size;
                let kind = r.uint(entry + 4, 1)?;
                const EXTERNAL: u64 = 0x01;
                const TYPE: u64 = 0x0e;
                const SECTION: u64 = 0x0e;
                if kind & EXTERNAL != 0 && kind & TYPE == SECTION {
                    defined.push(r.name(strings + r.at(entry, 4)?)?);
                }
            }
            return Some(Symbols::Defined(defined));
        }
        at += r.at(at + 4, 4)?;
    }
    Some(Symbols::Defined(Vec::new()))
}
