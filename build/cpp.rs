//! Compiles the C++ core into the static library the crate links.
//!
//! The core is compiled optimised whatever the Cargo profile, because it runs
//! inside every build of every crate that uses the macros: -O1 (which makes
//! the macros about as fast as -O2 does, at two thirds of its compile time),
//! or with g++ its -Og (a quarter cheaper again), without exceptions (with
//! g++ and clang) and without debug info (`CXXFLAGS=-g` asks for it). Its modules are compiled as a few
//! translation units that each include several `.cpp` files, written to
//! `OUT_DIR`, so the standard headers are parsed a few times instead of once
//! per module; the units compile in parallel, as many at once as Cargo's job
//! limit allows (`jobs.rs`), each writing what it prints to a log file beside
//! its unit.
//!
//! The user's `CXX` and `CXXFLAGS` are meant for the user's own C++ and reach
//! this build too, but the core is a part of the macro library that rustc
//! loads, and must be compiled as machine code that needs no runtime besides
//! the C and C++ libraries, the same way in every environment. So of the
//! words of `CXX` after the program (a launcher such as `ccache` before it
//! stays) and of the flags of `CXXFLAGS` in all the forms `cc` reads, the
//! core's command keeps only those that choose the toolchain, the target and
//! the C++ library (`keep_flags` has the list); optimisation, warnings,
//! debug information, instrumentation of every kind and any flag the list
//! does not name are left out. `CAIRNMARK_CXXFLAGS` is for flags meant for
//! the core itself: all of them, after the core's own.
//!
//! Whatever the compiler still does by itself (a wrapper script, its
//! configuration files), the objects are checked before they are archived
//! (`objects.rs` reads their symbol tables): they must be for the machine of
//! the target (a proc macro's is the host), hold the C entry points, and use
//! nothing but the known imports of the C and C++ runtimes, or symbols a
//! test link with those runtimes finds. Each failure has one message, which
//! names the symbol and the flag that makes code call it, or which variable
//! names a compiler for the host.
//!
//! Cargo reruns the build script whenever the compiler or a wrapper may have
//! changed (`cargo clippy` sets a wrapper). The version is detected afresh on
//! every run, but the C++ is compiled again only when something that goes
//! into it changed: a stamp in `OUT_DIR` holds a hash of the compiler
//! command (the flags kept among them), every variable through which `cc`
//! picks the compiler (each word of `CXX` included), the version definitions
//! and every source and header. The stamp is removed before the units
//! compile and written only once the objects passed their checks, so a
//! build that failed leaves nothing a later one reuses.
//!
//! When the C++ compiler is missing, or says it cannot compile C++17, the
//! build fails with one short message saying so; when it fails otherwise,
//! the message gives the first lines it printed and the command.
//!
//! The build script is compiled before any of this runs, on every cold build,
//! so this file keeps to plain loops and few generic calls (one thread per
//! unit, no sorting, few closures): each generic call is code rustc compiles
//! again here.

use super::jobs::{Job, Jobs};
use super::objects::{self, contains, Object, Symbols};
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
    /// Directories searched for includes after `src/`.
    pub include_dirs: &'a [PathBuf],
    /// The modules, as paths relative to `src/` or to one of `include_dirs`,
    /// grouped by unit.
    pub units: &'a [&'a [&'a str]],
    /// Preprocessor definitions.
    pub defines: &'a [(&'a str, String)],
    /// Every file the units can include, from `source_files`.
    pub sources: &'a [PathBuf],
    /// Whether the code may throw: the core throws and catches nothing, the
    /// tool's C ABI entry catches whatever the standard library throws.
    pub exceptions: bool,
    /// The C functions the Rust side calls, which the objects must define.
    pub entry_points: &'a [&'a str],
}

