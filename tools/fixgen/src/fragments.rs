//! The pieces a generated crate is made of. Each piece adds items to the
//! module it is put in and statements to `main` that print what those items
//! compute, so that a removal of the wrong code shows as another output or a
//! build error. Every gated item has a twin under the complement, so each
//! name exists on every compiler, and everything is used on stable, so the
//! crate builds without a warning before fix.

use crate::rng::Rng;
use crate::selector::{Sel, Selectors};
use std::collections::BTreeSet;

/// The macros a crate may import by their short names.
/// Not `stable`, which the compiler's own `#[stable]` makes ambiguous.
pub const SHORT_NAMES: [&str; 7] = ["since", "before", "not", "any", "all", "nightly", "cfg"];

/// One module's text being written: the crate root, an inline module or a
/// module in a file of its own.
pub struct Module {
    /// `""` at the root, `"inner::"` for a child, as `main` names its items.
    pub prefix: String,
    pub items: Vec<String>,
    /// Short names written in this module's items.
    pub used: BTreeSet<&'static str>,
}

impl Module {
    pub fn new(prefix: &str) -> Module {
        Module { prefix: prefix.to_string(), items: Vec::new(), used: BTreeSet::new() }
    }
}

pub struct Gen {
    pub rng: Rng,
    pub sels: Selectors,
    /// Short names the crate root imports (`*` for all of them).
    pub short: Vec<&'static str>,
    /// `cfg` is imported by name at the root, so `cfg!(..)` is cairnmark's
    /// there (not in children, where a glob and the prelude both offer it).
    pub short_cfg: bool,
    pub main: Vec<String>,
    /// Gated statements of `main` (which is then a `scope` item).
    pub main_gated: bool,
    pub tests: Vec<String>,
    pub counter: u32,
    /// Every arm ends with a comma, block-like bodies too, to look past
    /// the faults that a block body without one brings out.
    pub commas: bool,
}

/// One match arm: its attribute, pattern, guard and body.
struct Arm {
    attr: Option<String>,
    pat: String,
    guard: Option<String>,
    body: Body,
}

struct Body {
    text: String,
    /// A block-like body: its comma is optional.
    block: bool,
}

impl Gen {
    fn next(&mut self) -> u32 {
        self.counter += 1;
        self.counter
    }

    fn sel(&mut self) -> Sel {
        self.sels.pick(&mut self.rng, 2)
    }

    /// A selector attribute, by its short name where the crate imports it
    /// and the dice say so.
    fn attr(&mut self, m: &mut Module, sel: &Sel) -> String {
        let short = self.short.contains(&sel.keyword) && self.rng.range(0, 2) != 0;
        if short {
            m.used.insert(sel.keyword);
        }
        let full = sel.attribute(short);
        if !short && self.rng.one_in(10) {
            return full.replacen("#[", "#[::", 1);
        }
        full
    }

    /// A selector attribute inside a `scope` item, which rewrites only
    /// those written by a path through `cairnmark`.
    fn inner_attr(&mut self, sel: &Sel) -> String {
        let full = sel.attribute(false);
        if self.rng.one_in(10) {
            return full.replacen("#[", "#[::", 1);
        }
        full
    }

    /// A call of `cfg!`, by one of the paths that reach it; by its short
    /// name only where `short_ok`, not where the code around it may be
    /// removed on stable, which would leave the import unused.
    fn cfg(&mut self, m: &mut Module, sel: &Sel, short_ok: bool) -> String {
        let path = if short_ok && self.short_cfg && m.prefix.is_empty() && self.rng.range(0, 2) == 0 {
            m.used.insert("cfg");
            ""
        } else if self.rng.one_in(8) {
            "::cairnmark::"
        } else {
            "cairnmark::"
        };
        format!("{}cfg!({})", path, sel.text())
    }

    fn value(&mut self) -> u32 {
        self.rng.range(10, 999)
    }

