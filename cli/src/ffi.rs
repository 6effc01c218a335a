//! The tool's C interface (`cli/cpp/cli.h`), mirrored: the request the
//! command line makes, the package facts of `cargo metadata`, the host
//! callbacks, and the entry point. Every `#[repr(C)]` type that crosses to
//! the C++ is here, each with the layout `cli.h` states pinned below (the C++
//! side pins the same figures with `static_assert`s in `cpp/entry.cpp`).

use std::os::raw::{c_char, c_int, c_void};

/// `enum cm_verb`.
pub const VERB_AUDIT: c_int = 0;
pub const VERB_EXPLAIN: c_int = 1;
pub const VERB_FIX: c_int = 2;
pub const VERB_MATRIX: c_int = 3;

/// `enum cm_format`.
pub const FORMAT_HUMAN: c_int = 0;
pub const FORMAT_JSON: c_int = 1;
pub const FORMAT_GITHUB: c_int = 2;
pub const FORMAT_SARIF: c_int = 3;

/// `enum cm_dependency_kind`, or-ed in `Resolved::kinds`.
pub const NORMAL_DEPENDENCY: c_int = 1;
pub const BUILD_DEPENDENCY: c_int = 2;
pub const DEV_DEPENDENCY: c_int = 4;

/// `enum cm_channel`.
pub const CHANNEL_STABLE: c_int = 0;
pub const CHANNEL_BETA: c_int = 1;
pub const CHANNEL_NIGHTLY: c_int = 2;
pub const CHANNEL_DEV: c_int = 3;

/// `struct cm_target`.
#[repr(C)]
pub struct Target {
    pub kind: *const c_char,
    pub src_path: *const c_char,
}

/// `struct cm_dependency`.
#[repr(C)]
pub struct Dependency {
    pub name: *const c_char,
    pub rename: *const c_char,
}

/// `struct cm_package`.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Package {
    pub name: *const c_char,
    pub edition: *const c_char,
    pub rust_version: *const c_char,
    pub manifest_path: *const c_char,
    pub targets: *const Target,
    pub target_count: usize,
    pub dependencies: *const Dependency,
    pub dependency_count: usize,
    pub member: c_int,
    pub default_member: c_int,
    pub version: *const c_char,
    pub resolved: *const Resolved,
    pub resolved_count: usize,
}

/// `struct cm_resolved`: an edge of the resolved graph.
#[repr(C)]
#[derive(Clone, Copy)]
pub struct Resolved {
    pub package: usize,
    pub kinds: c_int,
}

/// `struct cm_metadata`.
#[repr(C)]
pub struct Metadata {
    pub error: *const c_char,
    pub workspace_root: *const c_char,
    pub packages: *const Package,
    pub package_count: usize,
}

/// `cm_deliver_metadata`.
pub type DeliverMetadata = extern "C" fn(sink: *mut c_void, metadata: *const Metadata);
/// `struct cm_compiler`: the version `rustc -vV` gave, as plain facts (the
/// C++ names it).
#[repr(C)]
pub struct Compiler {
    pub minor: u16,
    pub patch: u16,
    pub channel: c_int,
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

/// `cm_deliver_compiler`.
pub type DeliverCompiler = extern "C" fn(sink: *mut c_void, compiler: *const Compiler, error: *const c_char);

/// `struct cm_host`.
#[repr(C)]
pub struct Host {
    pub context: *mut c_void,
    pub version: *const c_char,
    pub metadata: extern "C" fn(
        context: *mut c_void,
        manifest_path: *const c_char,
        args: *const *const c_char,
        count: usize,
        deliver: DeliverMetadata,
        sink: *mut c_void,
    ),
    pub current_compiler: extern "C" fn(context: *mut c_void, deliver: DeliverCompiler, sink: *mut c_void),
}

/// `struct cm_request`.
#[repr(C)]
pub struct Request {
    pub verb: c_int,
    pub manifest_path: *const c_char,
    pub packages: *const *const c_char,
    pub package_count: usize,
    pub workspace: c_int,
    pub cargo_args: *const *const c_char,
    pub cargo_arg_count: usize,
    pub max_file_size: u64,
    pub has_max_file_size: c_int,
    pub msrv: *const c_char,
    pub rustc: *const c_char,
    pub format: c_int,
    pub run: *const c_char,
    pub dry_run: c_int,
    pub allow_dirty: c_int,
    pub deny: c_int,
    pub verbose: c_int,
    pub broken_code: c_int,
    pub all_toolchains: c_int,
    pub issues: *const c_char,
}

extern "C" {
    pub fn cairnmark_cli_run(request: *const Request, host: *const Host) -> c_int;
}

// The sizes and alignments cli.h's structs have on the 64-bit targets the
// tool is built for (pointers and size_t of 8 bytes, int of 4, uint64_t
// aligned to 8), as `entry.cpp` asserts them: a field added, dropped or
// reordered on one side only fails the build here or there.
#[cfg(target_pointer_width = "64")]
mod layout {
    use super::*;
    use std::mem::{align_of, size_of};

