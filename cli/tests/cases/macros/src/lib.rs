macro_rules! gated {
    ($v:tt, $x:tt) => {
        #[cairnmark::since($v)]
        pub fn gated() {}

        pub fn check() -> bool {
            cairnmark::cfg!($x)
        }

        // Only the applied attributes are metavariables: the selector is read.
        #[cairnmark::attr(before(1.10), $x)]
        pub fn applied() {}

        // Nothing from the macro's input: answered as anywhere else.
        #[cairnmark::before(1.20)]
        pub fn fixed() {}
    };
}

gated!(1.70, stable);
