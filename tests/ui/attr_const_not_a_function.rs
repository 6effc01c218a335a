#[cairnmark::attr(all(), const)]
struct S;

#[cairnmark::attr(all(), const)]
extern "C" {
    fn g();
}

#[cairnmark::attr(all(), const)]
impl S {
    fn f() {}
}

fn main() {}
