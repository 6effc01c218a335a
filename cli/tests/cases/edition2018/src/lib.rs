macro_rules! m {
    ($($t:tt)*) => {};
}

m!(foo#bar);
m!(c"not a C string");

#[cairnmark::before(1.20)]
pub fn old() {}
