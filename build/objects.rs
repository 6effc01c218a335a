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
    /// An object with a symbol table this reader knows.
    Read(Object<'a>),
    /// An object of a known kind that holds no machine code, or none that
    /// defines a symbol: LLVM bitcode, or MSVC's whole-program objects.
    NoCode,
    /// A file this reader does not know.
    Unknown,
}

/// What an object is for, and its external symbols.
pub struct Object<'a> {
    /// Its format: "ELF", "COFF" or "Mach-O".
    pub format: &'static str,
    /// The machine its code is for, as target triples name it after
    /// `machine`, or "" for one this reader does not name.
    pub machine: &'static str,
    /// The external symbols it defines.
    pub defined: Vec<&'a [u8]>,
    /// The external symbols it uses and does not define (weak ones aside,
    /// which may stay undefined).
    pub undefined: Vec<&'a [u8]>,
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
    let mut object = Object { format: "COFF", machine: "", defined: Vec::new(), undefined: Vec::new() };
    let (table, symbol, number, machine) = match magic {
        0x464c_457f => {
            elf(bytes, &mut object);
            return Symbols::Read(object);
        }
        // LLVM bitcode, bare or in its wrapper (Apple's).
        0xdec0_4342 | 0x0b17_c0de => return Symbols::NoCode,
        0xfeed_facf | 0xfeed_face => {
            macho(bytes, magic == 0xfeed_facf, &mut object);
            return Symbols::Read(object);
        }
        // An anonymous COFF header: bigobj, or MSVC's /GL objects.
        0xffff_0000 if bytes.len() >= 28 && &bytes[12..28] == BIGOBJ => (48, 20, 4, uint(bytes, false, 6, 2)),
        0xffff_0000 => return Symbols::NoCode,
        // COFF has no magic number; it starts with the machine.
        _ => (8, 18, 2, magic & 0xffff),
    };
    object.machine = named(COFF_MACHINES, machine);
    if object.machine.is_empty() {
        return Symbols::Unknown;
    }
    coff(bytes, table, symbol, number, &mut object);
    Symbols::Read(object)
}

/// The machines of each format, by their number there.
const ELF_MACHINES: &[(usize, &str)] = &[
    (62, "x86_64"),
    (3, "x86"),
    (183, "aarch64"),
    (40, "arm"),
    (243, "riscv"),
    (8, "mips"),
    (20, "powerpc"),
    (21, "powerpc64"),
    (22, "s390x"),
    (258, "loongarch64"),
    (43, "sparc64"),
];
const COFF_MACHINES: &[(usize, &str)] = &[(0x8664, "x86_64"), (0x014c, "x86"), (0xaa64, "aarch64"), (0x01c4, "arm")];
const MACHO_MACHINES: &[(usize, &str)] =
    &[(0x0100_0007, "x86_64"), (7, "x86"), (0x0100_000c, "aarch64"), (12, "arm")];

