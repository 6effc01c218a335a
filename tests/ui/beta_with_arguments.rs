#[cairnmark::beta(1.34)]
fn f() {}

fn main() {}
