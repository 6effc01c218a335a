//! With `rust-version = "1.56"`, an item kept from 1.60 on comes out behind
//! `#[clippy::msrv = "1.60.0"]` on every compiler that keeps it (1.63 and
//! later here), in a plain build as under clippy; building this crate shows
//! that each compiler accepts the attribute, on an item, a module and an impl.

/// The distance between `a` and `b`; `abs_diff` is stable since 1.60.
#[cairnmark::since(1.60)]
pub fn distance(a: u32, b: u32) -> u32 {
    a.abs_diff(b)
}

#[cairnmark::before(1.60)]
pub fn distance(a: u32, b: u32) -> u32 {
    if a > b {
        a - b
    } else {
        b - a
    }
}

pub struct Meters(pub u32);

#[cairnmark::since(1.60)]
impl Meters {
    pub fn distance(&self, other: &Meters) -> u32 {
        self.0.abs_diff(other.0)
    }
}

#[cairnmark::since(1.58)]
pub mod text {
    pub fn show(x: u32) -> String {
        x.to_string()
    }
}

#[cfg(test)]
mod tests {
    #[test]
    fn kept_items_behind_the_msrv_attribute_work() {
        assert_eq!(super::distance(3, 10), 7);
        assert_eq!(super::Meters(10).distance(&super::Meters(3)), 7);
        assert_eq!(super::text::show(1), "1");
    }
}
