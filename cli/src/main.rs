//! `cargo cairnmark`: the command-line tool of cairnmark. The tool is C++
//! (`cli/cpp/`, entered at `entry.cpp`); this `main` reads the command line
//! with clap (`args.rs`), hands the C++ the request, and answers its two
//! questions to the outside world: the package
//! facts Cargo gives (`cargo metadata`, its JSON read with serde_json and
//! handed over as plain C structs), and the compiler `rustc -vV` reports (for
//! `explain --rustc current` only), read by the parser the library's build
//! script uses and handed over as plain numbers.

mod args;
#[path = "../shared/build/version.rs"]
mod version;

use serde_json::Value;
use std::ffi::{CStr, CString, OsString};
use std::os::raw::{c_char, c_int, c_void};
use std::process::{Command, Stdio};
use std::ptr;
use version::{Channel, CompilerVersion};

#[repr(C)]
struct Target {
    kind: *const c_char,
    src_path: *const c_char,
}

#[repr(C)]
struct Dependency {
    name: *const c_char,
    rename: *const c_char,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct Package {
    name: *const c_char,
    edition: *const c_char,
    rust_version: *const c_char,
    manifest_path: *const c_char,
    targets: *const Target,
    target_count: usize,
    dependencies: *const Dependency,
    dependency_count: usize,
    member: c_int,
    default_member: c_int,
    version: *const c_char,
    resolved: *const Resolved,
    resolved_count: usize,
}

/// `struct cm_resolved`: an edge of the resolved graph.
#[repr(C)]
#[derive(Clone, Copy)]
struct Resolved {
    package: usize,
    kinds: c_int,
}

#[repr(C)]
struct Metadata {
    error: *const c_char,
    workspace_root: *const c_char,
    packages: *const Package,
    package_count: usize,
}

type DeliverMetadata = extern "C" fn(sink: *mut c_void, metadata: *const Metadata);
type DeliverCompiler = extern "C" fn(sink: *mut c_void, compiler: *const Compiler, error: *const c_char);

#[repr(C)]
struct Host {
    context: *mut c_void,
    version: *const c_char,
    metadata: extern "C" fn(
        context: *mut c_void,
        manifest_path: *const c_char,
        args: *const *const c_char,
        count: usize,
        deliver: DeliverMetadata,
        sink: *mut c_void,
    ),
    current_compiler: extern "C" fn(context: *mut c_void, deliver: DeliverCompiler, sink: *mut c_void),
}

extern "C" {
    fn cairnmark_cli_run(request: *const args::Request, host: *const Host) -> c_int;
}

/// `struct cm_compiler` of `cli/cpp/cli.h`: the version `rustc -vV` gave,
/// as plain facts (the C++ names it).
#[repr(C)]
struct Compiler {
    minor: u16,
    patch: u16,
    channel: c_int,
    year: u16,
    month: u8,
    day: u8,
}

fn compiler_facts(version: &CompilerVersion) -> Compiler {
    let (channel, year, month, day) = match version.channel {
        Channel::Stable => (0, 0, 0, 0),
        Channel::Beta => (1, 0, 0, 0),
        Channel::Nightly { year, month, day } => (2, year, month, day),
        Channel::Dev => (3, 0, 0, 0),
    };
    Compiler { minor: version.minor, patch: version.patch, channel, year, month, day }
}

/// `text` as a C string; an interior NUL (which no OS argument or path has)
/// ends it.
fn c_string(text: Vec<u8>) -> CString {
    let end = text.iter().position(|&byte| byte == 0).unwrap_or(text.len());
    CString::new(&text[..end]).expect("no NUL before the end")
}

#[cfg(unix)]
fn bytes(arg: OsString) -> Vec<u8> {
    std::os::unix::ffi::OsStringExt::into_vec(arg)
}

#[cfg(not(unix))]
fn bytes(arg: OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
}

#[cfg(unix)]
fn os_string(text: &CStr) -> OsString {
    std::os::unix::ffi::OsStringExt::from_vec(text.to_bytes().to_vec())
}

#[cfg(not(unix))]
fn os_string(text: &CStr) -> OsString {
    OsString::from(text.to_string_lossy().into_owned())
}

/// Owns the strings and arrays a `Metadata` points into.
#[derive(Default)]
struct Strings {
    texts: Vec<CString>,
}

impl Strings {
    fn add(&mut self, text: &str) -> *const c_char {
        self.texts.push(c_string(text.as_bytes().to_vec()));
        self.texts.last().map_or(ptr::null(), |t| t.as_ptr())
    }

