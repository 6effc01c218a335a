// `scope` takes no arguments.
#[cairnmark::scope(since(1.34))]
fn with_a_selector() {}

#[cairnmark::scope(x)]
fn with_an_identifier() {}

fn main() {}
