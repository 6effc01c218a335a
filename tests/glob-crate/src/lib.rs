//! `cairnmark::cfg!` wherever `cfg` may name another macro than the standard
//! one: under glob imports of cairnmark (directly and through `use
//! super::*;`), under `use cairnmark::cfg;` at the root and in a module, under
//! a renamed import, and in a module without the prelude. Each module answers
//! the same questions, in the shapes clippy compares: an `if` / `else if`
//! chain, `&&` and `||` of calls that give the same answer.

// The short name at the root, as the README suggests.
use cairnmark::cfg;

/// Calls that answer true, true and false, by the short name.
pub fn short() -> [bool; 3] {
    [cfg!(since(1.0)), cfg!(not(before(1.0))), cfg!(before(1.0))]
}

/// Below a `use cairnmark::cfg;`, through `use super::*;`, as a test module
/// usually is. The short name is ambiguous here (a glob import and the
/// prelude both offer it to the compiler), the full path is not.
pub mod through_super {
    use super::*;

    pub const NEW: bool = cairnmark::cfg!(since(1.0));

    pub fn chain() -> u8 {
        if cairnmark::cfg!(since(1.0)) {
            1
        } else if cairnmark::cfg!(since(1.1)) {
            2
        } else {
            3
        }
    }

    pub fn and_or() -> [bool; 2] {
        [
            short()[0] && cairnmark::cfg!(since(1.1)) && ::cairnmark::cfg!(since(1.2)),
            cairnmark::cfg!(before(1.0)) || cairnmark::cfg!(before(1.1)),
        ]
    }

    /// Imported again by name, the short name is cairnmark's.
    pub mod again {
        use super::*;
        use cairnmark::cfg;

        pub fn short() -> bool {
            NEW && cfg!(since(1.0)) && cairnmark::cfg!(since(1.1))
        }
    }
}

/// A glob import of the whole crate, the selector attributes used by their
/// short names.
pub mod glob {
    use cairnmark::*;

    #[since(1.0)]
    pub const NEW: bool = cairnmark::cfg!(since(1.0));
    #[before(1.0)]
    pub const NEW: bool = this_is_never_compiled();

    pub const LANES: [u8; 1 + cairnmark::cfg!(since(1.0)) as usize] =
        [0; 1 + cairnmark::cfg!(since(1.0)) as usize];

    pub const fn chain() -> u8 {
        if cairnmark::cfg!(since(1.0)) {
            1
        } else if ::cairnmark::cfg!(since(1.1)) {
            2
        } else {
            3
        }
    }

    pub fn guard(n: u8) -> u8 {
        match n {
            0 if cairnmark::cfg!(before(1.0)) => 0,
            _ if cairnmark::cfg!(since(1.0)) => 1,
            _ => 2,
        }
    }

    /// Two glob imports down.
    pub mod inner {
        use super::*;

        pub fn and_or() -> [bool; 2] {
            [
                NEW && cairnmark::cfg!(since(1.1)) && cairnmark::cfg!(since(1.2)),
                cairnmark::cfg!(before(1.0)) || cairnmark::cfg!(before(1.1)),
            ]
        }
    }
}

/// `use cairnmark::cfg;` in the module itself.
pub mod in_module {
    use cairnmark::cfg;

    pub fn chain() -> u8 {
        if cfg!(since(1.0)) {
            1
        } else if cfg!(since(1.1)) {
            2
        } else if cairnmark::cfg!(since(1.2)) {
            3
        } else {
            4
        }
    }
}

/// The macro under another name, next to a glob import.
pub mod renamed {
    use cairnmark::cfg as rustc;
    #[allow(unused_imports)]
    use cairnmark::*;

    pub fn chain() -> u8 {
        if rustc!(since(1.0)) {
            1
        } else if rustc!(since(1.1)) {
            2
        } else {
            3
        }
    }

    pub fn and() -> bool {
        rustc!(since(1.0)) && cairnmark::cfg!(since(1.1))
    }
}

/// No prelude: the standard `cfg!` has no short name here, and cairnmark is
/// reached by its path from the root.
#[no_implicit_prelude]
pub mod no_prelude {
    pub fn chain() -> u8 {
        if ::cairnmark::cfg!(since(1.0)) {
            1
        } else if ::cairnmark::cfg!(since(1.1)) {
            2
        } else {
            3
        }
    }

    /// A glob import as well.
    pub mod glob {
        use ::cairnmark::*;

        #[since(1.0)]
        pub const NEW: bool = ::cairnmark::cfg!(since(1.0)) && ::cairnmark::cfg!(since(1.1));
    }
}

/// A `macro_rules! cfg` of the crate's own, in textual scope: from 1.97 on
/// (nightlies from 2026-05-20), where `cairnmark::cfg!` answers with a bare
/// `true` or `false`, it does not meet the standard `cfg!` there. Before,
/// the call would be ambiguous, as the README says.
#[cairnmark::all(since(1.97), any(not(nightly), since(2026-05-20)))]
pub mod own_cfg_macro {
    macro_rules! cfg {
        ($($any:tt)*) => {
            7u8
        };
    }

    pub fn chain() -> u8 {
        if cairnmark::cfg!(since(1.0)) {
            cfg!(anything)
        } else if cairnmark::cfg!(since(1.1)) {
            2
        } else {
            3
        }
    }
}
