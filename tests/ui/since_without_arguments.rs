#[cairnmark::since]
fn f() {}

#[cairnmark::all]
fn g() {}

fn main() {}
