//! How many C++ compilers the build script may run at once: as many as Cargo's
//! job limit lets it, shared with everything else Cargo runs.
//!
//! Cargo hands a build script its jobserver in `CARGO_MAKEFLAGS`
//! (`--jobserver-auth=R,W`: a pipe holding one byte per free job, or
//! `fifo:PATH` as GNU make 4.4 writes it). A process owns one job implicitly,
//! the one Cargo took to run it; each further job is a byte read from the
//! pipe, and is given back by writing the byte back. Where there is no
//! jobserver to read (Windows hands a semaphore), the script keeps to
//! `NUM_JOBS`, Cargo's `-j`, on its own, the same way.
//!
//! Each compile waits for its job on a thread of its own while the others run
//! and give theirs back; the main thread gives up its implicit job while the
//! compilers run and takes one back before the script goes on, as `cc`'s
//! parallel build does. The pipe may be blocking or not: GNU make 4.3 hands
//! its read end non-blocking, so a read that finds no byte waits with
//! `poll` until one may be there and reads again. No compile starts without
//! a job: a thread that cannot read the jobserver at all (it is not what the
//! variable said) compiles only under a lock of this process, with the job
//! the process holds.

use std::fs::File;
use std::io::{Read, Write};
use std::sync::{Condvar, Mutex, MutexGuard};

/// The jobs this process may take.
pub enum Jobs {
    /// Cargo's jobserver: read a byte to take a job, write it back to give it.
    /// `broken` is held by a compile that could not read it.
    Pipe { read: File, write: File, broken: Mutex<usize> },
    /// No jobserver: this many jobs left of `NUM_JOBS`, less the one this
    /// process holds.
    Count { free: Mutex<usize>, freed: Condvar },
}

/// One job taken; given back when dropped, whatever happened in between.
pub struct Job<'a> {
    jobs: &'a Jobs,
    /// The byte read from the pipe, or None for a job of the count or the
    /// lock of a broken pipe (whose guard is dropped with the job).
    byte: Option<u8>,
    _broken: Option<MutexGuard<'a, usize>>,
}

impl Jobs {
    /// Cargo's jobserver, or `NUM_JOBS` jobs (at least one) without it.
    pub fn from_env() -> Jobs {
        if let Ok(flags) = std::env::var("CARGO_MAKEFLAGS") {
            if let Some(jobs) = jobserver(&flags) {
                return jobs;
            }
        }
        let limit = job_limit();
        Jobs::Count { free: Mutex::new(limit - 1), freed: Condvar::new() }
    }

    /// Gives up the job this process holds implicitly, for a compile to take;
    /// `reclaim` takes one back.
    pub fn lend_own(&self) {
        // Given back as a job taken is (a pipe that cannot be written is
        // Cargo's loss of a job, not ours).
        drop(Job { jobs: self, byte: Some(b'+'), _broken: None });
    }

    /// Takes back the job `lend_own` gave up, waiting for one to be free.
    pub fn reclaim(&self) {
        // Kept taken: it is the job this process holds again.
        std::mem::forget(self.acquire());
    }

    /// Waits for a free job.
    pub fn acquire(&self) -> Job<'_> {
        match self {
            Jobs::Pipe { read, broken, .. } => {
                let mut byte = [0u8];
                loop {
                    match (&*read).read(&mut byte) {
                        Ok(1) => return Job { jobs: self, byte: Some(byte[0]), _broken: None },
                        Err(ref error) if error.kind() == std::io::ErrorKind::Interrupted => {}
                        Err(ref error) if error.kind() == std::io::ErrorKind::WouldBlock => wait_readable(read),
                        // Not a jobserver after all: one compile at a time,
                        // under this process's own job.
                        _ => return Job { jobs: self, byte: None, _broken: Some(lock(broken)) },
                    }
                }
            }
            Jobs::Count { free, freed } => {
                let mut free = lock(free);
                while *free == 0 {
                    free = match freed.wait(free) {
                        Ok(free) => free,
                        Err(poisoned) => poisoned.into_inner(),
                    };
                }
                *free -= 1;
                Job { jobs: self, byte: None, _broken: None }
            }
        }
    }
}

impl<'a> Drop for Job<'a> {
    fn drop(&mut self) {
        match self.jobs {
            Jobs::Pipe { write, .. } => {
                if let Some(byte) = self.byte {
                    let _ = (&*write).write_all(&[byte]);
                }
            }
            Jobs::Count { free, freed } => {
                *lock(free) += 1;
                freed.notify_one();
            }
        }
    }
}

/// The count of free jobs, locked; a thread that panicked holding it left
/// the count as it was, so it is still good.
fn lock(free: &Mutex<usize>) -> MutexGuard<'_, usize> {
    match free.lock() {
        Ok(free) => free,
        Err(poisoned) => poisoned.into_inner(),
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
fn jobserver(flags: &str) -> Option<Jobs> {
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
        return Some(Jobs::Pipe { read, write, broken: Mutex::new(0) });
    }
    pipe(auth)
}

/// The pipe `R,W` of file descriptors this process inherited, checked to be
/// pipes first: descriptors named in the environment but not passed down
/// (a build run under a make that closed them) may be other open files.
#[cfg(unix)]
fn pipe(auth: &str) -> Option<Jobs> {
    use std::os::unix::fs::FileTypeExt;
    use std::os::unix::io::FromRawFd;
    let comma = auth.find(',')?;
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
    let (read, write) = unsafe { (File::from_raw_fd(read as i32), File::from_raw_fd(write as i32)) };
    Some(Jobs::Pipe { read, write, broken: Mutex::new(0) })
}

/// Waits until the non-blocking pipe `read` may hold a byte (or is closed,
/// which the next read tells).
#[cfg(unix)]
fn wait_readable(read: &File) {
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
    // Safety: one valid pollfd, for the call only. An interrupted poll
    // just returns, and the caller reads again.
    unsafe {
        poll(&mut fd, 1, -1);
    }
}

#[cfg(not(unix))]
fn wait_readable(_read: &File) {
    std::thread::yield_now();
}

#[cfg(not(unix))]
fn pipe(_auth: &str) -> Option<Jobs> {
    None
}

/// The number `text` writes in decimal digits, if it fits.
fn decimal(text: &str) -> Option<usize> {
    if text.bytes().all(|byte| byte.is_ascii_digit()) {
        text.parse().ok()
    } else {
        None
    }
}