/// The variables besides `CXX` and `CXXFLAGS` (in all their forms) that
/// decide the core's command: `cc`'s own (the default flags, a launcher
/// taken from `RUSTC_WRAPPER`, the target's features and Apple's SDK and
/// versions) and the flags given to the core on purpose.
const COMPILER_VARIABLES: &[&str] = &[
    "CAIRNMARK_CXXFLAGS",
    "CRATE_CC_NO_DEFAULTS",
    "RUSTC_WRAPPER",
    "CARGO_CFG_TARGET_FEATURE",
    "CROSS_COMPILE",
    "SDKROOT",
    "IPHONEOS_DEPLOYMENT_TARGET",
    "MACOSX_DEPLOYMENT_TARGET",
];

/// Tells Cargo to rerun the build script when a variable through which `cc`
/// picks the C++ compiler or its flags changes.
pub fn rerun_if_compiler_env_changed() {
    for name in &["CXX", "CXXFLAGS", "CXXSTDLIB", "AR", "ARFLAGS"] {
        for variable in &cc_variables(name) {
            println!("cargo:rerun-if-env-changed={}", variable);
        }
    }
    for name in COMPILER_VARIABLES {
        println!("cargo:rerun-if-env-changed={}", name);
    }
}

/// The variables through which `cc` reads setting `name` for this target:
/// `NAME`, `HOST_NAME`, `TARGET_NAME`, `NAME_<target>` with the target's
/// dashes and with underscores.
fn cc_variables(name: &str) -> [String; 5] {
    let target = var("TARGET");
    let mut underscored = String::with_capacity(target.len());
    for c in target.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    [
        String::from(name),
        words(&["HOST_", name]),
        words(&["TARGET_", name]),
        words(&[name, "_", &target]),
        words(&[name, "_", &underscored]),
    ]
}

impl<'a> Core<'a> {
    /// Compiles the core unless the stamp says it is compiled already, then
    /// archives it and tells Cargo how to link it. Fails with a message for
    /// the user.
    pub fn build(&self) -> Result<(), String> {
        // Hashed before `compiler` takes CXX's words and CXXFLAGS away.
        let mut variables = Fnv::new();
        for name in &cc_variables("CXX") {
            variables.write(var(name).as_bytes());
        }
        for name in COMPILER_VARIABLES {
            variables.write(var(name).as_bytes());
        }
        let (compiler, linker) = self.compiler()?;
        let units = self.write_units()?;
        let mut objects = Vec::new();
        for unit in &units {
            objects.push(unit.with_extension("o"));
        }

        let stamp = self.out_dir.join("core.stamp");
        let key = format!("{:016x}", self.hash(&compiler, variables)?);
        let fresh = match fs::read_to_string(&stamp) {
            Ok(old) => old == key && all_files(&objects),
            Err(_) => false,
        };
        if fresh {
            return archive(&objects, runtime(&compiler));
        }
        let _ = fs::remove_file(&stamp);
        let mut jobs = Jobs::from_env();
        // Each unit's compiler, started with a job that is free, or else with
        // the job of the oldest one still running once it has finished.
        let mut started: Vec<(std::io::Result<Child>, Job)> = Vec::new();
        let mut result = Ok(());
        let mut done = 0;
        for unit in &units {
            let job = loop {
                if let Some(job) = jobs.take() {
                    break job;
                }
                // Some compiler runs, holding this process's own job.
                result = finish(&compiler, &units, &mut started, &mut done, result, &mut jobs);
            };
            let mut command = compile_command(&compiler, unit, &unit.with_extension("o"));
            started.push((spawn_logged(&mut command, &unit.with_extension("log")), job));
        }
        // Asked with a job while the last units compile, if one is free.
        let mut runtime = None;
        if let Some(job) = jobs.take() {
            runtime = Some(self::runtime(&compiler));
            jobs.give(job);
        }
        while done < started.len() {
            result = finish(&compiler, &units, &mut started, &mut done, result, &mut jobs);
        }
        let runtime = match runtime {
            Some(runtime) => runtime,
            None => self::runtime(&compiler),
        };
        if let Err(message) = result.and_then(|()| self.check_objects(&compiler, &linker, &objects)) {
            for object in &objects {
                let _ = fs::remove_file(object);
            }
            return Err(message);
        }
        write(&stamp, &key)?;
        archive(&objects, runtime)
    }

