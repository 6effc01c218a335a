// A malformed selector inside a scope: the message the attribute itself
// gives, at the tokens at fault, or at the inner attribute where the
// attribute macro would point at its own call site.
#[cairnmark::scope]
fn release() {
    #[cairnmark::since(1.31.x)]
    let a = 1;
}

#[cairnmark::scope]
fn missing_arguments() {
    match 0 {
        #[cairnmark::since]
        _ => {}
    }
}

#[cairnmark::scope]
struct Fields {
    #[cairnmark::beta(1.34)]
    a: u8,
}

#[cairnmark::scope]
mod attrs {
    #[::cairnmark::attr(all(), const, inline)]
    fn f() {}
}

fn main() {}
