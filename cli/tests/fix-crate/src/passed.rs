//! Uses that fix leaves as written and lists: in the arguments of other
//! macros' calls, in a macro body, under `cfg_attr`.

/// The tokens as `stringify!` was given them.
pub fn text() -> &'static str {
    stringify!(#[cairnmark::before(1.60)] fn x() {})
}

/// How many token trees it was given.
macro_rules! count {
    () => { 0 };
    ($first:tt $($rest:tt)*) => { 1 + count!($($rest)*) };
}

pub fn counted() -> usize {
    count!(#[cairnmark::since(1.50)] fn y() {})
}

macro_rules! made {
    () => {
        #[cairnmark::since(1.50)]
        pub fn made() -> &'static str {
            "made by a macro"
        }
    };
}

made!();

#[cfg_attr(not(test), cairnmark::since(1.50))]
pub fn conditional() -> &'static str {
    "under cfg_attr"
}
