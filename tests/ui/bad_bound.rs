#[cairnmark::since()]
fn a() {}

#[cairnmark::since("1.34")]
fn b() {}

#[cairnmark::before(x)]
fn c() {}

#[cairnmark::since(134)]
fn d() {}

fn main() {
    let _ = cairnmark::cfg!(since());
}