    /// The C++ compiler as `cc` finds it, with the core's flags, the flags
    /// kept of the user's CXX and CXXFLAGS, and CAIRNMARK_CXXFLAGS; and the
    /// same without CAIRNMARK_CXXFLAGS, to link with.
    fn compiler(&self) -> Result<(cc::Tool, cc::Tool), String> {
        let mut words = take_compiler_words();
        let mut flags = take_user_flags();
        words.append(&mut flags);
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
        for dir in self.include_dirs {
            build.include(dir);
        }
        for (name, value) in self.defines {
            build.define(name, Some(value.as_str()));
        }
        // Which compiler it is decides the flags below, so cc is asked twice.
        let found = match build.try_get_compiler() {
            Ok(tool) => tool,
            Err(error) => return Err(format!("{}", error)),
        };
        let gnu_or_clang = found.is_like_gnu() || found.is_like_clang();
        // g++'s -Og costs a quarter less to compile than its -O1, and the
        // macros run about as fast with it (within 2% of a build's time).
        let level = if found.is_like_gnu() { "-Og" } else { "-O1" };
        if found.is_like_gnu() {
            build.opt_level_str("g");
        }
        for flag in &keep_flags(&words, found.is_like_msvc()) {
            build.flag(flag);
        }
        if gnu_or_clang {
            // Without cc's defaults the core is still optimised, and still
            // position-independent: it always ends in a shared library.
            if std::env::var_os("CRATE_CC_NO_DEFAULTS").is_some() {
                build.flag(level);
                if !contains(var("TARGET").as_bytes(), b"-windows") {
                    build.flag("-fPIC");
                }
            }
            // Machine code, which rustc links as it is, without a
            // sanitizer's runtime, whatever the compiler's own defaults.
            build.flag("-fno-lto").flag("-fno-sanitize=all");
            // The core throws and catches nothing (its errors are values),
            // and compiled without exceptions it costs g++ and clang a tenth
            // less.
            if !self.exceptions {
                build.flag("-fno-exceptions");
            }
        }
        // What the check links the objects with: the same, but for
        // CAIRNMARK_CXXFLAGS, which may give it an instrumentation's runtime.
        let linker = match build.try_get_compiler() {
            Ok(tool) => tool,
            Err(error) => return Err(format!("{}", error)),
        };
        for flag in var("CAIRNMARK_CXXFLAGS").split_ascii_whitespace() {
            build.flag(flag);
        }
        match build.try_get_compiler() {
            Ok(tool) => Ok((tool, linker)),
            Err(error) => Err(format!("{}", error)),
        }
    }

