#[cairnmark::nightly(2019-13-01)]
fn a() {}

#[cairnmark::since(2019-01)]
fn b() {}

#[cairnmark::before(2019/01/01)]
fn c() {}

fn main() {
    let _ = cairnmark::cfg!(nightly());
}
