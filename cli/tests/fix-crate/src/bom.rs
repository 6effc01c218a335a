#[cairnmark::before(1.60)]
pub fn first() -> &'static str {
    "never"
}

/// A file that starts with a byte order mark.
#[cairnmark::since(1.60)]
pub fn first() -> &'static str {
    "first"
}