    /// An item on one line, now and then, as some code is written.
    fn layout(&mut self, text: String) -> String {
        if !self.rng.one_in(4) {
            return text;
        }
        let lines: Vec<&str> = text.lines().map(|l| l.trim()).filter(|l| !l.starts_with("//")).collect();
        lines.join(" ")
    }

    /// Now and then a doc comment or `#[doc]` in front of an item.
    fn doc(&mut self) -> &'static str {
        match self.rng.range(0, 5) {
            0 => "/// What this twin gives.\n",
            1 => "#[doc = \"a twin\"]\n",
            _ => "",
        }
    }

    /// A line of `main` that prints `expr`, where `@` stands for the path
    /// of the module the items are in.
    fn print(&mut self, m: &Module, label: &str, expr: &str) {
        let expr = expr.replace('@', &m.prefix);
        self.main.push(format!("println!(\"{} {{:?}}\", {});", label, expr));
    }

    /// Two functions of one name under complementary selectors, with other
    /// attributes beside the selector (`inline`, `attr(.., const)`).
    pub fn twin_fn(&mut self, m: &mut Module) {
        let k = self.next();
        let s = self.sel();
        let c = s.complement();
        for (sel, first) in [(s.clone(), true), (c, false)] {
            let doc = self.doc();
            let attr = self.attr(m, &sel);
            let extra = match self.rng.range(0, 7) {
                0 => "#[inline]\n".to_string(),
                1 => {
                    let other = if self.rng.range(0, 1) == 0 { sel.clone() } else { self.sel() };
                    format!("#[cairnmark::attr({}, const)]\n", other.text())
                }
                2 => format!("#[cairnmark::attr({}, inline)]\n", self.sel().text()),
                3 => format!("#[cairnmark::attr({}, inline, must_use)]\n", self.sel().text()),
                _ => String::new(),
            };
            let v = self.value() + if first { 0 } else { 1000 };
            let text = format!("{}{}\n{}pub fn f{}(x: u32) -> u32 {{\n    x + {}\n}}", doc, attr, extra, k, v);
            let text = self.layout(text);
            m.items.push(text);
        }
        self.print(m, &format!("f{}", k), &format!("@f{}(1)", k));
    }

    /// Constants, types, impls and inline modules in twins.
    pub fn twin_items(&mut self, m: &mut Module) {
        let k = self.next();
        let s = self.sel();
        let c = s.complement();
        let (a, b) = (self.value(), self.value() + 1000);
        let forms = self.rng.range(0, 3);
        let mut texts = Vec::new();
        match forms {
            0 => {
                let kind = if self.rng.range(0, 1) == 0 { "const" } else { "static" };
                texts.push(format!("{}\npub {} C{}: u32 = {};", self.attr(m, &s), kind, k, a));
                texts.push(format!("{}\npub {} C{}: u32 = {};", self.attr(m, &c), kind, k, b));
                self.print(m, &format!("C{}", k), &format!("@C{}", k));
            }
            1 => {
                texts.push(format!("{}\npub struct T{}(pub u8);", self.attr(m, &s), k));
                texts.push(format!("{}\npub struct T{}(pub u16);", self.attr(m, &c), k));
                texts.push(format!("pub struct S{}(pub u32);", k));
                let (s2, c2) = if self.rng.range(0, 1) == 0 { (s.clone(), c.clone()) } else {
                    let s2 = self.sel();
                    let c2 = s2.complement();
                    (s2, c2)
                };
                for (sel, v) in [(s2, a), (c2, b)] {
                    let attr = self.attr(m, &sel);
                    texts.push(format!(
                        "{}\nimpl S{} {{\n    pub fn get(&self) -> u32 {{\n        self.0 + {}\n    }}\n}}",
                        attr, k, v
                    ));
                }
                self.print(m, &format!("T{}", k), &format!("@T{}(3).0", k));
                self.print(m, &format!("S{}", k), &format!("@S{}({}).get()", k, k));
            }
            _ => {
                for (sel, v) in [(s, a), (c, b)] {
                    let attr = self.attr(m, &sel);
                    texts.push(format!("{}\npub mod m{} {{\n    pub fn v() -> u32 {{\n        {}\n    }}\n}}", attr, k, v));
                }
                self.print(m, &format!("m{}", k), &format!("@m{}::v()", k));
            }
        }
        for text in texts {
            let text = self.layout(text);
            m.items.push(text);
        }
    }

    fn body(&mut self, indent: &str) -> Body {
        let v = self.value();
        let inner = format!("{}    ", indent);
        let (text, block) = match self.rng.range(0, 9) {
            0 | 1 => (format!("n + {}", v), false),
            2 => (format!("{}", v), false),
            3 => (format!("{{\n{}{}\n{}}}", inner, v, indent), true),
            4 => (format!("{{ let x = n; x + {} }}", v), true),
            5 => (format!("unsafe {{ raw({}) }}", v), true),
            6 => (format!("if n > 2 {{\n{}{}\n{}}} else {{\n{}{}\n{}}}", inner, v, indent, inner, v + 1, indent), true),
            7 => (format!("match n {{\n{}0 => {},\n{}_ => {},\n{}}}", inner, v, inner, v + 2, indent), true),
            _ => (format!("loop {{\n{}if n < 1000 {{\n{}    break {};\n{}}}\n{}}}", inner, inner, v, inner, indent), true),
        };
        Body { text, block }
    }

    fn guard(&mut self, m: &mut Module) -> String {
        let s = self.sel();
        let call = self.cfg(m, &s, false);
        match self.rng.range(0, 4) {
            0 => format!("!{}", call),
            1 => format!("n < 100 && {}", call),
            2 => format!("{} || n > 100", call),
            _ => call,
        }
    }

    /// A `scope` function whose match has gated arms and guards with every
    /// kind of body, the last arm with or without its comma.
    pub fn scope_match(&mut self, m: &mut Module) {
        let k = self.next();
        let ind = "        ";
        let mut arms = Vec::new();
        let count = self.rng.range(1, 5);
        for i in 0..count {
            let pat = format!("{}", i);
            match self.rng.range(0, 5) {
                0 => arms.push(Arm { attr: None, pat, guard: None, body: self.body(ind) }),
                1 => {
                    let s = self.sel();
                    let attr = Some(self.inner_attr(&s));
                    arms.push(Arm { attr, pat, guard: None, body: self.body(ind) });
                }
                2 => {
                    let s = self.sel();
                    let c = s.complement();
                    let a1 = Some(self.inner_attr(&s));
                    let a2 = Some(self.inner_attr(&c));
                    arms.push(Arm { attr: a1, pat: pat.clone(), guard: None, body: self.body(ind) });
                    arms.push(Arm { attr: a2, pat, guard: None, body: self.body(ind) });
                }
                3 => {
                    let guard = Some(self.guard(m));
                    arms.push(Arm { attr: None, pat: pat.clone(), guard, body: self.body(ind) });
                    if self.rng.range(0, 1) == 0 {
                        arms.push(Arm { attr: None, pat, guard: None, body: self.body(ind) });
                    }
                }
                _ => {
                    let s = self.sel();
                    let attr = Some(self.inner_attr(&s));
                    let guard = Some(self.guard(m));
                    arms.push(Arm { attr, pat, guard, body: self.body(ind) });
                }
            }
        }
        if self.rng.one_in(3) {
            let s = self.sel();
            let c = s.complement();
            for sel in [s, c] {
                let attr = Some(self.inner_attr(&sel));
                arms.push(Arm { attr, pat: "_".into(), guard: None, body: self.body(ind) });
            }
        } else {
            arms.push(Arm { attr: None, pat: "_".into(), guard: None, body: self.body(ind) });
        }
        let last_comma = self.rng.range(0, 1) == 0;
        let mut text = format!("#[cairnmark::scope]\npub fn s{}(n: u32) -> u32 {{\n    match n {{\n", k);
        let total = arms.len();
        for (i, arm) in arms.into_iter().enumerate() {
            if let Some(attr) = arm.attr {
                text += &format!("{}{}\n", ind, attr);
            }
            let guard = arm.guard.map(|g| format!(" if {}", g)).unwrap_or_default();
            let last = i + 1 == total;
            let comma = if last {
                last_comma
            } else {
                self.commas || !arm.body.block || self.rng.one_in(4)
            };
            text += &format!("{}{}{} => {}{}\n", ind, arm.pat, guard, arm.body.text, if comma { "," } else { "" });
        }
        text += "    }\n}";
        let text = self.layout(text);
        m.items.push(text);
        self.print(m, &format!("s{}", k), &format!("(0..7).map(@s{}).collect::<Vec<_>>()", k));
    }

    /// A struct and an enum with gated fields and variants, built by a
    /// literal with gated fields and read by gated statements.
    pub fn scope_fields(&mut self, m: &mut Module) {
        let k = self.next();
        let s = self.sel();
        let c = s.complement();
        let s2 = self.sel();
        let (as_, ac, as2) = (self.inner_attr(&s), self.inner_attr(&c), self.inner_attr(&s2));
        let derive = if self.rng.range(0, 1) == 0 { "#[derive(Debug)]\n" } else { "" };
        let trailing = if self.rng.range(0, 1) == 0 { "," } else { "" };
        let def = format!(
            "#[cairnmark::scope]\n{}pub struct F{k} {{\n    pub a: u32,\n    {as_}\n    pub b: u32,\n    {ac}\n    pub b: u64,\n    {as2}\n    pub c: u8{t}\n}}",
            derive, k = k, as_ = as_, ac = ac, as2 = as2, t = trailing
        );
        let (bs, bc, bs2) = (self.inner_attr(&s), self.inner_attr(&c), self.inner_attr(&s2));
        let read = if self.rng.range(0, 1) == 0 {
            format!("    {}\n    t.clone_from(&u64::from(s.c));\n", self.inner_attr(&s2))
        } else {
            format!("    {}\n    {{\n        t += u64::from(s.c) * 2;\n    }}\n", self.inner_attr(&s2))
        };
        let trailing = if self.rng.range(0, 1) == 0 { "," } else { "" };
        let build = format!(
            "#[cairnmark::scope]\npub fn f{k}() -> u64 {{\n    let s = F{k} {{\n        a: 1,\n        {bs}\n        b: 2,\n        {bc}\n        b: 3,\n        {bs2}\n        c: 4{t}\n    }};\n    let mut t = u64::from(s.a);\n    t += u64::from(s.b);\n{read}    t\n}}",
            k = k, bs = bs, bc = bc, bs2 = bs2, t = trailing, read = read
        );
        let v = self.sel();
        let vc = v.complement();
        let (es, ec, ms, mc, ls, lc) = (
            self.inner_attr(&v), self.inner_attr(&vc), self.inner_attr(&v), self.inner_attr(&vc), self.inner_attr(&v), self.inner_attr(&vc),
        );
        let variants = format!(
            "#[cairnmark::scope]\npub enum E{k} {{\n    A,\n    {es}\n    B,\n    {ec}\n    C(u8),\n}}\n\n\
             #[cairnmark::scope]\npub fn e{k}() -> Vec<u32> {{\n    {ls}\n    let e = E{k}::B;\n    {lc}\n    let e = E{k}::C(7);\n    \
             [E{k}::A, e]\n        .iter()\n        .map(|e| match e {{\n            E{k}::A => 1,\n            {ms}\n            E{k}::B => 2,\n            {mc}\n            E{k}::C(n) => u32::from(*n),\n        }})\n        .collect()\n}}",
            k = k, es = es, ec = ec, ms = ms, mc = mc, ls = ls, lc = lc
        );
        for text in [def, build, variants] {
            let text = self.layout(text);
            m.items.push(text);
        }
        self.print(m, &format!("f{}", k), &format!("@f{}()", k));
        self.print(m, &format!("e{}", k), &format!("@e{}()", k));
    }

    /// Gated elements of arrays, tuples and `vec!`.
    pub fn scope_elements(&mut self, m: &mut Module) {
        let k = self.next();
        let mut array = vec!["1".to_string()];
        let mut tuple = vec!["1u8".to_string()];
        for i in 0..self.rng.range(1, 4) {
            let s = self.sel();
            let a = self.inner_attr(&s);
            array.push(format!("{} {}", a, 10 + i));
            if self.rng.range(0, 1) == 0 {
                let c = s.complement();
                let a = self.inner_attr(&c);
                array.push(format!("{} {}", a, 20 + i));
            }
            let s = self.sel();
            let a = self.inner_attr(&s);
            tuple.push(format!("{} {}u16", a, 30 + i));
        }
        self.rng.shuffle(&mut array[..]);
        let v = self.sel();
        let va = self.inner_attr(&v);
        let sep = if self.rng.range(0, 1) == 0 { ",\n        " } else { ", " };
        let trail = if self.rng.range(0, 1) == 0 { "," } else { "" };
        let text = format!(
            "#[cairnmark::scope]\npub fn l{k}() -> String {{\n    let v = [\n        {arr}{trail}\n    ];\n    let t = ({tup},);\n    let w = vec![5, {va} 6];\n    format!(\"{{:?}} {{:?}} {{:?}}\", v, t, w)\n}}",
            k = k, arr = array.join(sep), trail = trail, tup = tuple.join(", "), va = va
        );
        let text = self.layout(text);
        m.items.push(text);
        self.print(m, &format!("l{}", k), &format!("@l{}()", k));
    }

    /// Gated parameters: twins of two types, and one that only some
    /// compilers have, read and passed by gated statements.
    pub fn scope_params(&mut self, m: &mut Module) {
        let k = self.next();
        let s = self.sel();
        let c = s.complement();
        let (a1, a2) = (self.inner_attr(&s), self.inner_attr(&c));
        let twins = format!(
            "#[cairnmark::scope]\npub fn p{k}(a: u32, {a1} b: u32, {a2} b: u64) -> u64 {{\n    u64::from(a) + u64::from(b)\n}}",
            k = k, a1 = a1, a2 = a2
        );
        let s = self.sel();
        let c = s.complement();
        let (q1, q2, q3, q4) = (self.inner_attr(&s), self.inner_attr(&s), self.inner_attr(&s), self.inner_attr(&c));
        let last = if self.rng.range(0, 1) == 0 { ", " } else { "," };
        let one = format!(
            "#[cairnmark::scope]\npub fn q{k}(a: u32{last}{q1} b: u32) -> u64 {{\n    let mut t = u64::from(a);\n    t += 1;\n    {q2}\n    {{\n        t += u64::from(b);\n    }}\n    t\n}}\n\n\
             #[cairnmark::scope]\npub fn r{k}() -> u64 {{\n    {q3}\n    let r = q{k}(1, 2);\n    {q4}\n    let r = q{k}(1);\n    r\n}}",
            k = k, last = last, q1 = q1, q2 = q2, q3 = q3, q4 = q4
        );
        for text in [twins, one] {
            let text = self.layout(text);
            m.items.push(text);
        }
        self.print(m, &format!("p{}", k), &format!("@p{}(1, 2)", k));
        self.print(m, &format!("r{}", k), &format!("@r{}()", k));
    }

    /// `cfg!` in conditions, next to operators, in constants and in
    /// `println!`.
    pub fn cfg_exprs(&mut self, m: &mut Module) {
        let k = self.next();
        let mut lines = vec!["let mut t = x;".to_string()];
        for _ in 0..self.rng.range(2, 7) {
            let s = self.sel();
            let c1 = self.cfg(m, &s, true);
            let kind = self.rng.range(0, 15);
            // The second call only where the line has one, so that a short
            // name counts as used only where it is written.
            let c2 = if [6, 8, 13].contains(&kind) {
                let mut s2 = self.sel();
                while s2.text() == s.text() {
                    // clippy denies `x && x`.
                    s2 = self.sel();
                }
                self.cfg(m, &s2, true)
            } else {
                String::new()
            };
            let line = match kind {
                0 => format!("if {} {{\n    t += 1;\n}} else {{\n    t += 2;\n}}", c1),
                1 => format!("if {} && x > 3 {{\n    t += 4;\n}}", c1),
                2 => format!("if x > 1 || !{} {{\n    t += 8;\n}}", c1),
                3 => format!("t += {} as u32;", c1),
                4 => format!("t += ({} as u32) * 16;", c1),
                5 => format!("t += {}as u32;", c1),
                6 => format!("if {} {{\n    t += 32;\n}} else if {} {{\n    t += 64;\n}}", c1, c2),
                7 => format!("if {} {{\n    t += 3;\n}}", c1),
                8 => format!("let b = {} && {};\nt += b as u32 * 128;", c1, c2),
                9 => format!("let y = if {} {{ 5 }} else {{ 6 }};\nt += y;", c1),
                10 => format!("if !{} {{\n    t += 7;\n}}", c1),
                11 => format!("t += u32::from({}) << 3;", c1),
                12 => format!("println!(\"c{} {{}} {{}}\", t, {});", k, c1),
                13 => format!("let flags = [{}, {}, x > 2 && {}];\nt += flags.iter().filter(|f| **f).count() as u32;", c1, c2, c1),
                _ => format!("while {} && t < 100 {{\n    t += 50;\n}}", c1),
            };
            lines.push(line);
        }
        if lines[1..].iter().all(|l| l.starts_with("println!")) {
            // `t` is changed somewhere, or `let mut` would warn before fix.
            lines.push("t += 1;".into());
        }
        lines.push("t".into());
        let body: Vec<String> = lines.join("\n").lines().map(|l| format!("    {}", l)).collect();
        let s = self.sel();
        let cs = self.cfg(m, &s, true);
        let s2 = self.sel();
        let cn = self.cfg(m, &s2, true);
        let text = format!(
            "pub const B{k}: bool = {cs};\npub const N{k}: usize = if {cn} {{ 2 }} else {{ 3 }};\n\n\
             pub fn c{k}(x: u32) -> u32 {{\n{body}\n}}",
            k = k, cs = cs, cn = cn, body = body.join("\n")
        );
        let text = self.layout(text);
        m.items.push(text);
        self.print(m, &format!("c{}", k), &format!("@c{}(2)", k));
        self.print(m, &format!("c{}b", k), &format!("(@B{}, [0u8; @N{}])", k, k));
    }

    /// Gated statements in nested blocks, `if` bodies, loops and closures.
    pub fn nested(&mut self, m: &mut Module) {
        let k = self.next();
        let s = self.sel();
        let c = s.complement();
        let s2 = self.sel();
        let s3 = self.sel();
        let a: Vec<String> = vec![
            self.inner_attr(&s), self.inner_attr(&c), self.inner_attr(&s), self.inner_attr(&c), self.inner_attr(&s2),
            self.inner_attr(&s3), self.inner_attr(&s), self.inner_attr(&c), self.inner_attr(&s2),
        ];
        let text = format!(
            "#[cairnmark::scope]\npub fn n{k}(x: u32) -> u32 {{\n    let mut t = x;\n    t += 1;\n    {{\n        {a0}\n        {{\n            t += 2;\n        }}\n        {a1}\n        {{\n            t += 3;\n        }}\n        t += 1;\n    }}\n    \
             if x > 0 {{\n        {a2}\n        let y = 4;\n        {a3}\n        let y = 5;\n        t += y;\n    }} else {{\n        {a4}\n        {{\n            t += 6;\n        }}\n        t += 1;\n    }}\n    \
             for _i in 0..2 {{\n        t += 1;\n        {a5}\n        {{\n            t += _i;\n        }}\n        t += 1;\n    }}\n    \
             let f = |v: u32| -> u32 {{\n        {a6}\n        let w = v + 1;\n        {a7}\n        let w = v + 2;\n        w\n    }};\n    t += f(1);\n    \
             loop {{\n        {a8}\n        {{\n            t += 9;\n        }}\n        if t > x {{\n            break;\n        }}\n    }}\n    t\n}}",
            k = k, a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7], a8 = a[8]
        );
        let text = self.layout(text);
        m.items.push(text);
        self.print(m, &format!("n{}", k), &format!("[@n{k}(0), @n{k}(3)]", k = k));
    }

    /// Gated statements of `main` itself, which is then a `scope` item.
    pub fn main_statements(&mut self) {
        let k = self.next();
        let s = self.sel();
        let a = self.inner_attr(&s);
        self.main.push(format!("{}\nprintln!(\"g{} a\");", a, k));
        if self.rng.range(0, 1) == 0 {
            let c = s.complement();
            let a = self.inner_attr(&c);
            self.main.push(format!("{}\nprintln!(\"g{} b\");", a, k));
        }
        self.main_gated = true;
    }

    /// A test, gated, in `mod tests`, which sees the root's imports through
    /// `use super::*`; its short names do not count as the root's own uses.
    pub fn test(&mut self) {
        let k = self.next();
        let s = self.sel();
        let mut tests = Module::new("");
        let a = self.attr(&mut tests, &s);
        self.tests.push(format!("{}\n#[test]\nfn t{}() {{\n    assert_eq!(unsafe {{ raw({}) }}, {});\n}}", a, k, k, k));
    }

    /// Twins whose selector is written with the short name `keyword`, so
    /// that the root's import of it is used.
    pub fn uses_name(&mut self, root: &mut Module, keyword: &'static str) {
        let k = self.next();
        if keyword == "cfg" {
            let s = self.sel();
            root.items.push(format!("pub fn z{}() -> bool {{\n    cfg!({})\n}}", k, s.text()));
            root.used.insert("cfg");
            self.print(root, &format!("z{}", k), &format!("@z{}()", k));
            return;
        }
        let s = self.sels.with_keyword(&mut self.rng, keyword);
        let c = s.complement();
        root.used.insert(keyword);
        root.items.push(format!("{}\npub fn z{}() -> u32 {{\n    1\n}}", s.attribute(true), k));
        let attr = self.attr(root, &c);
        root.items.push(format!("{}\npub fn z{}() -> u32 {{\n    2\n}}", attr, k));
        self.print(root, &format!("z{}", k), &format!("@z{}()", k));
    }

    /// Uses fix leaves as written and lists with their lines: inside
    /// `stringify!` and in a `macro_rules!` body.
    pub fn left_uses(&mut self, root: &mut Module) {
        let k = self.next();
        root.items.push(format!(
            "pub const Q{k}: &str = stringify!(#[cairnmark::before(1.40)] fn gone() {{}});",
            k = k
        ));
        root.items.push(format!(
            "macro_rules! twin{k} {{\n    () => {{\n        #[cairnmark::since(1.40)]\n        pub fn w{k}() -> u32 {{\n            1\n        }}\n        {d}\n        pub fn w{k}() -> u32 {{\n            2\n        }}\n    }};\n}}\n\ntwin{k}!();",
            k = k,
            d = "#[cairnmark::before(1.40)]"
        ));
        self.print(root, &format!("Q{}", k), &format!("Q{}.len()", k));
        self.print(root, &format!("w{}", k), &format!("@w{}()", k));
    }
}
