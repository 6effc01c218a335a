//! Random selectors, written as the user writes them: the release bounds
//! cluster around the crate's rust-version, so that a good share always
//! holds, never holds or depends on the compiler for `fix`. Nothing here
//! evaluates a selector: a twin is always the written complement, so exactly
//! one of two twins exists on every compiler.

use crate::rng::Rng;

/// One selector: its keyword and the text inside its parentheses, if any.
#[derive(Clone)]
pub struct Sel {
    pub keyword: &'static str,
    pub args: Option<String>,
}

impl Sel {
    /// As `cfg!` and `attr` take it: `since(1.60)`, `nightly`.
    pub fn text(&self) -> String {
        match &self.args {
            Some(args) => format!("{}({})", self.keyword, args),
            None => self.keyword.to_string(),
        }
    }

    /// As an attribute, by the full path or by the short name.
    pub fn attribute(&self, short: bool) -> String {
        let path = if short { "" } else { "cairnmark::" };
        match &self.args {
            Some(args) => format!("#[{}{}({})]", path, self.keyword, args),
            None => format!("#[{}{}]", path, self.keyword),
        }
    }

    /// The selector that holds exactly where this one does not.
    pub fn complement(&self) -> Sel {
        let twin = self.written_complement();
        if twin.args.as_deref() == Some("") {
            // `#[cairnmark::all()]` reaches the macro as `#[cairnmark::all]`.
            return Sel { keyword: "not", args: Some(self.text()) };
        }
        twin
    }

    fn written_complement(&self) -> Sel {
        match (self.keyword, &self.args) {
            ("since", Some(args)) => Sel { keyword: "before", args: Some(args.clone()) },
            ("before", Some(args)) => Sel { keyword: "since", args: Some(args.clone()) },
            ("not", Some(args)) if !args.ends_with(',') => {
                let inner = Sel::parse_top(args);
                inner.unwrap_or_else(|| Sel { keyword: "not", args: Some(self.text()) })
            }
            _ => Sel { keyword: "not", args: Some(self.text()) },
        }
    }

    /// Splits `keyword(args)` or `keyword` back into a Sel, for the
    /// complement of a `not(..)`; only the keywords this module writes.
    fn parse_top(text: &str) -> Option<Sel> {
        const KEYWORDS: [&str; 8] = ["stable", "beta", "nightly", "since", "before", "not", "any", "all"];
        let keyword = *KEYWORDS.iter().find(|k| text.starts_with(*k))?;
        let rest = &text[keyword.len()..];
        if rest.is_empty() {
            return Some(Sel { keyword, args: None });
        }
        let inner = rest.strip_prefix('(')?.strip_suffix(')')?;
        Some(Sel { keyword, args: Some(inner.to_string()) })
    }
}

pub struct Selectors {
    /// The minor number of the crate's rust-version, and of today's stable.
    pub floor: u32,
    pub stable: u32,
}

impl Selectors {
    /// A release number: mostly near the floor, on both sides of it.
    fn release(&self, rng: &mut Rng) -> String {
        let minor = match rng.range(0, 9) {
            0..=2 => rng.range(self.floor.saturating_sub(12).max(1), self.floor),
            3 => self.floor,
            4..=6 => rng.range(self.floor + 1, self.floor + 8),
            7 => rng.range(self.floor, self.stable + 6),
            _ => rng.range(1, self.stable + 2),
        };
        if rng.one_in(8) {
            format!("1.{}.{}", minor, rng.range(0, 3))
        } else {
            format!("1.{}", minor)
        }
    }

    /// A nightly date, from before 1.0 to years after today's stable.
    fn date(&self, rng: &mut Rng) -> String {
        format!("{}-{:02}-{:02}", rng.range(2014, 2032), rng.range(1, 12), rng.range(1, 28))
    }

    fn bound(&self, rng: &mut Rng) -> String {
        if rng.one_in(5) {
            self.date(rng)
        } else {
            self.release(rng)
        }
    }

    fn leaf(&self, rng: &mut Rng) -> Sel {
        let (keyword, args) = match rng.range(0, 13) {
            0..=4 => ("since", Some(self.bound(rng))),
            5..=8 => ("before", Some(self.bound(rng))),
            9 => ("stable", None),
            10 => ("beta", None),
            11 => ("nightly", None),
            12 => ("nightly", Some(self.date(rng))),
            _ => ("stable", Some(self.release(rng))),
        };
        Sel { keyword, args }
    }

    /// A selector nested at most `depth` levels, never an empty `any()` or
    /// `all()` at the top, which an attribute cannot tell from a bare `any`.
    pub fn pick(&self, rng: &mut Rng, depth: u32) -> Sel {
        loop {
            let sel = self.pick_nested(rng, depth);
            if sel.args.as_deref() != Some("") {
                return sel;
            }
        }
    }

    fn pick_nested(&self, rng: &mut Rng, depth: u32) -> Sel {
        if depth == 0 || rng.range(0, 2) != 0 {
            return self.leaf(rng);
        }
        match rng.range(0, 4) {
            0 => {
                let inner = self.pick_nested(rng, depth - 1).text();
                let comma = if rng.one_in(6) { "," } else { "" };
                Sel { keyword: "not", args: Some(format!("{}{}", inner, comma)) }
            }
            n => {
                let keyword = if n % 2 == 0 { "any" } else { "all" };
                let count = match rng.range(0, 9) {
                    0 => 0,
                    1 => 1,
                    _ => rng.range(2, 3),
                };
                let parts: Vec<String> = (0..count).map(|_| self.pick_nested(rng, depth - 1).text()).collect();
                let sep = if rng.one_in(5) { "," } else { ", " };
                let trailing = if count > 0 && rng.one_in(6) { "," } else { "" };
                Sel { keyword, args: Some(format!("{}{}", parts.join(sep), trailing)) }
            }
        }
    }

    /// A selector whose outer keyword is `keyword`.
    pub fn with_keyword(&self, rng: &mut Rng, keyword: &'static str) -> Sel {
        let args = match keyword {
            "since" | "before" => Some(self.bound(rng)),
            "stable" | "nightly" | "beta" => None,
            "not" => Some(self.pick(rng, 1).text()),
            _ => Some(format!("{}, {}", self.pick(rng, 1).text(), self.pick(rng, 1).text())),
        };
        Sel { keyword, args }
    }
}
