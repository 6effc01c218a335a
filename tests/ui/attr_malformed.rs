#[cairnmark::attr(stable)]
fn a() {}

#[cairnmark::attr(stable repr(packed))]
struct B;

#[cairnmark::attr(all(),)]
struct C;

#[cairnmark::attr(all(), const, inline)]
fn d() {}

#[cairnmark::attr()]
fn e() {}

// Reported even where the selector does not hold.
#[cairnmark::attr(any(), const inline)]
fn f() {}

fn main() {}
