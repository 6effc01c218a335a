//! A user of cairnmark with `rust-version = "1.63"`: items kept only from
//! some release on call std APIs of that release, next to fallbacks for the
//! older compilers. clippy's MSRV lint accepts them with no `allow` (the
//! macros tell clippy from which release each kept item is compiled), and
//! both versions of each function give the same answers.

/// Pages of `per_page` entries needed for `len` entries.
#[cairnmark::since(1.73)]
pub fn pages(len: u32, per_page: u32) -> u32 {
    len.div_ceil(per_page)
}

#[cairnmark::before(1.73)]
pub fn pages(len: u32, per_page: u32) -> u32 {
    (len + per_page - 1) / per_page
}

/// Whether `x` holds an even number.
#[cairnmark::since(1.70.0)]
pub fn holds_even(x: Option<u32>) -> bool {
    x.is_some_and(|v| v % 2 == 0)
}

#[cairnmark::before(1.70.0)]
pub fn holds_even(x: Option<u32>) -> bool {
    matches!(x, Some(v) if v % 2 == 0)
}

/// The first two bytes, if there are two. The selector holds from 1.77 on
/// every channel but beta.
#[cairnmark::all(not(beta), since(1.77))]
pub fn head(bytes: &[u8]) -> Option<[u8; 2]> {
    bytes.first_chunk::<2>().copied()
}

#[cairnmark::not(all(not(beta), since(1.77)))]
pub fn head(bytes: &[u8]) -> Option<[u8; 2]> {
    if bytes.len() >= 2 {
        Some([bytes[0], bytes[1]])
    } else {
        None
    }
}

/// Two selector attributes on one item, and an item in a gated module.
#[cairnmark::since(1.73)]
#[cairnmark::since(1.72)]
pub fn pages_of_ten(len: u32) -> u32 {
    len.div_ceil(10)
}

#[cairnmark::before(1.73)]
pub fn pages_of_ten(len: u32) -> u32 {
    pages(len, 10)
}

#[cairnmark::since(1.67)]
pub mod digits {
    /// The number of decimal digits of `n`.
    pub fn count(n: u32) -> u32 {
        n.checked_ilog10().map_or(1, |log| log + 1)
    }
}

#[cairnmark::before(1.67)]
pub mod digits {
    pub fn count(n: u32) -> u32 {
        n.to_string().len() as u32
    }
}

/// `attr` keeps its item on every compiler, so its body is held to the
/// package's rust-version: it uses only what 1.63 has.
#[cairnmark::attr(since(1.73), must_use)]
pub fn double(x: u32) -> u32 {
    x.saturating_mul(2)
}

/// Statements inside a `scope`: a `let` kept from 1.73 on calls that
/// release's API, its fallback the older compilers'.
#[cairnmark::scope]
pub fn rows(len: u32, per_row: u32) -> u32 {
    #[cairnmark::since(1.73)]
    let rows = len.div_ceil(per_row);
    #[cairnmark::before(1.73)]
    let rows = (len + per_row - 1) / per_row;
    rows
}

/// Items clippy must still lint: bodies compiled on compilers older than the
/// API they call. Only the clippy check of scripts/test-all.sh builds them.
#[cfg(feature = "incompatible")]
pub mod incompatible {
    /// `attr` keeps the item on 1.63 too.
    #[cairnmark::attr(since(1.73), inline)]
    pub fn attr_body(a: u32, b: u32) -> u32 {
        a.div_ceil(b)
    }

    /// Kept from 1.70 on: still older than `div_ceil`.
    #[cairnmark::since(1.70)]
    pub fn older_than_its_api(a: u32, b: u32) -> u32 {
        a.div_ceil(b)
    }
}

#[cfg(test)]
mod tests {
    #[test]
    fn every_compiler_gives_the_same_answers() {
        assert_eq!(super::pages(0, 10), 0);
        assert_eq!(super::pages(21, 10), 3);
        assert_eq!(super::pages_of_ten(30), 3);
        assert!(super::holds_even(Some(4)));
        assert!(!super::holds_even(Some(3)));
        assert!(!super::holds_even(None));
        assert_eq!(super::head(b"abc"), Some(*b"ab"));
        assert_eq!(super::head(b"a"), None);
        assert_eq!(super::digits::count(0), 1);
        assert_eq!(super::digits::count(1000), 4);
        assert_eq!(super::double(21), 42);
        assert_eq!(super::rows(21, 10), 3);
    }
}
