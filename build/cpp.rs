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
//! The user's `CXXFLAGS` are meant for the user's own C++ and reach this build
//! too. The core is a part of the macro library that rustc loads, so it is
//! compiled as machine code that needs no runtime besides the C++ library:
//! `-fno-lto` and `-fno-sanitize=all` follow the user's flags, and g++'s
//! coverage and profiling flags, whose hooks no later flag removes, are left
//! out. Before the build script ends it reads the objects' symbol tables
//! (`objects.rs`) for the C entry points; an object without them fails the
//! build with a message that names the flag responsible.
//!
//! Cargo reruns the build script whenever the compiler or a wrapper may have
//! changed (`cargo clippy` sets a wrapper). The version is detected afresh on
//! every run, but the C++ is compiled again only when something that goes
//! into it changed: a stamp in `OUT_DIR` holds a hash of the compiler
//! command, the version definitions and every source and header.
//!
//! When the C++ compiler is missing, or says it cannot compile C++17, the
//! build fails with one short message saying so; when it fails otherwise,
//! the message gives the first lines it printed and the command.
//!
//! The build script is compiled before any of this runs, on every cold build,
//! so this file keeps to plain loops and few generic calls (one thread per
//! unit, no sorting, few closures): each generic call is code rustc compiles
//! again here.

