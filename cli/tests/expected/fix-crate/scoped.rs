//! Selector attributes inside `scope` items, CRLF line ends and all.

#[cairnmark::scope]
pub fn statements() -> Vec<&'static str> {
    let mut v = Vec::new();
    v.push("always");
    #[cairnmark::since(1.70)]
    v.push("since 1.70");
    let elements = [
        1,
        3,
    ];
    v.push(if elements.len() == 2 { "two elements" } else { "three elements" });
    v
}

#[cairnmark::scope]
pub fn arm(n: usize) -> &'static str {
    match n {
        #[cairnmark::nightly]
        4 => "nightly four",
        5 => "five",
        _ => "other",
    }
}

struct Config {
    size: u8,
}

pub fn fields() -> u8 {
    let c = Config {
        size: 5,
    };
    c.size
}

pub fn add(a: u8) -> u8 {
    a
}