    /// Fails unless the objects are for the target's machine, define every
    /// entry point, and use nothing the C and C++ runtimes lack. Objects of
    /// a format this script does not read are not judged.
    fn check_objects(&self, compiler: &cc::Tool, linker: &cc::Tool, paths: &[PathBuf]) -> Result<(), String> {
        let mut files = Vec::new();
        for path in paths {
            match fs::read(path) {
                Ok(bytes) => files.push(bytes),
                Err(error) => return Err(format!("cairnmark: cannot read {}: {}", path.display(), error)),
            }
        }
        let program = compiler.path().to_string_lossy();
        let target = var("TARGET");
        let (format, machine) = objects::target_machine(&target);
        let mut all = Object { format, machine, defined: Vec::new(), undefined: Vec::new() };
        let mut no_code = false;
        for bytes in &files {
            match objects::read(bytes) {
                Symbols::Read(mut object) => {
                    if object.format != format || (object.machine != machine && !machine.is_empty()) {
                        let kind = if target == var("HOST") { "HOST_CXX" } else { "TARGET_CXX" };
                        return Err(words(&[
                            "cairnmark: the C++ compiler `",
                            &program,
                            "` writes ",
                            object.format,
                            " objects for ",
                            object.machine,
                            ", but the core goes into a library for ",
                            &target,
                            " (",
                            format,
                            " for ",
                            machine,
                            "), where rustc loads it: a proc macro runs on the host.\nName a C++ compiler for ",
                            &target,
                            " with ",
                            kind,
                            " or ",
                            &cc_variables("CXX")[4],
                            " (CXX names one for every target), for example ",
                            kind,
                            "=c++",
                        ]));
                    }
                    all.defined.append(&mut object.defined);
                    all.undefined.append(&mut object.undefined);
                }
                Symbols::NoCode => no_code = true,
                Symbols::Unknown => return Ok(()),
            }
        }
        let flags = var("CAIRNMARK_CXXFLAGS");
        let origin = if flags.trim().is_empty() {
            words(&[
                "of CXX and CXXFLAGS only the flags that choose the compiler reach its command, so `",
                &program,
                "` does it itself (a wrapper or its configuration).",
            ])
        } else {
            words(&["CAIRNMARK_CXXFLAGS (`", flags.trim(), "`) goes to its command as it is."])
        };
        for name in self.entry_points {
            if !objects::defines(&all.defined, name) {
                let cause = if no_code { "the compiler writes objects without machine code; " } else { "they lack it; " };
                return Err(words(&[
                    "cairnmark: the C++ core's objects do not define `",
                    name,
                    "`, a function the Rust code calls: ",
                    cause,
                    &origin,
                ]));
            }
        }
        if compiler.is_like_msvc() {
            return Ok(());
        }
        let unknown = objects::unknown_imports(&all);
        let missing = match unknown.first() {
            Some(_) => self.unresolved(linker, paths, &unknown),
            None => return Ok(()),
        };
        let symbol = match missing {
            Some(symbol) => String::from_utf8_lossy(symbol),
            None => return Ok(()),
        };
        let flag = objects::instrumentation(symbol.as_bytes());
        Err(words(&[
            "cairnmark: the C++ core's objects call `",
            &symbol,
            if flag.is_empty() { "" } else { "`, the hook of " },
            flag,
            if flag.is_empty() { "`" } else { "," },
            " which neither the C nor the C++ runtime provides, so rustc could not load the macro library: ",
            &origin,
        ]))
    }