    macro_rules! pinned {
        ($t:ty, $size:expr, $align:expr) => {
            const _: () = assert!(size_of::<$t>() == $size && align_of::<$t>() == $align);
        };
    }

    pinned!(Target, 16, 8);
    pinned!(Dependency, 16, 8);
    pinned!(Package, 96, 8);
    pinned!(Resolved, 16, 8);
    pinned!(Compiler, 12, 4);
    pinned!(Metadata, 32, 8);
    pinned!(Host, 32, 8);
    pinned!(Request, 136, 8);
}

#[cfg(all(test, target_pointer_width = "64"))]
mod tests {
    use super::*;
    use std::mem::MaybeUninit;
    use std::ptr::addr_of;

    /// Reaches one field of a `T` through a pointer to it.
    type Field<T> = fn(*const T) -> *const u8;

    /// The offset of each named field in a `T`, as `field` reaches it.
    fn offsets<T>(fields: &[(&str, Field<T>)]) -> Vec<(String, usize)> {
        let value = MaybeUninit::<T>::uninit();
        let base = value.as_ptr() as usize;
        fields.iter().map(|(name, field)| (name.to_string(), field(value.as_ptr()) as usize - base)).collect()
    }

    macro_rules! fields {
        ($t:ty: $($field:ident),*) => {
            offsets::<$t>(&[$((stringify!($field), |p: *const $t| unsafe { addr_of!((*p).$field) } as *const u8)),*])
        };
    }

    fn named(expected: &[(&str, usize)]) -> Vec<(String, usize)> {
        expected.iter().map(|(name, offset)| (name.to_string(), *offset)).collect()
    }

    // The offsets entry.cpp asserts with offsetof, field by field.
    #[test]
    fn fields_sit_where_cli_h_puts_them() {
        assert_eq!(
            fields!(Request: verb, manifest_path, packages, package_count, workspace, cargo_args, cargo_arg_count,
                max_file_size, has_max_file_size, msrv, rustc, format, run, dry_run, allow_dirty, deny, verbose,
                broken_code, all_toolchains, issues),
            named(&[
                ("verb", 0),
                ("manifest_path", 8),
                ("packages", 16),
                ("package_count", 24),
                ("workspace", 32),
                ("cargo_args", 40),
                ("cargo_arg_count", 48),
                ("max_file_size", 56),
                ("has_max_file_size", 64),
                ("msrv", 72),
                ("rustc", 80),
                ("format", 88),
                ("run", 96),
                ("dry_run", 104),
                ("allow_dirty", 108),
                ("deny", 112),
                ("verbose", 116),
                ("broken_code", 120),
                ("all_toolchains", 124),
                ("issues", 128),
            ])
        );
        assert_eq!(
            fields!(Package: name, edition, rust_version, manifest_path, targets, target_count, dependencies,
                dependency_count, member, default_member, version, resolved, resolved_count),
            named(&[
                ("name", 0),
                ("edition", 8),
                ("rust_version", 16),
                ("manifest_path", 24),
                ("targets", 32),
                ("target_count", 40),
                ("dependencies", 48),
                ("dependency_count", 56),
                ("member", 64),
                ("default_member", 68),
                ("version", 72),
                ("resolved", 80),
                ("resolved_count", 88),
            ])
        );
        assert_eq!(fields!(Resolved: package, kinds), named(&[("package", 0), ("kinds", 8)]));
        assert_eq!(
            fields!(Compiler: minor, patch, channel, year, month, day),
            named(&[("minor", 0), ("patch", 2), ("channel", 4), ("year", 8), ("month", 10), ("day", 11)])
        );
        assert_eq!(
            fields!(Metadata: error, workspace_root, packages, package_count),
            named(&[("error", 0), ("workspace_root", 8), ("packages", 16), ("package_count", 24)])
        );
        assert_eq!(
            fields!(Host: context, version, metadata, current_compiler),
            named(&[("context", 0), ("version", 8), ("metadata", 16), ("current_compiler", 24)])
        );
        assert_eq!(fields!(Target: kind, src_path), named(&[("kind", 0), ("src_path", 8)]));
        assert_eq!(fields!(Dependency: name, rename), named(&[("name", 0), ("rename", 8)]));
    }
}
