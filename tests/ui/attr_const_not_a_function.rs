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

// Items that mention `fn` without being a function.
fn h() {}

#[cairnmark::attr(all(), const)]
type F = fn() -> u8;

#[cairnmark::attr(all(), const)]
static P: fn() = h;

#[cairnmark::attr(all(), const)]
const K: unsafe extern "C" fn() = {
    unsafe extern "C" fn k() {}
    k
};

trait T {}

#[cairnmark::attr(all(), const)]
impl T for fn() {}

#[cairnmark::attr(all(), const)]
struct Callback {
    f: fn(),
}

// The same through a fragment, whose invisible group is looked into.
macro_rules! alias {
    ($(#[$m:meta])* $name:ident = $t:ty) => {
        $(#[$m])* type $name = $t;
    };
}
alias!(#[cairnmark::attr(all(), const)] G = unsafe fn());

fn main() {}
