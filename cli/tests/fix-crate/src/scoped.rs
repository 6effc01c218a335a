//! Selector attributes inside `scope` items, CRLF line ends and all.

#[cairnmark::scope]
pub fn statements() -> Vec<&'static str> {
    let mut v = Vec::new();
    #[cairnmark::before(1.60)]
    v.push("never"); // removed with its statement
    #[cairnmark::since(1.60)]
    v.push("always");
    #[cairnmark::since(1.70)]
    v.push("since 1.70");
    let elements = [
        1,
        #[cairnmark::before(1.60)]
        2,
        3,
    ];
    v.push(if elements.len() == 2 { "two elements" } else { "three elements" });
    v
}

#[cairnmark::scope]
pub fn arm(n: usize) -> &'static str {
    match n {
        #[cairnmark::before(1.60)]
        3 => "never",
        #[cairnmark::any(before(1.55), nightly)]
        4 => "nightly four",
        5 => "five",
        _ => "other",
    }
}

#[cairnmark::scope]
struct Config {
    #[cairnmark::before(1.60)]
    old: u8,
    size: u8,
}

#[cairnmark::scope]
pub fn fields() -> u8 {
    let c = Config {
        #[cairnmark::before(1.60)]
        old: 1,
        size: 5,
    };
    c.size
}

#[cairnmark::scope]
pub fn add(a: u8, #[cairnmark::before(1.60)] b: u8) -> u8 {
    a
}
