//! Compiles the C++ core into the static library the crate links.
//!
//! The core is compiled optimised whatever the Cargo profile, because it runs
//! inside every build of every crate that uses the macros: -O1 (which makes
//! the macros about as fast as -O2 does, at two thirds of its compile time),
//! or with g++ its -Og (a quarter cheaper again), without exceptions (with
//! g++ and clang) and without debug info (`CXXFLAGS=-g` asks for it). Its modules are compiled as a few
//! translation units that each include several `.cpp` files, written to
//! `OUT_DIR`, so the standard headers are parsed a few times instead of once
//! per module; the units compile in parallel.
//!
//! Cargo reruns the build script whenever the compiler or a wrapper may have
//! changed (`cargo clippy` sets a wrapper). The version is detected afresh on
//! every run, but the C++ is compiled again only when something that goes
//! into it changed: a stamp in `OUT_DIR` holds a hash of the compiler
//! command, the version definitions and every source and header.
//!
//! When the C++ compiler is missing or cannot compile C++17, the build fails
//! with one short message saying so instead of the compiler's own output.

use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::thread;

/// The name of the static library, `libcairnmark_core.a` on Unix.
const LIBRARY: &str = "cairnmark_core";

/// How to compile the core.
pub struct Core<'a> {
    /// The crate's directory, `CARGO_MANIFEST_DIR`.
    pub root: PathBuf,
    /// Where the units, objects, stamp and library go, `OUT_DIR`.
    pub out_dir: PathBuf,
    /// The modules, as paths relative to `src/`, grouped by unit.
    pub units: &'a [&'a [&'a str]],
    /// Preprocessor definitions.
    pub defines: &'a [(&'a str, String)],
    /// Every file the units can include, from `source_files`.
    pub sources: &'a [PathBuf],
    /// Whether the code may throw: the core throws and catches nothing, the
    /// tool's C ABI entry catches whatever the standard library throws.
    pub exceptions: bool,
}

/// Tells Cargo to rerun the build script when a variable through which `cc`
/// picks the C++ compiler or its flags changes.
pub fn rerun_if_compiler_env_changed() {
    for name in &["CXX", "CXXFLAGS", "CXXSTDLIB", "AR", "ARFLAGS"] {
        for variable in &cc_variables(name) {
            println!("cargo:rerun-if-env-changed={}", variable);
        }
    }
    println!("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS");
}

/// The variables through which `cc` reads setting `name` for this target:
/// `NAME`, `HOST_NAME`, `TARGET_NAME`, `NAME_<target>` with the target's
/// dashes and with underscores.
fn cc_variables(name: &str) -> [String; 5] {
    let target = std::env::var("TARGET").unwrap_or_default();
    [
        name.to_string(),
        format!("HOST_{}", name),
        format!("TARGET_{}", name),
        format!("{}_{}", name, target),
        format!("{}_{}", name, target.replace('-', "_")),
    ]
}

impl<'a> Core<'a> {
    /// Compiles the core unless the stamp says it is compiled already, then
    /// archives it and tells Cargo how to link it. Fails with a message for
    /// the user.
    pub fn build(&self) -> Result<(), String> {
        let src = self.root.join("src");
        let mut build = cc::Build::new();
        // No metadata from this one: cc would print every variable it reads,
        // which Cargo shows above our message when the build fails.
        build
            .cargo_metadata(false)
            .cpp(true)
            .opt_level(1)
            .debug(false)
            .warnings(false)
            .extra_warnings(false)
            .include(&src);
        for (name, value) in self.defines {
            build.define(name, Some(value.as_str()));
        }
        // g++'s -Og costs a quarter less to compile than its -O1, and the
        // macros run about as fast with it (within 2% of a build's time).
        // It stands where cc puts the level, so CXXFLAGS can still override it.
        if build.try_get_compiler().map_or(false, |tool| tool.is_like_gnu()) {
            build.opt_level_str("g");
        }
        // The core throws and catches nothing (its errors are values), and
        // compiled without exceptions it costs g++ and clang a tenth less.
        if !self.exceptions
            && build.try_get_compiler().map_or(false, |tool| tool.is_like_gnu() || tool.is_like_clang()) {
            build.flag("-fno-exceptions");
        }
        let compiler = build.try_get_compiler().map_err(|e| e.to_string())?;
        let units = self.write_units()?;
        let objects: Vec<PathBuf> = units.iter().map(|unit| unit.with_extension("o")).collect();

        let stamp = self.out_dir.join("core.stamp");
        let key = format!("{:016x}", self.hash(&compiler)?);
        let fresh = fs::read_to_string(&stamp).map_or(false, |old| old == key)
            && objects.iter().all(|object| object.is_file());
        if !fresh {
            let _ = fs::remove_file(&stamp);
            compile_all(&compiler, &units, &objects)?;
            fs::write(&stamp, &key).map_err(|e| format!("cannot write {}: {}", stamp.display(), e))?;
        }

        let mut archive = cc::Build::new();
        archive.cpp(true);
        for object in &objects {
            archive.object(object);
        }
        let static_stdlib = static_libstdcxx(&compiler);
        if static_stdlib.is_some() {
            archive.cpp_link_stdlib(None);
        }
        archive.try_compile(LIBRARY).map_err(|e| e.to_string())?;
        if let Some(dir) = static_stdlib {
            println!("cargo:rustc-link-search=native={}", dir.display());
            println!("cargo:rustc-link-lib=static=stdc++");
        }
        Ok(())
    }