    fn add_opt(&mut self, text: Option<&str>) -> *const c_char {
        text.map_or(ptr::null(), |t| self.add(t))
    }
}

/// The facts of one package of `cargo metadata`'s JSON.
struct PackageFacts {
    package: Package,
    _targets: Vec<Target>,
    _dependencies: Vec<Dependency>,
    _resolved: Vec<Resolved>,
}

/// `cm_dependency_kind` of a `dep_kinds` entry: `null` is a normal dependency.
fn kind_bit(kind: &Value) -> c_int {
    match kind.get("kind").and_then(Value::as_str) {
        Some("build") => 2,
        Some("dev") => 4,
        _ => 1,
    }
}

/// The edges of `resolve.nodes` for each package, as indices into `packages`
/// (none when Cargo was asked with `--no-deps`).
fn resolved_edges(root: &Value, packages: &[Value]) -> Vec<Vec<Resolved>> {
    let index: std::collections::HashMap<&str, usize> =
        packages.iter().enumerate().filter_map(|(i, p)| Some((text(p, "id")?, i))).collect();
    let mut edges = vec![Vec::new(); packages.len()];
    let nodes = root.pointer("/resolve/nodes").and_then(Value::as_array).cloned().unwrap_or_default();
    for node in &nodes {
        let from = match text(node, "id").and_then(|id| index.get(id)) {
            Some(&from) => from,
            None => continue,
        };
        for dep in node.get("deps").and_then(Value::as_array).into_iter().flatten() {
            let to = match text(dep, "pkg").and_then(|id| index.get(id)) {
                Some(&to) => to,
                None => continue,
            };
            let kinds = dep.get("dep_kinds").and_then(Value::as_array);
            let bits = kinds.map_or(1, |list| list.iter().fold(0, |bits, kind| bits | kind_bit(kind)));
            edges[from].push(Resolved { package: to, kinds: bits });
        }
    }
    edges
}

fn text<'a>(value: &'a Value, key: &str) -> Option<&'a str> {
    value.get(key).and_then(Value::as_str)
}

fn ids(root: &Value, key: &str) -> Option<Vec<String>> {
    let list = root.get(key)?.as_array()?;
    Some(list.iter().filter_map(Value::as_str).map(String::from).collect())
}

fn package_facts(
    value: &Value,
    members: &[String],
    default_members: &Option<Vec<String>>,
    resolved: Vec<Resolved>,
    strings: &mut Strings,
) -> PackageFacts {
    let id = text(value, "id").unwrap_or("");
    let member = members.iter().any(|m| m == id);
    let default_member = match default_members {
        Some(list) => list.iter().any(|m| m == id),
        None => member,
    };
    let list = |key: &str| value.get(key).and_then(Value::as_array).cloned().unwrap_or_default();
    let targets: Vec<Target> = list("targets")
        .iter()
        .flat_map(|target| {
            let path = text(target, "src_path").unwrap_or("");
            let kinds = target.get("kind").and_then(Value::as_array).cloned().unwrap_or_default();
            kinds
                .iter()
                .filter_map(|kind| kind.as_str().map(String::from))
                .map(|kind| (kind, path.to_string()))
                .collect::<Vec<_>>()
        })
        .map(|(kind, path)| Target { kind: strings.add(&kind), src_path: strings.add(&path) })
        .collect();
    let dependencies: Vec<Dependency> = list("dependencies")
        .iter()
        .map(|dep| Dependency {
            name: strings.add(text(dep, "name").unwrap_or("")),
            rename: strings.add_opt(text(dep, "rename")),
        })
        .collect();
    let package = Package {
        name: strings.add(text(value, "name").unwrap_or("")),
        edition: strings.add(text(value, "edition").unwrap_or("2015")),
        rust_version: strings.add_opt(text(value, "rust_version")),
        manifest_path: strings.add(text(value, "manifest_path").unwrap_or("")),
        targets: targets.as_ptr(),
        target_count: targets.len(),
        dependencies: dependencies.as_ptr(),
        dependency_count: dependencies.len(),
        member: member as c_int,
        default_member: default_member as c_int,
        version: strings.add(text(value, "version").unwrap_or("")),
        resolved: resolved.as_ptr(),
        resolved_count: resolved.len(),
    };
    PackageFacts { package, _targets: targets, _dependencies: dependencies, _resolved: resolved }
}

