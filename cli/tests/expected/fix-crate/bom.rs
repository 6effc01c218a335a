/// A file that starts with a byte order mark.
pub fn first() -> &'static str {
    "first"
}