/// The name `machines` give `number`, or "".
fn named(machines: &[(usize, &'static str)], number: usize) -> &'static str {
    for (known, name) in machines {
        if *known == number {
            return name;
        }
    }
    ""
}

/// The object format and the machine (named as `Object::machine`) of code
/// for `target`, a target triple; the machine is "" for one not named here.
pub fn target_machine(target: &str) -> (&'static str, &'static str) {
    let format = if contains(target.as_bytes(), b"-windows") {
        "COFF"
    } else if contains(target.as_bytes(), b"-apple-") {
        "Mach-O"
    } else {
        "ELF"
    };
    let arch = target.as_bytes();
    // Prefixes, the longer first: i686, armv7, riscv64gc, mips64el, ...
    let families: &[(&str, &'static str)] = &[
        ("x86_64", "x86_64"),
        ("i386", "x86"),
        ("i486", "x86"),
        ("i586", "x86"),
        ("i686", "x86"),
        ("aarch64", "aarch64"),
        ("arm64", "aarch64"),
        ("arm", "arm"),
        ("thumb", "arm"),
        ("riscv64", "riscv64"),
        ("riscv32", "riscv32"),
        ("mips64", "mips64"),
        ("mips", "mips"),
        ("powerpc64", "powerpc64"),
        ("powerpc", "powerpc"),
        ("s390x", "s390x"),
        ("loongarch64", "loongarch64"),
        ("sparc64", "sparc64"),
    ];
    for (prefix, machine) in families {
        if arch.starts_with(prefix.as_bytes()) {
            return (format, machine);
        }
    }
    (format, "")
}

/// What the C++ the build scripts compile may leave undefined in its objects:
/// the functions of the C library, the C++ runtime and the compilers' own
/// support it calls, as ELF names them (`undefined_imports` also takes them
/// with the leading underscore of Mach-O and 32-bit Windows, and the
/// `__imp_` of a DLL's import).
const IMPORTS: &[&str] = &[
    "abort",
    "free",
    "malloc",
    "calloc",
    "realloc",
    "getenv",
    "memchr",
    "memcmp",
    "bcmp",
    "memcpy",
    "memmove",
    "memset",
    "strlen",
    "snprintf",
    "time",
    "_time64",
    "__mingw_vsnprintf",
    // assert, on glibc, MinGW, macOS, the BSDs and Android.
    "__assert_fail",
    "_assert",
    "__assert_rtn",
    "__assert",
    "__assert2",
    // What hardened compilers add by default.
    "__stack_chk_fail",
    "__stack_chk_fail_local",
    "__stack_chk_guard",
    // thread_local, position-independent code and static destructors.
    "_GLOBAL_OFFSET_TABLE_",
    "__tls_get_addr",
    "__emutls_get_address",
    "_tlv_bootstrap",
    "__dso_handle",
    "__chkstk",
    "___chkstk_ms",
    "__chkstk_ms",
    "_Unwind_Resume",
    "__gxx_personality_v0",
    "__gxx_personality_seh0",
    "__gxx_personality_sj0",
];

/// The prefixes of the C++ runtime's names among the imports: operators new
/// and delete, namespace std (libstdc++ and libc++), the ABI library.
const IMPORT_PREFIXES: &[&str] =
    &["_Znw", "_Zna", "_Zdl", "_Zda", "_ZSt", "_ZNSt", "_ZNKSt", "_ZTISt", "_ZTVN10__cxxabiv1", "__cxa_", "_ZN9__gnu_cxx"];

/// Whether the runtimes provide `name`, one of `IMPORTS`, or one of the
/// checked forms (`__memcpy_chk`) of `_FORTIFY_SOURCE`.
fn known_import(mut name: &[u8]) -> bool {
    if name.starts_with(b"__imp_") {
        name = &name[6..];
    }
    if name.starts_with(b"__") && name.ends_with(b"_chk") {
        return true;
    }
    for form in &[name, if name.starts_with(b"_") { &name[1..] } else { name }] {
        for import in IMPORTS {
            if *form == import.as_bytes() {
                return true;
            }
        }
        for prefix in IMPORT_PREFIXES {
            if form.starts_with(prefix.as_bytes()) {
                return true;
            }
        }
    }
    false
}

/// The symbols `objects` (the symbols of all the objects of a library) use,
/// do not define, and that are not among the known imports, each once.
pub fn unknown_imports<'a>(objects: &Object<'a>) -> Vec<&'a [u8]> {
    let mut unknown: Vec<&[u8]> = Vec::new();
    for name in &objects.undefined {
        if !objects.defined.contains(name) && !known_import(name) && !unknown.contains(name) {
            unknown.push(name);
        }
    }
    unknown
}

/// Whether `text` contains `word`.
pub fn contains(text: &[u8], word: &[u8]) -> bool {
    let mut at = 0;
    while at + word.len() <= text.len() {
        if &text[at..at + word.len()] == word {
            return true;
        }
        at += 1;
    }
    false
}

/// The flag, or kind of flag, that makes code call `symbol`: an
/// instrumentation's hook, which no runtime rustc links provides; "" when
/// the symbol is none of those.
pub fn instrumentation(symbol: &[u8]) -> &'static str {
    let hooks: &[(&str, &'static str)] = &[
        ("__gcov_", "--coverage, -fprofile-arcs or -fprofile-generate"),
        ("__sanitizer_cov_", "-fsanitize-coverage="),
        ("__llvm_profile_", "-fprofile-instr-generate or -fprofile-generate"),
        ("__llvm_prf", "-fprofile-instr-generate or -fprofile-generate"),
        ("__cyg_profile_func_", "-finstrument-functions"),
        ("__xray_", "-fxray-instrument"),
        ("__fentry__", "-pg"),
        ("mcount", "-pg"),
        ("_mcount", "-pg"),
        ("__x86_indirect_thunk", "-mindirect-branch=thunk-extern"),
        ("__x86_return_thunk", "-mfunction-return=thunk-extern"),
        ("__asan_", "-fsanitize=address"),
        ("__hwasan_", "-fsanitize=hwaddress"),
        ("__tsan_", "-fsanitize=thread"),
        ("__msan_", "-fsanitize=memory"),
        ("__ubsan_", "-fsanitize=undefined"),
        ("__dfsan_", "-fsanitize=dataflow"),
        ("__safestack_", "-fsanitize=safe-stack"),
        ("__cfi_", "-fsanitize=cfi"),
    ];
    for (prefix, flag) in hooks {
        let prefix = prefix.as_bytes();
        if symbol.starts_with(prefix) || (symbol.starts_with(b"_") && symbol[1..].starts_with(prefix)) {
            return flag;
        }
    }
    ""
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

/// ELF: the global and weak symbols of `.symtab` with a section, and the
/// global ones without.
fn elf<'a>(bytes: &'a [u8], object: &mut Object<'a>) {
    let wide = uint(bytes, false, 4, 1) == 2;
    let big = uint(bytes, false, 5, 1) == 2;
    object.format = "ELF";
    object.machine = match named(ELF_MACHINES, uint(bytes, big, 18, 2)) {
        "riscv" if wide => "riscv64",
        "riscv" => "riscv32",
        "mips" if wide => "mips64",
        machine => machine,
    };
    // The section headers' offset, entry size and count; in a section header,
    // where its offset, size and link fields are; a symbol's size, and where
    // its info and section fields are.
    let (word, headers, entry, count, symbol, info, section) =
        if wide { (8, 0x28, 0x3a, 0x3c, 24, 4, 6) } else { (4, 0x20, 0x2e, 0x30, 16, 12, 14) };
    let headers = uint(bytes, big, headers, word);
    let entry = uint(bytes, big, entry, 2);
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
            let name = name(bytes, strings + uint(bytes, big, at, 4));
            // Global or weak, in a section or not (undefined).
            if uint(bytes, big, at + section, 2) != 0 {
                if binding == 1 || binding == 2 {
                    object.defined.push(name);
                }
            } else if binding == 1 && !name.is_empty() {
                object.undefined.push(name);
            }
            at += symbol;
        }
    }
}

