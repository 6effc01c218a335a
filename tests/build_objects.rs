//! The build script's reader of object files' symbol tables, on objects that
//! clang and g++ compile from one small file for the formats of the hosts a
//! proc macro runs on: it must find the C function the file defines, under
//! the name the target gives it, and not the one it only calls (which it must
//! list as undefined), and the machine the object is for; objects without
//! machine code (LTO, bitcode) must define nothing. The symbols an
//! instrumentation adds must be told from the runtimes' imports.
#![cfg(unix)]

#[path = "../build/objects.rs"]
mod objects;

use objects::Symbols;
use std::path::PathBuf;
use std::process::Command;

const SOURCE: &str = "extern \"C\" int cairnmark_called(int);\n\
                      extern \"C\" int cairnmark_defined(int x) { return cairnmark_called(x) + 1; }\n";

/// What the reader must say of an object.
#[derive(Debug, PartialEq)]
enum Expect {
    /// Its symbols include `cairnmark_defined` and not `cairnmark_called`.
    Defines,
    /// It is read, and defines no `cairnmark_` function.
    DefinesNothing,
    /// It is known to hold no machine code.
    NoCode,
}

/// Compiles `SOURCE` with `compiler args` into an object named `name`.
fn object(name: &str, compiler: &str, args: &[&str]) -> Vec<u8> {
    let dir = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("target").join("build-objects");
    std::fs::create_dir_all(&dir).unwrap();
    let source = dir.join("entry.cpp");
    std::fs::write(&source, SOURCE).unwrap();
    let object = dir.join(format!("{}.o", name));
    let output = Command::new(compiler)
        .args(args)
        .arg("-c")
        .arg(&source)
        .arg("-o")
        .arg(&object)
        .output()
        .unwrap_or_else(|error| panic!("{} cannot run: {}", compiler, error));
    assert!(output.status.success(), "{} {:?}: {}", compiler, args, String::from_utf8_lossy(&output.stderr));
    std::fs::read(&object).unwrap()
}

/// What the reader says of an object, and the machine it names ("" when
/// it names none).
fn verdict(bytes: &[u8]) -> Result<(Expect, &'static str), String> {
    match objects::read(bytes) {
        Symbols::Read(object) => {
            let called = objects::defines(&object.defined, "cairnmark_called");
            if !objects::defines(&object.undefined, "cairnmark_called") && object.defined.len() > 1 {
                return Err(format!("the function called is not undefined: {:?}", object.undefined));
            }
            match (objects::defines(&object.defined, "cairnmark_defined"), called) {
                (true, false) => Ok((Expect::Defines, object.machine)),
                (false, false) => Ok((Expect::DefinesNothing, object.machine)),
                _ => Err(format!("an undefined function read as defined: {:?}", object.defined)),
            }
        }
        Symbols::NoCode => Ok((Expect::NoCode, "")),
        Symbols::Unknown => Err(String::from("not read")),
    }
}

