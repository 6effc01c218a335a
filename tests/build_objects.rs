//! The build script's reader of object files' symbol tables, on objects that
//! clang and g++ compile from one small file for the formats of the hosts a
//! proc macro runs on: it must find the C function the file defines, under
//! the name the target gives it, and not the one it only calls; and objects
//! without machine code (LTO, bitcode) must define nothing.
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

fn verdict(bytes: &[u8]) -> Result<Expect, String> {
    match objects::read(bytes) {
        Symbols::Defined(names) => {
            let called = objects::defines(&names, "cairnmark_called");
            match (objects::defines(&names, "cairnmark_defined"), called) {
                (true, false) => Ok(Expect::Defines),
                (false, false) => Ok(Expect::DefinesNothing),
                _ => Err(format!("an undefined function read as defined: {:?}", names)),
            }
        }
        Symbols::NoCode => Ok(Expect::NoCode),
        Symbols::Unknown => Err(String::from("not read")),
    }
}

#[test]
fn objects_of_each_format_define_what_their_source_defines() {
    // name, compiler, arguments, expected
    let cases: &[(&str, &str, &[&str], Expect)] = &[
        ("elf64", "g++", &["-O1"], Expect::Defines),
        ("elf32", "clang++", &["--target=i686-linux-gnu"], Expect::Defines),
        ("elf64-big-endian", "clang++", &["--target=powerpc64-linux-gnu"], Expect::Defines),
        ("elf32-big-endian", "clang++", &["--target=powerpc-linux-gnu"], Expect::Defines),
        ("coff-x86_64", "clang++", &["--target=x86_64-pc-windows-msvc"], Expect::Defines),
        // C names there have a leading underscore.
        ("coff-i686", "clang++", &["--target=i686-pc-windows-msvc"], Expect::Defines),
        ("coff-arm64", "clang++", &["--target=aarch64-pc-windows-msvc"], Expect::Defines),
        ("coff-bigobj", "x86_64-w64-mingw32-g++", &["-Wa,-mbig-obj"], Expect::Defines),
        ("macho64", "clang++", &["--target=x86_64-apple-darwin"], Expect::Defines),
        ("macho64-arm64", "clang++", &["--target=arm64-apple-darwin"], Expect::Defines),
        ("macho32", "clang++", &["--target=armv7-apple-ios"], Expect::Defines),
        // GIMPLE only: an ELF object whose symbol table has a marker.
        ("gcc-lto", "g++", &["-flto"], Expect::DefinesNothing),
        ("gcc-fat-lto", "g++", &["-flto", "-ffat-lto-objects"], Expect::Defines),
        ("clang-lto", "clang++", &["-flto=thin"], Expect::NoCode),
        ("clang-bitcode", "clang++", &["-emit-llvm"], Expect::NoCode),
        ("clang-lto-coff", "clang++", &["--target=x86_64-pc-windows-msvc", "-flto"], Expect::NoCode),
        ("clang-lto-macho", "clang++", &["--target=x86_64-apple-darwin", "-flto"], Expect::NoCode),
    ];
    let mut wrong = Vec::new();
    for (name, compiler, args, expected) in cases {
        let bytes = object(name, compiler, args);
        match verdict(&bytes) {
            Ok(ref got) if got == expected => {}
            got => wrong.push(format!("{}: {:?}, expected {:?}", name, got, expected)),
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
            Symbols::Defined(ref names) => objects::defines(names, "cairnmark_defined"),
            _ => false,
        };
        assert!(!defines, "{}: read as defining the function", name);
    }
}
