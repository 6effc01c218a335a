//! Compiles the C++ core into the static library the crate links.
//!
//! The core is compiled optimised whatever the Cargo profile, because it runs
//! inside every build of every crate that uses the macros: -O1 (which makes
//! the macros about as fast as -O2 does, at two thirds of its compile time),
//! or with g++ its -Og (a quarter cheaper again), without exceptions (with
//! g++ and clang) and without debug info (`CXXFLAGS=-g` asks for it). Its modules are compiled as a few
//! translation units that each include several `.cpp` files, written to
//! `OUT_DIR`, so the standard headers are parsed a few times instead of once
//! per module; the units compile in parallel, as compiler processes started
//! together, each writing what it prints to a log file beside its unit.
//!
//! Cargo reruns the build script whenever the compiler or a wrapper may have
//! changed (`cargo clippy` sets a wrapper). The version is detected afresh on
//! every run, but the C++ is compiled again only when something that goes
//! into it changed: a stamp in `OUT_DIR` holds a hash of the compiler
//! command, the version definitions and every source and header.
//!
//! When the C++ compiler is missing or cannot compile C++17, the build fails
//! with one short message saying so instead of the compiler's own output.
//!
//! The build script is compiled before any of this runs, on every cold build,
//! so this file keeps to plain loops and few generic calls (no threads, no
//! sorting, few closures): each generic call is code rustc compiles again here.

use std::ffi::OsStr;
use std::fs::{self, File};
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus, Stdio};

/// The name of the static library, `libcairnmark_core.a` on Unix.
const LIBRARY: &str = "cairnmark_core";

/// How to compile the core.
pub struct Core<'a> {
    /// The crate's directory, `CARGO_MANIFEST_DIR`.
    pub root: PathBuf,
    /// Where the units, objects, logs, stamp and library go, `OUT_DIR`.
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
    let mut underscored = String::with_capacity(target.len());
    for c in target.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    [
        String::from(name),
        format!("HOST_{}", name),
        format!("TARGET_{}", name),
        format!("{}_{}", name, target),
        format!("{}_{}", name, underscored),
    ]
}

impl<'a> Core<'a> {
    /// Compiles the core unless the stamp says it is compiled already, then
    /// archives it and tells Cargo how to link it. Fails with a message for
    /// the user.
    pub fn build(&self) -> Result<(), String> {
        let compiler = self.compiler()?;
        let units = self.write_units()?;
        let mut objects = Vec::new();
        for unit in &units {
            objects.push(unit.with_extension("o"));
        }

        let stamp = self.out_dir.join("core.stamp");
        let key = format!("{:016x}", self.hash(&compiler)?);
        let fresh = match fs::read_to_string(&stamp) {
            Ok(old) => old == key && objects.iter().all(|object| object.is_file()),
            Err(_) => false,
        };
        let mut compiles = Vec::new();
        if !fresh {
            let _ = fs::remove_file(&stamp);
            for unit in &units {
                compiles.push(Compile::start(&compiler, unit));
            }
        }
        // Asked here, so that the compiler answers while the units compile.
        let static_stdlib = static_libstdcxx(&compiler);
        if !fresh {
            finish_all(&compiler, compiles)?;
            write(&stamp, &key)?;
        }
        archive(&objects, static_stdlib)
    }

    /// The C++ compiler as `cc` finds it, with the core's flags.
    fn compiler(&self) -> Result<cc::Tool, String> {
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
            .include(self.root.join("src"));
        for (name, value) in self.defines {
            build.define(name, Some(value.as_str()));
        }
        // Which compiler it is decides the flags below, so cc is asked twice.
        let found = match build.try_get_compiler() {
            Ok(tool) => tool,
            Err(error) => return Err(format!("{}", error)),
        };
        // g++'s -Og costs a quarter less to compile than its -O1, and the
        // macros run about as fast with it (within 2% of a build's time).
        // It stands where cc puts the level, so CXXFLAGS can still override it.
        if found.is_like_gnu() {
            build.opt_level_str("g");
        }
        // The core throws and catches nothing (its errors are values), and
        // compiled without exceptions it costs g++ and clang a tenth less.
        if !self.exceptions && (found.is_like_gnu() || found.is_like_clang()) {
            build.flag("-fno-exceptions");
        }
        match build.try_get_compiler() {
            Ok(tool) => Ok(tool),
            Err(error) => Err(format!("{}", error)),
        }
    }

