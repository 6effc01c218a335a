#[cairnmark::since(1.31f32)]
fn a() {}

#[cairnmark::stable(1.31.x)]
fn b() {}

#[cairnmark::before(1.65536)]
fn c() {}

#[cairnmark::stable(2.0)]
fn d() {}

fn main() {
    let _ = cairnmark::cfg!(stable());
}
