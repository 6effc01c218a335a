// const insertion does its part; the compiler then rejects `const async fn`.
#[cairnmark::attr(all(), const)]
async fn f() {}

fn main() {}