    /// The first of `unknown` (symbols the objects use that are not among the
    /// known imports) that a link of the objects into a shared library with
    /// the C and C++ runtimes does not find; all of them are when that link
    /// fails naming none.
    fn unresolved<'s>(&self, linker: &cc::Tool, objects: &[PathBuf], unknown: &[&'s [u8]]) -> Option<&'s [u8]> {
        let mut command = linker.to_command();
        command.arg("-shared").args(objects).arg("-o").arg(self.out_dir.join("cairnmark_link_check"));
        if objects::target_machine(&var("TARGET")).0 == "ELF" {
            command.arg("-Wl,--no-undefined").arg("-Wl,--no-demangle");
        }
        let output = match command.output() {
            Ok(output) if output.status.success() => return None,
            Ok(output) => output,
            Err(_) => return Some(unknown[0]),
        };
        let mut printed = output.stdout;
        printed.extend_from_slice(&output.stderr);
        for symbol in unknown {
            if contains(&printed, symbol) {
                return Some(symbol);
            }
        }
        Some(unknown[0])
    }

    /// Writes each unit to `OUT_DIR` (only when its text changed, so that its
    /// time stamp stays) and returns their paths.
    fn write_units(&self) -> Result<Vec<PathBuf>, String> {
        let mut paths = Vec::new();
        for modules in self.units.iter() {
            let index = paths.len();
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

    /// A hash of everything the objects depend on: `variables` (the hash of
    /// the variables that pick the compiler), the command line (which carries
    /// the flags kept and the definitions), the units and the sources.
    fn hash(&self, compiler: &cc::Tool, variables: Fnv) -> Result<u64, String> {
        let mut hash = variables;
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
/// link it, and links the C++ runtime as `runtime` says.
fn archive(objects: &[PathBuf], runtime: Runtime) -> Result<(), String> {
    let mut archive = cc::Build::new();
    archive.cpp(true);
    for object in objects {
        archive.object(object);
    }
    match runtime {
        Runtime::AsCc => {}
        Runtime::Shared(name) => {
            archive.cpp_link_stdlib(Some(name));
        }
        Runtime::Static { .. } => {
            archive.cpp_link_stdlib(None);
        }
    }
    if let Err(error) = archive.try_compile(LIBRARY) {
        return Err(format!("{}", error));
    }
    if let Runtime::Static { dirs, libraries } = runtime {
        for dir in &dirs {
            println!("cargo:rustc-link-search=native={}", dir.display());
        }
        for library in libraries {
            println!("cargo:rustc-link-lib=static={}", library);
        }
    }
    Ok(())
}

/// The environment variable `name`, or nothing when it is unset or not
/// Unicode.
fn var(name: &str) -> String {
    std::env::var(name).unwrap_or_default()
}

/// Whether every one of `paths` is a file.
fn all_files(paths: &[PathBuf]) -> bool {
    for path in paths {
        if !path.is_file() {
            return false;
        }
    }
    true
}

/// Writes `text` to `path`, or says why it could not.
fn write(path: &Path, text: &str) -> Result<(), String> {
    match fs::write(path, text) {
        Ok(()) => Ok(()),
        Err(error) => Err(format!("cannot write {}: {}", path.display(), error)),
    }
}

/// `parts` one after the other: a message, without `format!`'s code for
/// each of its arguments.
fn words(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Every file of `src/` the core can include, in the directory's order: its
/// `.cpp`, `.hpp` and `.h` files (not those of its subdirectories).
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

/// How the library links the C++ runtime.
enum Runtime {
    /// As `cc` links it, by its default or the user's CXXSTDLIB.
    AsCc,
    /// This shared library.
    Shared(&'static str),
    /// These static libraries, found in these directories.
    Static { dirs: Vec<PathBuf>, libraries: &'static [&'static str] },
}

/// The C++ runtime the headers the core is compiled with belong to, and how
/// to link it.
///
/// With `-stdlib=libc++` that is libc++, linked as a shared library as clang
/// links it. With libstdc++ on GNU/Linux it is the static `libstdc++.a`: the
/// compiler process does not load libstdc++ itself, so linking it dynamically
/// makes every build that uses the macros load, relocate and initialise the
/// whole shared library; linked statically, the macro library carries the
/// few pieces of it the core uses, hidden behind the library's exports. On
/// windows-gnu, libstdc++ and what it needs (libgcc's unwinder, and the
/// winpthreads of the posix compilers) are linked statically too: as DLLs
/// they would have to be on `PATH` for rustc to load the macro library. A
/// runtime the user chose with CXXSTDLIB is linked as `cc` links it, and so
/// is any other runtime or a compiler without static libraries.
fn runtime(compiler: &cc::Tool) -> Runtime {
    for name in &cc_variables("CXXSTDLIB") {
        if std::env::var_os(name).is_some() {
            return Runtime::AsCc;
        }
    }
    // The last -stdlib= counts, as for the compiler.
    let mut stdlib = String::new();
    for arg in compiler.args() {
        if let Some(name) = arg.to_string_lossy().strip_prefix("-stdlib=") {
            stdlib = name.to_string();
        }
    }
    if stdlib == "libc++" {
        return Runtime::Shared("c++");
    }
    if !stdlib.is_empty() && stdlib != "libstdc++" {
        return Runtime::AsCc;
    }
    let target = var("TARGET");
    let windows = target.ends_with("-windows-gnu");
    if !(contains(target.as_bytes(), b"-linux-gnu") || windows) || compiler.is_like_msvc() {
        return Runtime::AsCc;
    }
    let libraries: &'static [&'static str] = if windows { &["stdc++", "gcc_eh", "pthread"] } else { &["stdc++"] };
    let mut dirs: Vec<PathBuf> = Vec::new();
    for library in libraries {
        match static_library_dir(compiler, library) {
            Some(dir) => {
                // Compared as strings: a path's comparison by components is
                // much generic code to compile here.
                let mut known = false;
                for other in &dirs {
                    known |= other.as_os_str() == dir.as_os_str();
                }
                if !known {
                    dirs.push(dir);
                }
            }
            // winpthreads is there only for the posix compilers.
            None if *library == "pthread" => {
                return Runtime::Static { dirs, libraries: &["stdc++", "gcc_eh"] };
            }
            None => return Runtime::AsCc,
        }
    }
    Runtime::Static { dirs, libraries }
}

/// The directory of the compiler's static `lib<name>.a`.
fn static_library_dir(compiler: &cc::Tool, name: &str) -> Option<PathBuf> {
    let output = Command::new(compiler.path())
        .arg(format!("-print-file-name=lib{}.a", name))
        .output()
        .ok()?;
    let path = PathBuf::from(String::from_utf8(output.stdout).ok()?.trim());
    if path.is_absolute() && path.is_file() {
        path.parent().map(Path::to_path_buf)
    } else {
        None
    }
}

/// The variable of `cc_variables(name)` that `cc` reads (`NAME_<target>`,
/// `NAME_<target_with_underscores>`, `HOST_NAME` or `TARGET_NAME`, `NAME`:
/// the first set), and its value.
fn cc_setting(name: &str) -> Option<(String, String)> {
    let [plain, host, target, dashes, underscores] = cc_variables(name);
    let kind = if var("HOST") == var("TARGET") { host } else { target };
    for name in [dashes, underscores, kind, plain].iter() {
        if let Ok(value) = std::env::var(name) {
            return Some((name.clone(), value));
        }
    }
    None
}

/// The user's C++ flags as `cc` would read them, taken out of this process's
/// environment so that `cc` does not add them itself: `keep_flags` chooses
/// those the core's command has.
fn take_user_flags() -> Vec<String> {
    let mut flags = Vec::new();
    if let Some((_, value)) = cc_setting("CXXFLAGS") {
        for flag in value.split_ascii_whitespace() {
            flags.push(flag.to_string());
        }
    }
    for name in &cc_variables("CXXFLAGS") {
        std::env::remove_var(name);
    }
    flags
}

/// The words of the user's CXX after the program (and a launcher before
/// it), split as `cc` splits them; the variable is set to the launcher and
/// the program alone, so that `cc` finds the same compiler without them.
/// A CXX that names an existing file, spaces and all, is the program.
fn take_compiler_words() -> Vec<String> {
    let mut words = Vec::new();
    let (name, value) = match cc_setting("CXX") {
        Some((name, value)) if !Path::new(&value).exists() => (name, value),
        _ => return words,
    };
    let mut program = String::new();
    let mut launched = false;
    for word in value.split_whitespace() {
        if program.is_empty() {
            program.push_str(word);
        } else if words.is_empty() && !launched && is_launcher(&program) {
            launched = true;
            program.push(' ');
            program.push_str(word);
        } else {
            words.push(word.to_string());
        }
    }
    std::env::set_var(name, program);
    words
}

/// Whether `program` is a compiler cache or distributor that `cc` runs the
/// compiler through.
fn is_launcher(program: &str) -> bool {
    let stem = Path::new(program).file_stem().and_then(OsStr::to_str).unwrap_or("");
    ["ccache", "distcc", "sccache", "icecc", "cachepot", "buildcache"].contains(&stem)
}

/// Of the user's `words` (CXX's, then CXXFLAGS'), the flags that choose the
/// toolchain, the target and the C++ library, with their arguments; those
/// that take one as the next word are kept or dropped with it. MSVC's
/// `/I`, `/D` and `/U` count as `-I`, `-D` and `-U`.
fn keep_flags(words: &[String], msvc: bool) -> Vec<String> {
    // Kept, with the next word as their argument.
    const WITH_ARGUMENT: &[&str] = &[
        "-I", "-isystem", "-idirafter", "-D", "-U", "-B", "--sysroot", "-isysroot", "-target", "-arch",
        "-gcc-toolchain", "--gcc-toolchain",
    ];
    // Kept, as they are or with their argument joined.
    const JOINED: &[&str] = &[
        "-I", "-isystem", "-idirafter", "-D", "-U", "-B", "--sysroot=", "-isysroot", "--target=", "-stdlib=",
        "--gcc-toolchain=", "--gcc-install-dir=", "--driver-mode=", "-march=", "-mcpu=", "-mtune=", "-mabi=",
        "-mfloat-abi=", "-mfpu=",
    ];
    const EXACT: &[&str] = &[
        "-nostdinc++", "-nostdinc", "-nostdlibinc", "-m16", "-m31", "-m32", "-m64", "-mx32", "-mthumb", "-marm",
        "-mbig-endian", "-mlittle-endian", "-mhard-float", "-msoft-float",
    ];
    // Dropped, with the next word as their argument.
    const DROPPED_WITH_ARGUMENT: &[&str] = &[
        "-Xclang", "-mllvm", "-Xlinker", "-Xassembler", "-Xpreprocessor", "-include", "-imacros", "-iquote",
        "-iprefix", "-iwithprefix", "-iwithprefixbefore", "-MF", "-MT", "-MQ", "-o", "-x", "--param", "-L", "-l",
        "-u", "-T", "-z", "-specs", "-aux-info", "-dumpbase", "-dumpdir", "-Xopenmp-target",
    ];
    let mut kept = Vec::new();
    let mut index = 0;
    while index < words.len() {
        let word = words[index].as_str();
        index += 1;
        let flag = if msvc && word.as_bytes()[0] == b'/' { format!("-{}", &word[1..]) } else { word.to_string() };
        let flag = flag.as_str();
        if WITH_ARGUMENT.contains(&flag) {
            if index < words.len() {
                kept.push(word.to_string());
                kept.push(words[index].clone());
            }
            index += 1;
        } else if DROPPED_WITH_ARGUMENT.contains(&flag) {
            index += 1;
        } else if EXACT.contains(&flag) || (flag.starts_with("-m") && contains(flag.as_bytes(), b"-version-min=")) {
            kept.push(word.to_string());
        } else {
            for prefix in JOINED {
                if flag.starts_with(prefix) {
                    kept.push(word.to_string());
                    break;
                }
            }
        }
    }
    kept
}

/// Waits for the oldest compiler of `started` still running (number
/// `done`), gives its job back and returns `result`, or what `check` says of
/// it when `result` is the first failure.
fn finish(
    compiler: &cc::Tool,
    units: &[PathBuf],
    started: &mut [(std::io::Result<Child>, Job)],
    done: &mut usize,
    result: Result<(), String>,
    jobs: &mut Jobs,
) -> Result<(), String> {
    let (child, job) = &mut started[*done];
    let unit = &units[*done];
    *done += 1;
    let status = match child {
        Ok(child) => child.wait(),
        Err(error) => Err(match error.raw_os_error() {
            Some(code) => std::io::Error::from_raw_os_error(code),
            None => std::io::Error::from(error.kind()),
        }),
    };
    jobs.give(*job);
    result?;
    check(compiler, unit, &unit.with_extension("log"), status)
}

/// Runs `command` with its stdout and stderr written to the file `log`:
/// compilers that print much cannot block on a full pipe while another one
/// is waited for.
fn spawn_logged(command: &mut Command, log: &Path) -> std::io::Result<std::process::Child> {
    let stdout = File::create(log)?;
    let stderr = stdout.try_clone()?;
    command.stdin(Stdio::null()).stdout(stdout).stderr(stderr).spawn()
}

/// The command that compiles `unit` into `object` as C++17.
fn compile_command(compiler: &cc::Tool, unit: &Path, object: &Path) -> Command {
    let mut command = compiler.to_command();
    for arg in &unit_args(compiler, unit, object) {
        command.arg(arg);
    }
    command
}

/// The arguments after the compiler's own that compile `unit` as C++17.
fn unit_args(compiler: &cc::Tool, unit: &Path, object: &Path) -> Vec<std::ffi::OsString> {
    let mut args = Vec::new();
    if compiler.is_like_msvc() {
        let mut output = std::ffi::OsString::from("/Fo");
        output.push(object);
        for arg in &["/std:c++17", "/c"] {
            args.push(std::ffi::OsString::from(arg));
        }
        args.push(unit.as_os_str().to_os_string());
        args.push(output);
    } else {
        for arg in &["-std=c++17", "-c"] {
            args.push(std::ffi::OsString::from(arg));
        }
        args.push(unit.as_os_str().to_os_string());
        args.push(std::ffi::OsString::from("-o"));
        args.push(object.as_os_str().to_os_string());
    }
    args
}

/// The compile command of `unit`, as the user would type it again.
fn command_line(compiler: &cc::Tool, unit: &Path) -> String {
    let mut line = shell_word(compiler.path().as_os_str());
    let extra = unit_args(compiler, unit, &unit.with_extension("o"));
    for arg in compiler.args() {
        line.push(' ');
        line.push_str(&shell_word(arg));
    }
    for arg in &extra {
        line.push(' ');
        line.push_str(&shell_word(arg));
    }
    line
}

/// `word` as a POSIX shell reads it back.
fn shell_word(word: &OsStr) -> String {
    let text = word.to_string_lossy();
    let mut plain = !text.is_empty();
    for c in text.chars() {
        plain &= match c {
            '-' | '_' | '=' | '+' | '/' | '.' | ',' | ':' | '@' | '%' => true,
            _ => c.is_ascii_alphanumeric(),
        };
    }
    if plain {
        return text.into_owned();
    }
    let mut quoted = String::from("'");
    for c in text.chars() {
        if c == '\'' {
            quoted.push_str("'\\''");
        } else {
            quoted.push(c);
        }
    }
    quoted.push('\'');
    quoted
}

/// How many lines of what the compiler printed a failure shows.
const ERROR_LINES: usize = 20;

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
    if says_no_cpp17(compiler, unit) {
        return Err(no_cpp17(&program, &version_line(compiler)));
    }
    let printed = fs::read(log).unwrap_or_default();
    let printed = String::from_utf8_lossy(&printed);
    let mut first = String::new();
    let mut lines = 0;
    for line in printed.lines() {
        if lines < ERROR_LINES {
            first.push_str(line);
            first.push('\n');
        }
        lines += 1;
    }
    if lines > ERROR_LINES {
        first.push_str(&format!("({} more lines in {})\n", lines - ERROR_LINES, log.display()));
    }
    Err(words(&[
        "cairnmark: the C++ compiler `",
        &program,
        "` failed on the core (",
        &status.to_string(),
        "); the command was\n  ",
        &command_line(compiler, unit),
        "\nand it printed:\n",
        &first,
    ]))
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

/// Whether the compiler, with the core's flags, says it does not compile
/// C++17: a probe that needs C++17 fails at the probe's own `#error`, or with
/// a complaint about the option `-std=c++17`. A compiler that fails it for
/// another reason (an option it does not know, headers it lacks) has its own
/// error shown instead. Only asked after a failed compile, so a good build
/// never pays for it.
fn says_no_cpp17(compiler: &cc::Tool, unit: &Path) -> bool {
    let probe = unit.with_file_name("cairnmark_cpp17_probe.cpp");
    let object = probe.with_extension("o");
    let text = "#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L\n\
                #error cairnmark needs C++17\n#endif\n#include <optional>\nstd::optional<int> probe;\n";
    if fs::write(&probe, text).is_err() {
        return false;
    }
    let output = compile_command(compiler, &probe, &object).output();
    let _ = fs::remove_file(&probe);
    let _ = fs::remove_file(&object);
    let output = match output {
        Ok(output) if !output.status.success() => output,
        _ => return false,
    };
    let mut printed = output.stdout;
    printed.extend_from_slice(&output.stderr);
    printed.make_ascii_lowercase();
    contains(&printed, b"cairnmark needs c++17") || contains(&printed, b"std=c++17") || contains(&printed, b"std:c++17")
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
