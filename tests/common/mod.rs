//! The compiler these tests are built by, as the build script detected it, so
//! that expected results can be stated for whichever compiler runs the suite.

#![allow(dead_code)]

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    Nightly,
    Dev,
}

#[derive(Debug, Clone, Copy)]
pub struct Compiler {
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
    /// A nightly's date as (year, month, day).
    pub date: Option<(u16, u8, u8)>,
}

/// Reads "minor patch channel [yyyy-mm-dd]", as the build script sets it.
pub fn compiler() -> Compiler {
    let text = env!("CAIRNMARK_TEST_COMPILER");
    let mut words = text.split(' ');
    let minor = words.next().unwrap().parse().unwrap();
    let patch = words.next().unwrap().parse().unwrap();
    let channel = match words.next().unwrap() {
        "stable" => Channel::Stable,
        "beta" => Channel::Beta,
        "nightly" => Channel::Nightly,
        "dev" => Channel::Dev,
        other => panic!("unknown channel {}", other),
    };
    let date = words.next().map(|d| {
        let mut parts = d.split('-').map(|p| p.parse::<u16>().unwrap());
        let (y, m, d) = (parts.next().unwrap(), parts.next().unwrap(), parts.next().unwrap());
        (y, m as u8, d as u8)
    });
    Compiler {
        minor,
        patch,
        channel,
        date,
    }
}

// Tells at compile time whether a type implements Debug: the inherent method
// is chosen when its bound holds, the blanket trait method otherwise (bring
// `NotDebug` into scope with `Probe`).
pub struct Probe<T>(pub T);
pub trait NotDebug {
    fn is_debug(&self) -> bool {
        false
    }
}
impl<T> NotDebug for Probe<T> {}
impl<T: std::fmt::Debug> Probe<T> {
    pub fn is_debug(&self) -> bool {
        true
    }
}
