//! What the tool's test files share: the binary under test, its result, and
//! scratch copies of the fixture crates.
// Each test file uses a part of this.
#![allow(dead_code)]

pub mod crates;

use std::fs;
use std::path::Path;

pub const BIN: &str = env!("CARGO_BIN_EXE_cargo-cairnmark");

/// What one run of the tool gave.
pub struct Run {
    pub status: i32,
    pub stdout: String,
    pub stderr: String,
}

impl Run {
    pub fn of(output: std::process::Output) -> Run {
        Run {
            status: output.status.code().unwrap_or(-1),
            stdout: String::from_utf8_lossy(&output.stdout).into_owned(),
            stderr: String::from_utf8_lossy(&output.stderr).into_owned(),
        }
    }
}

pub fn write(path: &Path, text: &str) {
    fs::create_dir_all(path.parent().unwrap()).unwrap();
    fs::write(path, text).unwrap();
}

/// `manifest` with `cairnmark = { path = ".." }` written `{ version = "0.1" }`.
pub fn without_path_dependency(manifest: &str) -> String {
    manifest
        .lines()
        .map(|line| match line.find("path = \"") {
            Some(at) if line.starts_with("cairnmark") || line.starts_with("cm ") => {
                let end = line[at + 8..].find('"').map_or(line.len(), |e| at + 8 + e + 1);
                format!("{}version = \"0.1\"{}\n", &line[..at], &line[end..])
            }
            _ => format!("{}\n", line),
        })
        .collect()
}

/// A copy of the directory `from` at `to`, its manifests without the path
/// dependency on this repository's crate.
pub fn copy_dir(from: &Path, to: &Path) {
    fs::create_dir_all(to).unwrap();
    for entry in fs::read_dir(from).unwrap() {
        let entry = entry.unwrap();
        let target = to.join(entry.file_name());
        if entry.file_type().unwrap().is_dir() {
            copy_dir(&entry.path(), &target);
        } else if entry.file_name() == "Cargo.toml" {
            // The dependency on this repository's crate, by a path that only
            // holds from the original place: the copy names the version.
            let manifest = fs::read_to_string(entry.path()).unwrap();
            fs::write(&target, without_path_dependency(&manifest)).unwrap();
        } else {
            fs::copy(entry.path(), &target).unwrap();
        }
    }
}

/// Every stable point release (1.X.Y, Y > 0) up to 1.95, from the
/// compiler's release notes and rustup output in public logs.
const POINT_RELEASES: &[(u32, u32)] = &[
    (12, 1), (15, 1), (22, 1), (24, 1), (26, 1), (26, 2), (27, 1), (27, 2), (29, 1), (29, 2),
    (30, 1), (31, 1), (34, 1), (34, 2), (41, 1), (43, 1), (44, 1), (45, 1), (45, 2), (52, 1),
    (56, 1), (58, 1), (62, 1), (66, 1), (67, 1), (68, 1), (68, 2), (71, 1), (72, 1), (74, 1),
    (77, 1), (77, 2), (80, 1), (84, 1), (85, 1), (91, 1), (93, 1), (94, 1),
];

/// Days whose beta dist archive is known, for betas before 1.75.
const BETA_DAYS: &[&str] = &["2017-12-08", "2020-11-18", "2020-11-26", "2023-10-04"];

/// Days since 1970-01-01 of a date written YYYY-MM-DD, if it is one.
fn day_number(date: &str) -> Option<i64> {
    let parts: Vec<i64> = date.split('-').map(|p| p.parse().ok()).collect::<Option<_>>()?;
    if parts.len() != 3 || date.len() != 10 || !(1..=12).contains(&parts[1]) || !(1..=31).contains(&parts[2]) {
        return None;
    }
    let (y, m, d) = (parts[0] - (parts[1] <= 2) as i64, parts[1], parts[2]);
    let era = y.div_euclid(400);
    let yoe = y - era * 400;
    let doy = (153 * (m + if m > 2 { -3 } else { 9 }) + 2) / 5 + d - 1;
    Some(era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468)
}

fn today() -> i64 {
    let now = std::time::SystemTime::now().duration_since(std::time::UNIX_EPOCH).unwrap();
    (now.as_secs() / 86400) as i64
}

/// Why rustup could not install the toolchain `name` today, or None when it
/// can: `stable`, `beta`, `nightly`; `nightly-YYYY-MM-DD` of a past day;
/// `beta-YYYY-MM-DD` of a day known to have a beta; `1.X.0-beta` from 1.75
/// on; `1.X.Y` of a stable release out today that exists (past 1.95, point
/// releases are not known and are accepted when `marked` not yet known).
pub fn naming_fault(name: &str, marked: bool) -> Option<String> {
    let stable_minor = (today() - 16569) / 42; // 1.0.0 on 2015-05-14, then every six weeks
    if ["stable", "beta", "nightly"].contains(&name) {
        return None;
    }
    if let Some(date) = name.strip_prefix("nightly-") {
        return match day_number(date) {
            Some(day) if day < today() => None,
            _ => Some(format!("{}: not a past day", name)),
        };
    }
    if let Some(date) = name.strip_prefix("beta-") {
        return if BETA_DAYS.contains(&date) { None } else { Some(format!("{}: no beta archive known", name)) };
    }
    let (release, beta) = match name.strip_suffix("-beta") {
        Some(release) => (release, true),
        None => (name, false),
    };
    let parts: Vec<u32> = match release.split('.').map(|p| p.parse().ok()).collect::<Option<Vec<u32>>>() {
        Some(parts) if parts.len() == 3 && parts[0] == 1 => parts,
        _ => return Some(format!("{}: not a toolchain name", name)),
    };
    let (minor, patch) = (parts[1], parts[2]);
    if beta {
        return if minor >= 75 && patch == 0 { None } else { Some(format!("{}: no such beta name", name)) };
    }
    if i64::from(minor) > stable_minor {
        return Some(format!("{}: not released yet", name));
    }
    let listed = patch == 0 || POINT_RELEASES.contains(&(minor, patch));
    match (minor > 95 && patch > 0, listed) {
        (true, _) if marked => None,
        (false, true) if !marked => None,
        _ => Some(format!("{}: no such release (or wrongly marked)", name)),
    }
}