#[test]
fn objects_of_each_format_define_what_their_source_defines() {
    // name, compiler, arguments, expected, machine
    let cases: &[(&str, &str, &[&str], Expect, &str)] = &[
        ("elf64", "g++", &["-O1"], Expect::Defines, "x86_64"),
        ("elf64-aarch64", "aarch64-linux-gnu-g++", &["-O1"], Expect::Defines, "aarch64"),
        ("elf32", "clang++", &["--target=i686-linux-gnu"], Expect::Defines, "x86"),
        ("elf64-big-endian", "clang++", &["--target=powerpc64-linux-gnu"], Expect::Defines, "powerpc64"),
        ("elf32-big-endian", "clang++", &["--target=powerpc-linux-gnu"], Expect::Defines, "powerpc"),
        ("elf64-riscv", "clang++", &["--target=riscv64-linux-gnu"], Expect::Defines, "riscv64"),
        ("coff-x86_64", "clang++", &["--target=x86_64-pc-windows-msvc"], Expect::Defines, "x86_64"),
        // C names there have a leading underscore.
        ("coff-i686", "clang++", &["--target=i686-pc-windows-msvc"], Expect::Defines, "x86"),
        ("coff-arm64", "clang++", &["--target=aarch64-pc-windows-msvc"], Expect::Defines, "aarch64"),
        ("coff-bigobj", "x86_64-w64-mingw32-g++", &["-Wa,-mbig-obj"], Expect::Defines, "x86_64"),
        ("macho64", "clang++", &["--target=x86_64-apple-darwin"], Expect::Defines, "x86_64"),
        ("macho64-arm64", "clang++", &["--target=arm64-apple-darwin"], Expect::Defines, "aarch64"),
        ("macho32", "clang++", &["--target=armv7-apple-ios"], Expect::Defines, "arm"),
        // GIMPLE only: an ELF object whose symbol table has a marker.
        ("gcc-lto", "g++", &["-flto"], Expect::DefinesNothing, "x86_64"),
        ("gcc-fat-lto", "g++", &["-flto", "-ffat-lto-objects"], Expect::Defines, "x86_64"),
        ("clang-lto", "clang++", &["-flto=thin"], Expect::NoCode, ""),
        ("clang-bitcode", "clang++", &["-emit-llvm"], Expect::NoCode, ""),
        ("clang-lto-coff", "clang++", &["--target=x86_64-pc-windows-msvc", "-flto"], Expect::NoCode, ""),
        ("clang-lto-macho", "clang++", &["--target=x86_64-apple-darwin", "-flto"], Expect::NoCode, ""),
    ];
    let mut wrong = Vec::new();
    for (name, compiler, args, expected, machine) in cases {
        let bytes = object(name, compiler, args);
        match verdict(&bytes) {
            Ok((ref got, got_machine)) if got == expected && got_machine == *machine => {}
            got => wrong.push(format!("{}: {:?}, expected {:?} for {}", name, got, expected, machine)),
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

#[test]
fn truncated_and_foreign_files_are_not_read_as_objects() {
    let elf = object("elf64-whole", "g++", &[]);
    let coff = object("coff-whole", "clang++", &["--target=x86_64-pc-windows-msvc"]);
    // Cut before the tables the readers need, and text.
    let cases: Vec<(&str, &[u8])> = vec![
        ("elf header only", &elf[..64]),
        ("elf cut in half", &elf[..elf.len() / 2]),
        ("coff header only", &coff[..20]),
        ("coff cut in half", &coff[..coff.len() / 2]),
        ("assembly text", b"\t.text\n\t.globl cairnmark_defined\n"),
        ("empty", b""),
    ];
    for (name, bytes) in cases {
        let read = objects::read(bytes);
        let defines = match read {
            Symbols::Read(ref object) => objects::defines(&object.defined, "cairnmark_defined"),
            _ => false,
        };
        assert!(!defines, "{}: read as defining the function", name);
    }
}

#[test]
fn targets_name_the_machine_and_format_their_objects_have() {
    let cases: &[(&str, &str, &str)] = &[
        ("x86_64-unknown-linux-gnu", "ELF", "x86_64"),
        ("i686-unknown-linux-gnu", "ELF", "x86"),
        ("aarch64-unknown-linux-gnu", "ELF", "aarch64"),
        ("armv7-unknown-linux-gnueabihf", "ELF", "arm"),
        ("riscv64gc-unknown-linux-gnu", "ELF", "riscv64"),
        ("powerpc64le-unknown-linux-gnu", "ELF", "powerpc64"),
        ("x86_64-pc-windows-gnu", "COFF", "x86_64"),
        ("aarch64-pc-windows-msvc", "COFF", "aarch64"),
        ("aarch64-apple-darwin", "Mach-O", "aarch64"),
        ("wasm32-unknown-unknown", "ELF", ""),
    ];
    for (target, format, machine) in cases {
        assert_eq!(objects::target_machine(target), (*format, *machine), "{}", target);
    }
}

/// The undefined symbols of an object compiled from `source` with `compiler
/// args` that are not among the runtimes' known imports.
fn unknown(name: &str, source: &str, compiler: &str, args: &[&str]) -> Vec<String> {
    let dir = PathBuf::from(env!("CARGO_MANIFEST_DIR")).join("target").join("build-objects");
    std::fs::create_dir_all(&dir).unwrap();
    let path = dir.join(format!("{}.cpp", name));
    std::fs::write(&path, source).unwrap();
    let object = dir.join(format!("{}.o", name));
    let output = Command::new(compiler).args(args).arg("-c").arg(&path).arg("-o").arg(&object).output().unwrap();
    assert!(output.status.success(), "{}: {}", name, String::from_utf8_lossy(&output.stderr));
    let bytes = std::fs::read(&object).unwrap();
    match objects::read(&bytes) {
        Symbols::Read(object) => {
            objects::unknown_imports(&object).iter().map(|s| String::from_utf8_lossy(s).into_owned()).collect()
        }
        _ => panic!("{}: not read", name),
    }
}

#[test]
fn instrumentation_hooks_are_told_from_the_runtimes_imports() {
    // What the core uses: the allocator, string functions, assert, a
    // thread_local, std's operator new and a checked memcpy.
    let runtime = "#include <cassert>\n#include <cstdlib>\n#include <cstring>\n#include <new>\n\
                   thread_local int depth;\n\
                   extern \"C\" int cairnmark_defined(char* a, const char* b, int n) {\n\
                   assert(n >= 0); ++depth; std::memcpy(a, b, n); int* p = new int(n);\n\
                   void* q = std::malloc(8); std::free(q); int r = *p + depth; delete p; return r; }\n";
    // name, compiler, arguments, the hook's prefix (none: nothing unknown),
    // the flag the hook is said to come from.
    let cases: &[(&str, &str, &[&str], &str, &str)] = &[
        ("plain-gcc", "g++", &["-O1", "-fPIC"], "", ""),
        ("plain-clang", "clang++", &["-O1", "-fPIC"], "", ""),
        ("fortified", "g++", &["-O2", "-D_FORTIFY_SOURCE=3", "-fstack-protector-all"], "", ""),
        ("mingw", "x86_64-w64-mingw32-g++", &["-O1"], "", ""),
        ("gcov", "g++", &["--coverage"], "__gcov_", "--coverage"),
        ("sancov", "clang++", &["-fsanitize-coverage=trace-pc-guard"], "__sanitizer_cov_", "-fsanitize-coverage="),
        ("tsan", "g++", &["-fsanitize=thread"], "__tsan_", "-fsanitize=thread"),
    ];
    let mut wrong = Vec::new();
    for (name, compiler, args, hook, flag) in cases {
        let unknown = unknown(name, runtime, compiler, args);
        if hook.is_empty() {
            if !unknown.is_empty() {
                wrong.push(format!("{}: unknown imports {:?}", name, unknown));
            }
            continue;
        }
        let found = unknown.iter().find(|symbol| symbol.starts_with(hook));
        match found {
            Some(symbol) if objects::instrumentation(symbol.as_bytes()).contains(flag) => {}
            _ => wrong.push(format!("{}: no {} hook named for {} among {:?}", name, hook, flag, unknown)),
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}
