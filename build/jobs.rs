//! How many C++ compilers the build script may run at once: as many as Cargo's
//! job limit lets it, shared with everything else Cargo runs.
//!
//! Cargo hands a build script its jobserver in `CARGO_MAKEFLAGS`
//! (`--jobserver-auth=R,W`: a pipe holding one byte per free job, or
//! `fifo:PATH` as GNU make 4.4 writes it; under `make -jN` it is make's). A
//! process owns one job implicitly, the one Cargo took to run it; each
//! further job is a byte read from the pipe, and is given back by writing the
//! byte back. Where there is no jobserver to read (Windows hands a
//! semaphore), the script keeps to `NUM_JOBS`, Cargo's `-j`, on its own, the
//! same way.
//!
//! The build script starts its compilers from one thread: a compiler starts
//! with a job that is free now (this process's own, or a byte the pipe
//! holds), or else with the job of the compiler it started first, once that
//! one has finished. So it never waits on the pipe while a job of its own
//! could come free, and never starts a compiler without a job. The pipe is
//! read only once `poll` says it holds a byte, and a read that finds none
//! (another process was first; GNU make 4.3 hands its read end non-blocking)
//! is a job that is not free.

use std::fs::File;
use std::io::{Read, Write};

/// The jobs this process may take.
pub struct Jobs {
    /// Cargo's jobserver, to read a job from and to write it back to.
    pipe: Option<(File, File)>,
    /// The jobs this process may start a compiler with besides the
    /// jobserver's: its own, and without a jobserver the rest of `NUM_JOBS`.
    free: usize,
}

/// A job taken: a byte of the jobserver, or one of this process's own.
pub type Job = Option<u8>;

impl Jobs {
    /// Cargo's jobserver, or `NUM_JOBS` jobs (at least one) without it.
    pub fn from_env() -> Jobs {
        if let Ok(flags) = std::env::var("CARGO_MAKEFLAGS") {
            if let Some(pipe) = jobserver(&flags) {
                return Jobs { pipe: Some(pipe), free: 1 };
            }
        }
        Jobs { pipe: None, free: job_limit() }
    }

    /// A job that is free now, if there is one.
    pub fn take(&mut self) -> Option<Job> {
        if self.free > 0 {
            self.free -= 1;
            return Some(None);
        }
        let (read, _) = self.pipe.as_ref()?;
        let mut byte = [0u8];
        if readable(read) {
            if let Ok(1) = (&*read).read(&mut byte) {
                return Some(Some(byte[0]));
            }
        }
        None
    }

    /// Gives back a job `take` gave (a pipe that cannot be written is
    /// Cargo's loss of a job, not ours).
    pub fn give(&mut self, job: Job) {
        match (job, &self.pipe) {
            (Some(byte), Some((_, write))) => {
                let _ = (&*write).write_all(&[byte]);
            }
            _ => self.free += 1,
        }
    }
}

/// Cargo's job limit, `NUM_JOBS` (its `-j`), at least one.
pub fn job_limit() -> usize {
    let limit = match std::env::var("NUM_JOBS") {
        Ok(n) => decimal(&n),
        Err(_) => None,
    };
    match limit {
        Some(limit) if limit > 0 => limit,
        _ => 1,
    }
}

/// The jobserver named in Cargo's make flags, when this process can use it.
fn jobserver(flags: &str) -> Option<(File, File)> {
    // The last of the two spellings counts, as for make.
    let mut auth = None;
    for word in flags.split_whitespace() {
        for prefix in &["--jobserver-auth=", "--jobserver-fds="] {
            if let Some(value) = word.strip_prefix(*prefix) {
                auth = Some(value);
            }
        }
    }
    let auth = auth?;
    if let Some(path) = auth.strip_prefix("fifo:") {
        let read = std::fs::OpenOptions::new().read(true).write(true).open(path).ok()?;
        let write = read.try_clone().ok()?;
        return Some((read, write));
    }
    pipe(auth)
}

/// The pipe `R,W` of file descriptors this process inherited, checked to be
/// pipes first: descriptors named in the environment but not passed down
/// (a build run under a make that closed them) may be other open files.
#[cfg(unix)]
fn pipe(auth: &str) -> Option<(File, File)> {
    use std::os::unix::fs::FileTypeExt;
    use std::os::unix::io::FromRawFd;
    let mut comma = 0;
    while auth.as_bytes().get(comma)? != &b',' {
        comma += 1;
    }
    let read = decimal(&auth[..comma])?;
    let write = decimal(&auth[comma + 1..])?;
    for fd in &[read, write] {
        let kind = std::fs::metadata(format!("/dev/fd/{}", fd)).ok()?.file_type();
        if *fd > i32::MAX as usize || !kind.is_fifo() {
            return None;
        }
    }
    // Safety: both are open pipes this process inherited and nothing else in
    // it uses; closing them when the build script ends is what exiting does.
    unsafe { Some((File::from_raw_fd(read as i32), File::from_raw_fd(write as i32))) }
}

#[cfg(not(unix))]
fn pipe(_auth: &str) -> Option<(File, File)> {
    None
}

/// Whether the pipe `read` holds a byte now (or is closed, which the read
/// tells), without waiting.
#[cfg(unix)]
fn readable(read: &File) -> bool {
    use std::os::unix::io::AsRawFd;
    #[repr(C)]
    struct PollFd {
        fd: i32,
        events: i16,
        revents: i16,
    }
    // nfds_t: an unsigned int on Apple's systems, an unsigned long elsewhere.
    #[cfg(any(target_os = "macos", target_os = "ios"))]
    type Count = std::os::raw::c_uint;
    #[cfg(not(any(target_os = "macos", target_os = "ios")))]
    type Count = std::os::raw::c_ulong;
    extern "C" {
        fn poll(fds: *mut PollFd, count: Count, timeout: i32) -> i32;
    }
    const POLLIN: i16 = 1;
    let mut fd = PollFd { fd: read.as_raw_fd(), events: POLLIN, revents: 0 };
    // Safety: one valid pollfd, for the call only.
    unsafe { poll(&mut fd, 1, 0) == 1 }
}

#[cfg(not(unix))]
fn readable(_read: &File) -> bool {
    false
}

/// The number `text` writes in decimal digits, if it fits.
fn decimal(text: &str) -> Option<usize> {
    for byte in text.bytes() {
        if !byte.is_ascii_digit() {
            return None;
        }
    }
    text.parse().ok()
}