    /// Writes each unit to `OUT_DIR` (only when its text changed, so that its
    /// time stamp stays) and returns their paths.
    fn write_units(&self) -> Result<Vec<PathBuf>, String> {
        let mut paths = Vec::new();
        for (index, modules) in self.units.iter().enumerate() {
            let mut text = String::from("// Generated by the build script of cairnmark.\n");
            for module in modules.iter() {
                text.push_str("#include \"");
                text.push_str(module);
                text.push_str("\"\n");
            }
            let path = self.out_dir.join(format!("cairnmark_core_{}.cpp", index));
            match fs::read_to_string(&path) {
                Ok(old) if old == text => {}
                _ => write(&path, &text)?,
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
        // The sources come in the directory's order, which is not fixed: each
        // file (name and text) is hashed alone and the sum of those hashes,
        // the same in any order, goes into the stamp.
        let mut files: u64 = 0;
        for file in self.sources {
            let bytes = match fs::read(file) {
                Ok(bytes) => bytes,
                Err(error) => return Err(format!("cannot read {}: {}", file.display(), error)),
            };
            let mut one = Fnv::new();
            one.write(file.to_string_lossy().as_bytes());
            one.write(&bytes);
            files = files.wrapping_add(one.finish());
        }
        hash.write(&files.to_le_bytes());
        Ok(hash.finish())
    }
}

/// Archives the objects into the library with `cc`, which tells Cargo to
/// link it and the C++ runtime; with `static_stdlib`, the directory of a
/// static libstdc++, this links that one instead.
fn archive(objects: &[PathBuf], static_stdlib: Option<PathBuf>) -> Result<(), String> {
    let mut archive = cc::Build::new();
    archive.cpp(true);
    for object in objects {
        archive.object(object);
    }
    if static_stdlib.is_some() {
        archive.cpp_link_stdlib(None);
    }
    if let Err(error) = archive.try_compile(LIBRARY) {
        return Err(format!("{}", error));
    }
    if let Some(dir) = static_stdlib {
        println!("cargo:rustc-link-search=native={}", dir.display());
        println!("cargo:rustc-link-lib=static=stdc++");
    }
    Ok(())
}

/// Writes `text` to `path`, or says why it could not.
fn write(path: &Path, text: &str) -> Result<(), String> {
    match fs::write(path, text) {
        Ok(()) => Ok(()),
        Err(error) => Err(format!("cannot write {}: {}", path.display(), error)),
    }
}

/// Every file of `src/` the core can include, in the directory's order: its
/// `.cpp`, `.hpp` and `.h` files (not those of `src/host/`, which the crate
/// never compiles).
pub fn source_files(src: &Path) -> Result<Vec<PathBuf>, String> {
    let unreadable = |error: std::io::Error| format!("cannot read {}: {}", src.display(), error);
    let mut files = Vec::new();
    for entry in fs::read_dir(src).map_err(unreadable)? {
        let path = entry.map_err(unreadable)?.path();
        match path.extension().and_then(OsStr::to_str) {
            Some("cpp") | Some("hpp") | Some("h") => files.push(path),
            _ => {}
        }
    }
    Ok(files)
}

/// Fails unless every `.cpp` file among `sources` is in exactly one of
/// `units`, and the units name no other.
pub fn check_units(units: &[&[&str]], sources: &[PathBuf]) -> Result<(), String> {
    let mut modules: Vec<&str> = Vec::new();
    for path in sources {
        if path.extension() == Some(OsStr::new("cpp")) {
            if let Some(name) = path.file_name().and_then(OsStr::to_str) {
                modules.push(name);
            }
        }
    }
    for module in &modules {
        let mut count = 0;
        for unit in units {
            for listed in unit.iter() {
                if listed == module {
                    count += 1;
                }
            }
        }
        if count == 0 {
            return Err(format!("cairnmark: the module src/{} is in none of the build script's units", module));
        }
        if count > 1 {
            return Err(format!(
                "cairnmark: the module src/{} is in {} of the build script's units, instead of one",
                module, count
            ));
        }
    }
    for unit in units {
        for listed in unit.iter() {
            if !modules.contains(listed) {
                return Err(format!(
                    "cairnmark: the build script's units name {}, which is not a module in src/",
                    listed
                ));
            }
        }
    }
    Ok(())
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
    for name in &cc_variables("CXXSTDLIB") {
        if std::env::var_os(name).is_some() {
            return None;
        }
    }
    for arg in compiler.args() {
        if arg.to_string_lossy().starts_with("-stdlib=") {
            return None;
        }
    }
    let output = Command::new(compiler.path()).arg("-print-file-name=libstdc++.a").output().ok()?;
    let path = PathBuf::from(String::from_utf8(output.stdout).ok()?.trim());
    if path.is_absolute() && path.is_file() {
        path.parent().map(Path::to_path_buf)
    } else {
        None
    }
}

/// One unit's compiler process, started, with the file it prints to.
struct Compile {
    unit: PathBuf,
    log: PathBuf,
    child: std::io::Result<Child>,
}

impl Compile {
    /// Starts compiling `unit` into its object (`.o` beside it); a failure
    /// to start is kept for `finish_all` to report.
    fn start(compiler: &cc::Tool, unit: &Path) -> Compile {
        let log = unit.with_extension("log");
        let mut command = compile_command(compiler, unit, &unit.with_extension("o"));
        let child = spawn_logged(&mut command, &log);
        Compile { unit: unit.to_path_buf(), log, child }
    }
}

/// Starts `command` with its stdout and stderr written to the file `log`:
/// compilers that print much cannot block on a full pipe while another one
/// is waited for.
fn spawn_logged(command: &mut Command, log: &Path) -> std::io::Result<Child> {
    let stdout = File::create(log)?;
    let stderr = stdout.try_clone()?;
    command.stdin(Stdio::null()).stdout(stdout).stderr(stderr).spawn()
}

/// Waits for every compile; fails with the message of the first that did
/// not succeed.
fn finish_all(compiler: &cc::Tool, compiles: Vec<Compile>) -> Result<(), String> {
    let mut result = Ok(());
    for compile in compiles {
        let status = match compile.child {
            Ok(mut child) => child.wait(),
            Err(error) => Err(error),
        };
        if result.is_ok() {
            result = check(compiler, &compile.unit, &compile.log, status);
        }
    }
    result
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
fn check(
    compiler: &cc::Tool,
    unit: &Path,
    log: &Path,
    status: std::io::Result<ExitStatus>,
) -> Result<(), String> {
    let program = format!("{}", compiler.path().display());
    let status = match status {
        Ok(status) => status,
        Err(e) if e.kind() == ErrorKind::NotFound => return Err(no_compiler(&program, &e)),
        Err(e) => return Err(format!("cairnmark: cannot run the C++ compiler `{}`: {}", program, e)),
    };
    if status.success() {
        return Ok(());
    }
    if !speaks_cpp17(compiler, unit) {
        return Err(no_cpp17(&program, &version_line(compiler)));
    }
    let printed = fs::read(log).unwrap_or_default();
    Err(format!(
        "cairnmark: the C++ compiler `{}` failed on the core ({}):\n{}",
        program,
        status,
        String::from_utf8_lossy(&printed)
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
    let ok = match compile_command(compiler, &probe, &object).output() {
        Ok(output) => output.status.success(),
        Err(_) => false,
    };
    let _ = fs::remove_file(&probe);
    let _ = fs::remove_file(&object);
    ok
}

/// " (the first line of its --version)", or nothing when it says nothing.
fn version_line(compiler: &cc::Tool) -> String {
    let stdout = match Command::new(compiler.path()).arg("--version").output() {
        Ok(output) => output.stdout,
        Err(_) => return String::new(),
    };
    let text = String::from_utf8_lossy(&stdout);
    match text.lines().next() {
        Some(line) if !line.trim().is_empty() => format!(" ({})", line.trim()),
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
