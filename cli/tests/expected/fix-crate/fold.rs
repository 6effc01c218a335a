//! Conditions built from `cfg!`: fix folds the answers it writes into them,
//! so that clippy finds no `if true` or `true && x` where it found none.

pub fn conditions(x: u8) -> Vec<&'static str> {
    let mut v = Vec::new();
    if x > 0 {
        v.push("since 1.50 and positive");
    } else if cairnmark::cfg!(since(1.70)) {
        v.push("since 1.70");
    }
    v.push("not before 1.60");
    // Kept in place.
    v.push("statements");
    v.push("in place");
    if x > 100 {
        v.push("large");
    } else {
        v.push("the else");
    }
    let kind = "new";
    v.push(kind);
    v.push(match x {
        1 => "one",
        _ if x > 5 => "big",
        _ => "other",
    });
    v
}
