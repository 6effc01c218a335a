// Read by `include!` in src/main.rs: no module, but built all the same.

#[cairnmark::since(1.45)]
fn included() -> &'static str {
    "included"
}