/// Runs `cargo metadata` (the Cargo that runs this subcommand, from `CARGO`,
/// or `cargo`) and reads its JSON; when it fails, the error holds what it
/// printed on stderr, as it printed it.
fn cargo_metadata(manifest_path: OsString, args: Vec<OsString>) -> Result<Value, String> {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"));
    let output = Command::new(&cargo)
        .args(["metadata", "--format-version", "1", "--manifest-path"])
        .arg(&manifest_path)
        .args(&args)
        .stdin(Stdio::null())
        .output()
        .map_err(|e| format!("cannot run `{} metadata`: {}", cargo.to_string_lossy(), e))?;
    if !output.status.success() {
        let said = String::from_utf8_lossy(&output.stderr);
        return Err(format!("`cargo metadata` failed ({}):\n{}", output.status, said.trim_end()));
    }
    serde_json::from_slice(&output.stdout)
        .map_err(|e| format!("cannot read the output of `cargo metadata`: {}", e))
}

extern "C" fn metadata(
    _context: *mut c_void,
    manifest_path: *const c_char,
    args: *const *const c_char,
    count: usize,
    deliver: DeliverMetadata,
    sink: *mut c_void,
) {
    // SAFETY: the caller passes a NUL-terminated path and `count` such
    // strings, valid for the call.
    let manifest_path = os_string(unsafe { CStr::from_ptr(manifest_path) });
    let args: Vec<OsString> = (0..count)
        .map(|i| os_string(unsafe { CStr::from_ptr(*args.add(i)) }))
        .collect();
    let mut strings = Strings::default();
    let empty = Metadata {
        error: ptr::null(),
        workspace_root: ptr::null(),
        packages: ptr::null(),
        package_count: 0,
    };
    let root = match cargo_metadata(manifest_path, args) {
        Ok(root) => root,
        Err(message) => {
            let error = Metadata { error: strings.add(&message), ..empty };
            deliver(sink, &error);
            return;
        }
    };
    let members = ids(&root, "workspace_members").unwrap_or_default();
    let default_members = ids(&root, "workspace_default_members");
    let list = root.get("packages").and_then(Value::as_array).cloned().unwrap_or_default();
    let edges = resolved_edges(&root, &list);
    let packages: Vec<PackageFacts> = list
        .iter()
        .zip(edges)
        .map(|(p, resolved)| package_facts(p, &members, &default_members, resolved, &mut strings))
        .collect();
    let plain: Vec<Package> = packages
        .iter()
        .map(|p| p.package).collect();
    let facts = Metadata {
        workspace_root: strings.add(text(&root, "workspace_root").unwrap_or("")),
        packages: plain.as_ptr(),
        package_count: plain.len(),
        ..empty
    };
    deliver(sink, &facts);
}

extern "C" fn current_compiler(_context: *mut c_void, deliver: DeliverCompiler, sink: *mut c_void) {
    match version::detect(&|name| std::env::var_os(name)) {
        Ok(version) => deliver(sink, &compiler_facts(&version), ptr::null()),
        Err(message) => {
            let error = c_string(message.into_bytes());
            deliver(sink, ptr::null(), error.as_ptr());
        }
    }
}

fn main() {
    let request = match args::parse(std::env::args_os().collect()) {
        args::Parsed::Run(request) => request,
        args::Parsed::Print { text, to_stderr, status } => {
            use std::io::Write;
            // A closed pipe or a full disk leaves nothing better to do.
            let _ = if to_stderr {
                std::io::stderr().write_all(text.as_bytes())
            } else {
                std::io::stdout().write_all(text.as_bytes())
            };
            std::process::exit(status);
        }
    };
    let version = c_string(env!("CARGO_PKG_VERSION").as_bytes().to_vec());
    let host = Host {
        context: ptr::null_mut(),
        version: version.as_ptr(),
        metadata,
        current_compiler,
    };
    // SAFETY: the request's strings and arrays, and the host's strings and
    // functions, outlive the call, which keeps none of them.
    let status = unsafe { cairnmark_cli_run(request.request(), &host) };
    std::process::exit(status);
}
