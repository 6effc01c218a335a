//! Shows what cairnmark decides under the compiler that builds this demo:
//! which annotated items it kept, what `attr` added and what `cfg!` gave.

/// Every item of `kept` that a selector attribute removes falls back to the
/// `false` of the same name here (a glob import yields to a real item).
#[allow(dead_code)]
mod removed {
    pub const STABLE: bool = false;
    pub const BETA: bool = false;
    pub const NIGHTLY: bool = false;
    pub const SINCE_1_63: bool = false;
    pub const SINCE_1_80: bool = false;
    pub const BEFORE_1_70: bool = false;
    pub const NOT_NIGHTLY: bool = false;
    pub const ANY_BETA_NIGHTLY: bool = false;
    pub const ALL_STABLE_SINCE_1_90: bool = false;
    pub const SQUARE_OF_4: Option<u32> = None;
}

mod kept {
    pub use super::removed::*;

    #[cairnmark::stable]
    pub const STABLE: bool = true;
    #[cairnmark::beta]
    pub const BETA: bool = true;
    #[cairnmark::nightly]
    pub const NIGHTLY: bool = true;
    #[cairnmark::since(1.63)]
    pub const SINCE_1_63: bool = true;
    #[cairnmark::since(1.80)]
    pub const SINCE_1_80: bool = true;
    #[cairnmark::before(1.70)]
    pub const BEFORE_1_70: bool = true;
    #[cairnmark::not(nightly)]
    pub const NOT_NIGHTLY: bool = true;
    #[cairnmark::any(beta, nightly)]
    pub const ANY_BETA_NIGHTLY: bool = true;
    #[cairnmark::all(stable, since(1.90))]
    pub const ALL_STABLE_SINCE_1_90: bool = true;

    /// `const fn` from 1.46 on, so it can be called in a constant there.
    #[cairnmark::attr(since(1.46), const)]
    pub fn square(x: u32) -> u32 {
        x * x
    }
    #[cairnmark::since(1.46)]
    pub const SQUARE_OF_4: Option<u32> = Some(square(4));
}

/// Aligned to 16 bytes only where `attr` added the `repr`.
#[cairnmark::attr(stable, repr(C, align(16)))]
#[allow(dead_code)]
struct OnStable(u8);

/// Inside an item: `scope` keeps or removes statements, match arms and
/// fields by their selector attributes. Each kept statement or arm leaves its
/// name in the list.
#[cairnmark::scope]
fn inside_scope() -> Vec<&'static str> {
    let mut kept = Vec::new();
    #[cairnmark::since(1.63)]
    kept.push("statement");
    #[cairnmark::before(1.70)]
    kept.push("statement before");
    #[cairnmark::nightly]
    kept.push("statement nightly");
    match kept.is_empty() {
        #[cairnmark::stable]
        false => kept.push("arm stable"),
        _ => kept.push("arm other"),
    }
    kept
}

/// One byte more where the field is kept.
#[cairnmark::scope]
#[allow(dead_code)]
struct Fields {
    #[cairnmark::since(1.80)]
    newer: u8,
    always: u8,
}

fn main() {
    println!("compiler: {}", env!("DEMO_RUSTC_VERSION"));
    println!();
    println!("items kept by the selector attributes:");
    let items = [
        ("#[cairnmark::stable]", kept::STABLE),
        ("#[cairnmark::beta]", kept::BETA),
        ("#[cairnmark::nightly]", kept::NIGHTLY),
        ("#[cairnmark::since(1.63)]", kept::SINCE_1_63),
        ("#[cairnmark::since(1.80)]", kept::SINCE_1_80),
        ("#[cairnmark::before(1.70)]", kept::BEFORE_1_70),
        ("#[cairnmark::not(nightly)]", kept::NOT_NIGHTLY),
        ("#[cairnmark::any(beta, nightly)]", kept::ANY_BETA_NIGHTLY),
        (
            "#[cairnmark::all(stable, since(1.90))]",
            kept::ALL_STABLE_SINCE_1_90,
        ),
    ];
    for (attribute, kept) in items.iter() {
        println!(
            "  {:<48} {}",
            attribute,
            if *kept { "kept" } else { "removed" }
        );
    }
    println!();
    println!("attr:");
    println!(
        "  {:<48} align_of = {}",
        "#[cairnmark::attr(stable, repr(C, align(16)))]",
        std::mem::align_of::<OnStable>()
    );
    println!(
        "  {:<48} square(4) in a const: {:?}",
        "#[cairnmark::attr(since(1.46), const)]",
        kept::SQUARE_OF_4
    );
    assert_eq!(kept::square(3), 9);
    println!();
    println!("inside an item, with #[cairnmark::scope]:");
    let scoped = inside_scope();
    let parts = [
        ("statement", "#[cairnmark::since(1.63)] kept.push(..);"),
        ("statement before", "#[cairnmark::before(1.70)] kept.push(..);"),
        ("statement nightly", "#[cairnmark::nightly] kept.push(..);"),
        ("arm stable", "#[cairnmark::stable] false => .. (match arm)"),
    ];
    for (name, written) in parts.iter() {
        let kept = scoped.contains(name);
        println!("  {:<48} {}", written, if kept { "kept" } else { "removed" });
    }
    let field = std::mem::size_of::<Fields>() == 2;
    println!(
        "  {:<48} {}",
        "#[cairnmark::since(1.80)] newer: u8 (field)",
        if field { "kept" } else { "removed" }
    );
    println!();
    println!("cfg!:");
    let answers = [
        ("stable", cairnmark::cfg!(stable)),
        ("beta", cairnmark::cfg!(beta)),
        ("nightly", cairnmark::cfg!(nightly)),
        ("since(1.63)", cairnmark::cfg!(since(1.63))),
        ("since(1.80)", cairnmark::cfg!(since(1.80))),
        ("since(1.95)", cairnmark::cfg!(since(1.95))),
        ("since(1.97)", cairnmark::cfg!(since(1.97))),
        ("since(2026-01-01)", cairnmark::cfg!(since(2026 - 01 - 01))),
        ("any(beta, nightly)", cairnmark::cfg!(any(beta, nightly))),
    ];
    for (selector, value) in answers.iter() {
        println!("  cairnmark::cfg!({}) = {}", selector, value);
    }
}