    /// Writes each unit to `OUT_DIR` (only when its text changed, so that its
    /// time stamp stays) and returns their paths.
    fn write_units(&self) -> Result<Vec<PathBuf>, String> {
        let mut paths = Vec::new();
        for (index, modules) in self.units.iter().enumerate() {
            let mut text = String::from("// Generated by the build script of cairnmark.\n");
            for module in modules.iter() {
                text.push_str(&format!("#include \"{}\"\n", module));
            }
            let path = self.out_dir.join(format!("cairnmark_core_{}.cpp", index));
            if fs::read_to_string(&path).ok().as_deref() != Some(text.as_str()) {
                fs::write(&path, &text).map_err(|e| format!("cannot write {}: {}", path.display(), e))?;
            }
            paths.push(path);
        }
        Ok(paths)
    }

    /// A hash of everything the objects depend on: the command line (which
    /// carries CXXFLAGS and the definitions), the units and the sources.
    fn hash(&self, compiler: &cc::Tool) -> Result<u64, String> {
        let mut hash = Fnv::new();
        hash.write(compiler.path().to_string_lossy().as_bytes());
        for arg in compiler.args() {
            hash.write(arg.to_string_lossy().as_bytes());
        }
        for modules in self.units {
            hash.write(&[0xff]);
            for module in modules.iter() {
                hash.write(module.as_bytes());
            }
        }
        for file in self.sources {
            let bytes = fs::read(file).map_err(|e| format!("cannot read {}: {}", file.display(), e))?;
            hash.write(file.to_string_lossy().as_bytes());
            hash.write(&bytes);
        }
        Ok(hash.finish())
    }
}

/// Every file of `src/` the core can include, sorted: its `.cpp`, `.hpp` and
/// `.h` files (not those of `src/host/`, which the crate never compiles).
pub fn source_files(src: &Path) -> Result<Vec<PathBuf>, String> {
    let entries = fs::read_dir(src).map_err(|e| format!("cannot read {}: {}", src.display(), e))?;
    let mut files: Vec<PathBuf> = entries
        .filter_map(|entry| entry.ok())
        .map(|entry| entry.path())
        .filter(|path| {
            matches!(
                path.extension().and_then(|ext| ext.to_str()),
                Some("cpp") | Some("hpp") | Some("h")
            )
        })
        .collect();
    files.sort();
    Ok(files)
}

/// Fails unless every `.cpp` file among `sources` is in exactly one of
/// `units`, and the units name no other.
pub fn check_units(units: &[&[&str]], sources: &[PathBuf]) -> Result<(), String> {
    let mut listed: Vec<&str> = units.iter().flat_map(|modules| modules.iter().copied()).collect();
    listed.sort_unstable();
    let files: Vec<String> = sources
        .iter()
        .filter(|path| path.extension().map_or(false, |ext| ext == "cpp"))
        .filter_map(|path| path.file_name()?.to_str().map(str::to_string))
        .collect();
    if listed.len() == files.len() && listed.iter().zip(&files).all(|(a, b)| *a == b.as_str()) {
        Ok(())
    } else {
        Err(format!("cairnmark: the build script's units {:?} are not the core's modules {:?}", listed, files))
    }
}

/// On GNU/Linux, the directory of the compiler's static `libstdc++.a`.
///
/// The compiler process does not load libstdc++ itself, so linking it
/// dynamically makes every build that uses the macros load, relocate and
/// initialise the whole shared library; linked statically, the macro library
/// carries the few pieces of it the core uses, hidden behind the library's
/// exports. Elsewhere (or without a static libstdc++) the C++ runtime is
/// linked as `cc` links it.
fn static_libstdcxx(compiler: &cc::Tool) -> Option<PathBuf> {
    let target = std::env::var("TARGET").unwrap_or_default();
    if !target.contains("-linux-gnu") || compiler.is_like_msvc() {
        return None;
    }
    // A C++ runtime the user chose (cc's CXXSTDLIB, or -stdlib= in the
    // flags) is left to cc.
    let chosen = cc_variables("CXXSTDLIB").iter().any(|name| std::env::var_os(name).is_some());
    if chosen || compiler.args().iter().any(|arg| arg.to_string_lossy().starts_with("-stdlib=")) {
        return None;
    }
    let output = Command::new(compiler.path()).arg("-print-file-name=libstdc++.a").output().ok()?;
    let path = PathBuf::from(String::from_utf8(output.stdout).ok()?.trim());
    if path.is_absolute() && path.is_file() {
        path.parent().map(Path::to_path_buf)
    } else {
        None
    }
}