use super::jobs::Jobs;
use super::objects::{self, Symbols};
use std::ffi::OsStr;
use std::fs::{self, File};
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitStatus, Stdio};
use std::sync::Arc;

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
    let target = var("TARGET");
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
        let user_flags = take_user_flags();
        let compiler = self.compiler(&user_flags)?;
        let units = self.write_units()?;
        let mut objects = Vec::new();
        for unit in &units {
            objects.push(unit.with_extension("o"));
        }

        let stamp = self.out_dir.join("core.stamp");
        let key = format!("{:016x}", self.hash(&compiler)?);
        let fresh = match fs::read_to_string(&stamp) {
            Ok(old) => old == key && all_files(&objects),
            Err(_) => false,
        };
        if fresh {
            return archive(&objects, runtime(&compiler));
        }
        let _ = fs::remove_file(&stamp);
        let jobs = Arc::new(Jobs::from_env());
        let mut compiles = Vec::new();
        for unit in &units {
            compiles.push(start(&jobs, &compiler, unit));
        }
        // Asked with this process's own job, while the units wait for theirs
        // or compile; then that job is lent to them until they are done.
        let runtime = runtime(&compiler);
        jobs.lend_own();
        let mut result = Ok(());
        let mut index = 0;
        // A counter, not `enumerate` or `zip`: each adapter is more generic
        // code for rustc to compile here.
        #[allow(clippy::explicit_counter_loop)]
        for compile in compiles {
            let unit = &units[index];
            index += 1;
            let status = match compile.join() {
                Ok(status) => status,
                Err(_) => Err(std::io::Error::new(ErrorKind::Other, "the thread compiling it panicked")),
            };
            if result.is_ok() {
                result = check(&compiler, unit, &unit.with_extension("log"), status);
            }
        }
        jobs.reclaim();
        result?;
        self.check_entry_points(&objects, &user_flags)?;
        write(&stamp, &key)?;
        archive(&objects, runtime)
    }

    /// The C++ compiler as `cc` finds it, with the core's flags around
    /// `user_flags` (the user's CXXFLAGS, from `take_user_flags`).
    fn compiler(&self, user_flags: &[String]) -> Result<cc::Tool, String> {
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
        // It stands where cc puts the level, before CXXFLAGS, which can still
        // override it.
        if found.is_like_gnu() {
            build.opt_level_str("g");
        }
        for flag in user_flags {
            if !gnu_or_clang || !without_runtime(flag) {
                build.flag(flag);
            }
        }
        if gnu_or_clang {
            // After the user's flags, so that these win: machine code, which
            // rustc links as it is, without a sanitizer's runtime.
            build.flag("-fno-lto").flag("-fno-sanitize=all");
        }
        // The core throws and catches nothing (its errors are values), and
        // compiled without exceptions it costs g++ and clang a tenth less.
        if !self.exceptions && gnu_or_clang {
            build.flag("-fno-exceptions");
        }
        match build.try_get_compiler() {
            Ok(tool) => Ok(tool),
            Err(error) => Err(format!("{}", error)),
        }
    }

    /// Fails unless the objects define every entry point, in a format this
    /// script reads; the message then names the user's flag that did it.
    fn check_entry_points(&self, objects: &[PathBuf], user_flags: &[String]) -> Result<(), String> {
        let mut files = Vec::new();
        for object in objects {
            match fs::read(object) {
                Ok(bytes) => files.push(bytes),
                Err(error) => return Err(format!("cairnmark: cannot read {}: {}", object.display(), error)),
            }
        }
        let mut symbols = Vec::new();
        for bytes in &files {
            match objects::read(bytes) {
                Symbols::Defined(names) => {
                    for name in &names {
                        symbols.push(*name);
                    }
                }
                Symbols::NoCode => {}
                Symbols::Unknown => return Ok(()),
            }
        }
        let mut missing = "";
        for name in self.entry_points {
            if !objects::defines(&symbols, name) {
                missing = name;
                break;
            }
        }
        if missing.is_empty() {
            return Ok(());
        }
        let object = "the C++ compiler writes objects without machine code";
        let cause = match self.flag_without_code(user_flags) {
            Cause::Flag(flag) => format!(
                "the flag `{}` from CXXFLAGS makes the compiler write objects without machine code; \
                 build without it (CXXFLAGS_{} sets the flags for this target alone)",
                flag,
                var("TARGET")
            ),
            Cause::Sources => String::from("the objects hold machine code, so the sources do not define it"),
            Cause::Compiler if user_flags.is_empty() => String::from(object),
            Cause::Compiler => {
                let mut all = String::new();
                for flag in user_flags {
                    all.push(' ');
                    all.push_str(flag);
                }
                format!("{}, and no one flag of CXXFLAGS (`{}`) alone makes it", object, all.trim_start())
            }
        };
        Err(format!(
            "cairnmark: the C++ core's objects do not define `{}`, a function the Rust code calls, so \
             rustc could not link it: {}.",
            missing, cause
        ))
    }

    /// Why the objects lack a function: a probe compiled with `user_flags`
    /// that does not define its own either is compiled again without each
    /// flag in turn, and the first flag without which it does is the cause.
    fn flag_without_code<'f>(&self, user_flags: &'f [String]) -> Cause<'f> {
        let probe = self.out_dir.join("cairnmark_symbol_probe.cpp");
        let text = "extern \"C\" int cairnmark_probe(int x) { return x + 1; }\n";
        if fs::write(&probe, text).is_err() {
            return Cause::Compiler;
        }
        if let Some(true) = self.probe_defines(&probe, user_flags) {
            return Cause::Sources;
        }
        for flag in user_flags {
            let mut others = Vec::new();
            for other in user_flags {
                // By address: the same flag may be given twice.
                if !std::ptr::eq(other, flag) {
                    others.push(other.clone());
                }
            }
            if let Some(true) = self.probe_defines(&probe, &others) {
                return Cause::Flag(flag);
            }
        }
        Cause::Compiler
    }

    /// Whether `probe`, compiled with `user_flags`, defines its function;
    /// None when it does not compile or its object is not read.
    fn probe_defines(&self, probe: &Path, user_flags: &[String]) -> Option<bool> {
        let compiler = self.compiler(user_flags).ok()?;
        let object = probe.with_extension("o");
        let output = compile_command(&compiler, probe, &object).output().ok()?;
        if !output.status.success() {
            return None;
        }
        let bytes = fs::read(&object).ok()?;
        match objects::read(&bytes) {
            Symbols::Defined(names) => Some(objects::defines(&names, "cairnmark_probe")),
            Symbols::NoCode => Some(false),
            Symbols::Unknown => None,
        }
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

/// Fails unless every `.cpp` file among `sources` is in exactly one of
/// `units`, and the units name no other.
pub fn check_units(units: &[&[&str]], sources: &[PathBuf]) -> Result<(), String> {
    let mut modules: Vec<&str> = Vec::new();
    for path in sources {
        if let Some("cpp") = path.extension().and_then(OsStr::to_str) {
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

/// Why the objects lack an entry point.
enum Cause<'a> {
    /// This flag of the user's makes the compiler write no machine code.
    Flag(&'a str),
    /// The compiler writes machine code: the sources lack the function.
    Sources,
    /// The compiler writes no machine code, whatever flag is left out.
    Compiler,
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
                if !dirs.contains(&dir) {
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

/// The user's C++ flags as `cc` would read them (CXXFLAGS_<target>,
/// CXXFLAGS_<target_with_underscores>, HOST_ or TARGET_CXXFLAGS, CXXFLAGS:
/// the first set), taken out of this process's environment so that `cc`
/// does not add them itself: the core's command places them, less the flags
/// it must leave out, before its own.
fn take_user_flags() -> Vec<String> {
    let target = var("TARGET");
    let host = var("HOST");
    let kind = if host == target { "HOST" } else { "TARGET" };
    let variables = cc_variables("CXXFLAGS");
    let kind = format!("{}_CXXFLAGS", kind);
    let mut flags = Vec::new();
    for name in &[&variables[3], &variables[4], &kind, &variables[0]] {
        if let Ok(value) = std::env::var(name.as_str()) {
            for flag in value.split_ascii_whitespace() {
                flags.push(flag.to_string());
            }
            break;
        }
    }
    for name in &variables {
        std::env::remove_var(name);
    }
    flags
}

/// Whether g++ or clang `flag` makes code that calls a runtime rustc does not
/// link and that no later flag turns off: g++'s coverage and profile
/// counters (`__gcov_*`).
fn without_runtime(flag: &str) -> bool {
    match flag {
        "--coverage" | "-fprofile-arcs" | "-ftest-coverage" | "-fprofile-generate" => true,
        _ => flag.starts_with("-fprofile-generate="),
    }
}

/// Starts a thread that compiles `unit` into its object (`.o` beside it),
/// what it prints going to the log beside it, once it has a job; a failure
/// to start the compiler is its result.
fn start(jobs: &Arc<Jobs>, compiler: &cc::Tool, unit: &Path) -> std::thread::JoinHandle<std::io::Result<ExitStatus>> {
    let jobs = Arc::clone(jobs);
    let mut command = compile_command(compiler, unit, &unit.with_extension("o"));
    let log = unit.with_extension("log");
    std::thread::spawn(move || {
        let job = jobs.acquire();
        let status = spawn_logged(&mut command, &log).and_then(|mut child| child.wait());
        drop(job);
        status
    })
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
    command.args(unit_args(compiler, unit, object));
    command
}

/// The arguments after the compiler's own that compile `unit` as C++17.
fn unit_args(compiler: &cc::Tool, unit: &Path, object: &Path) -> Vec<std::ffi::OsString> {
    if compiler.is_like_msvc() {
        vec!["/std:c++17".into(), "/c".into(), unit.into(), format!("/Fo{}", object.display()).into()]
    } else {
        vec!["-std=c++17".into(), "-c".into(), unit.into(), "-o".into(), object.into()]
    }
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
    Err(format!(
        "cairnmark: the C++ compiler `{}` failed on the core ({}); the command was\n  {}\nand it printed:\n{}",
        program,
        status,
        command_line(compiler, unit),
        first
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

/// Whether `text` contains `word`.
fn contains(text: &[u8], word: &[u8]) -> bool {
    let mut at = 0;
    while at + word.len() <= text.len() {
        if &text[at..at + word.len()] == word {
            return true;
        }
        at += 1;
    }
    false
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
