//! Conditions built from `cfg!`: fix folds the answers it writes into them,
//! so that clippy finds no `if true` or `true && x` where it found none.

use cairnmark::cfg;

pub fn conditions(x: u8) -> Vec<&'static str> {
    let mut v = Vec::new();
    if cfg!(since(1.50)) && x > 0 {
        v.push("since 1.50 and positive");
    } else if cfg!(before(1.60)) && x > 1 {
        v.push("never");
    } else if cairnmark::cfg!(since(1.70)) {
        v.push("since 1.70");
    }
    if !cfg!(before(1.60)) {
        v.push("not before 1.60");
    }
    if cfg!(before(1.60)) {
        v.push("never either");
    }
    if cfg!(since(1.55)) {
        // Kept in place.
        v.push("statements");
        v.push("in place");
    } else {
        v.push("never");
    }
    if x > 100 {
        v.push("large");
    } else if cfg!(since(1.40)) || x == 0 {
        v.push("the else");
    }
    let kind = if cfg!(before(1.60)) { "old" } else { "new" };
    v.push(kind);
    v.push(match x {
        1 if !cfg!(before(1.60)) => "one",
        2 if cfg!(before(1.60)) => "never",
        _ if x > 5 && cfg!(since(1.50)) => "big",
        _ => "other",
    });
    v
}