/// COFF: the external symbols with a section, and those without (not the
/// common ones, which have a size). `table` is where the file header holds
/// the symbol table's offset (its count follows), `symbol` the size of a
/// symbol record and `number` of the section number in it: two bytes, four
/// in bigobj.
fn coff<'a>(bytes: &'a [u8], table: usize, symbol: usize, number: usize, object: &mut Object<'a>) {
    let count = uint(bytes, false, table + 4, 4);
    let table = uint(bytes, false, table, 4);
    let strings = table + count * symbol;
    let mut at = table;
    while at + symbol <= strings.min(bytes.len()) {
        let section = uint(bytes, false, at + 12, number);
        const EXTERNAL: usize = 2;
        // A long name is an offset into the strings, after four zeros.
        let name = if uint(bytes, false, at, 4) == 0 {
            name(bytes, strings + uint(bytes, false, at + 4, 4))
        } else {
            name(&bytes[at..at + 8], 0)
        };
        // Section numbers 0 (undefined), -1 (absolute) and -2 (debug).
        if uint(bytes, false, at + 14 + number, 1) == EXTERNAL {
            if section == 0 {
                if uint(bytes, false, at + 8, 4) == 0 {
                    object.undefined.push(name);
                }
            } else if section < (1 << (8 * number)) - 2 {
                object.defined.push(name);
            }
        }
        at += symbol * (1 + uint(bytes, false, at + 15 + number, 1));
    }
}

/// Mach-O: the external symbols of LC_SYMTAB with a section, and the
/// undefined ones (not the common ones, which have a size).
fn macho<'a>(bytes: &'a [u8], wide: bool, object: &mut Object<'a>) {
    object.format = "Mach-O";
    object.machine = named(MACHO_MACHINES, uint(bytes, false, 4, 4));
    let mut at = if wide { 32 } else { 28 };
    for _ in 0..uint(bytes, false, 16, 4) {
        const SYMTAB: usize = 2;
        if uint(bytes, false, at, 4) == SYMTAB {
            let table = uint(bytes, false, at + 8, 4);
            let strings = uint(bytes, false, at + 16, 4);
            let size = if wide { 16 } else { 12 };
            for index in 0..uint(bytes, false, at + 12, 4) {
                let entry = table + index * size;
                // External (0x01), and of type N_SECT (0x0e under mask 0x0e)
                // or N_UNDF (0) with no size.
                let kind = uint(bytes, false, entry + 4, 1);
                let name = name(bytes, strings + uint(bytes, false, entry, 4));
                if kind & 0x01 != 0 && kind & 0x0e == 0x0e {
                    object.defined.push(name);
                } else if kind & 0x0f == 0x01 && uint(bytes, false, entry + 8, size - 8) == 0 {
                    object.undefined.push(name);
                }
            }
            break;
        }
        at += uint(bytes, false, at + 4, 4);
    }
}