/// Compiles every unit into its object, in parallel.
fn compile_all(compiler: &cc::Tool, units: &[PathBuf], objects: &[PathBuf]) -> Result<(), String> {
    let runs: Vec<_> = units
        .iter()
        .zip(objects)
        .map(|(unit, object)| {
            let mut command = compile_command(compiler, unit, object);
            thread::spawn(move || command.output())
        })
        .collect();
    for (run, unit) in runs.into_iter().zip(units) {
        let output = run.join().map_err(|_| "a compiler thread panicked".to_string())?;
        check(compiler, unit, output)?;
    }
    Ok(())
}

/// The command that compiles `unit` into `object` as C++17.
fn compile_command(compiler: &cc::Tool, unit: &Path, object: &Path) -> Command {
    let mut command = compiler.to_command();
    if compiler.is_like_msvc() {
        command.arg("/std:c++17").arg("/c").arg(unit);
        command.arg(format!("/Fo{}", object.display()));
    } else {
        command.arg("-std=c++17").arg("-c").arg(unit).arg("-o").arg(object);
    }
    command
}

/// Ok for a compile that succeeded; otherwise the message the user sees.
fn check(compiler: &cc::Tool, unit: &Path, output: std::io::Result<Output>) -> Result<(), String> {
    let program = compiler.path().display().to_string();
    let output = match output {
        Ok(output) => output,
        Err(e) if e.kind() == ErrorKind::NotFound => return Err(no_compiler(&program, &e)),
        Err(e) => return Err(format!("cairnmark: cannot run the C++ compiler `{}`: {}", program, e)),
    };
    if output.status.success() {
        return Ok(());
    }
    if !speaks_cpp17(compiler, unit) {
        return Err(no_cpp17(&program, &version_line(compiler)));
    }
    Err(format!(
        "cairnmark: the C++ compiler `{}` failed on the core ({}):\n{}{}",
        program,
        output.status,
        String::from_utf8_lossy(&output.stdout),
        String::from_utf8_lossy(&output.stderr)
    ))
}

fn no_compiler(program: &str, error: &std::io::Error) -> String {
    format!(
        "cairnmark needs a C++17 compiler (such as g++, clang or MSVC) and found none: `{}` could not be run ({}).\n\
         Install one, or tell Cargo which to use, for example: CXX=clang++ cargo build",
        program, error
    )
}

fn no_cpp17(program: &str, version: &str) -> String {
    format!(
        "cairnmark needs a C++17 compiler (such as g++, clang or MSVC), and `{}`{} does not compile C++17.\n\
         Install a newer one, or tell Cargo which to use, for example: CXX=clang++ cargo build",
        program, version
    )
}

/// Whether the compiler, with the core's flags, accepts a C++17 program.
/// Only asked after a failed compile, so a good build never pays for it.
fn speaks_cpp17(compiler: &cc::Tool, unit: &Path) -> bool {
    let probe = unit.with_file_name("cairnmark_cpp17_probe.cpp");
    let object = probe.with_extension("o");
    let text = "#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L\n\
                #error not C++17\n#endif\n#include <optional>\nstd::optional<int> probe;\n";
    if fs::write(&probe, text).is_err() {
        return true;
    }
    let ok = compile_command(compiler, &probe, &object)
        .output()
        .map_or(false, |output| output.status.success());
    let _ = fs::remove_file(&probe);
    let _ = fs::remove_file(&object);
    ok
}

/// " (the first line of its --version)", or nothing when it says nothing.
fn version_line(compiler: &cc::Tool) -> String {
    let output = Command::new(compiler.path()).arg("--version").output();
    let text = output.map(|o| String::from_utf8_lossy(&o.stdout).into_owned()).unwrap_or_default();
    match text.lines().next().map(str::trim) {
        Some(line) if !line.is_empty() => format!(" ({})", line),
        _ => String::new(),
    }
}

/// 64-bit FNV-1a: a fixed, portable hash for the stamp.
struct Fnv(u64);

impl Fnv {
    fn new() -> Fnv {
        Fnv(0xcbf2_9ce4_8422_2325)
    }

    fn write(&mut self, bytes: &[u8]) {
        for &byte in bytes {
            self.0 = (self.0 ^ u64::from(byte)).wrapping_mul(0x0100_0000_01b3);
        }
        // A separator, so that ("ab", "c") and ("a", "bc") differ.
        self.0 = (self.0 ^ 0x1f).wrapping_mul(0x0100_0000_01b3);
    }

    fn finish(&self) -> u64 {
        self.0
    }
}
