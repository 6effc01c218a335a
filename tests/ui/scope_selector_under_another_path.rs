// Inside a scope, a selector attribute under another path than `cairnmark::`
// where no attribute macro can stand: brought in by `use` on a `let`
// statement, under a renamed crate on a match arm and a field. The message
// says how to write it, at the attribute.
#[allow(unused_imports)]
use cairnmark::since;
extern crate cairnmark as cm;

#[cairnmark::scope]
fn statement() {
    #[since(1.70)]
    let a = 1;
}

#[cairnmark::scope]
fn arm(x: u8) -> u8 {
    match x {
        #[cm::before(1.0)]
        0 => 1,
        _ => 2,
    }
}

#[cairnmark::scope]
struct Fields {
    #[cm::nightly]
    a: u8,
}

fn main() {}
