//! The C++ text host against rustc's own lexer. The cairnmark-tokdump macro
//! lexes every text of tests/lexer/corpus.txt with rustc and with the text
//! host while this test compiles, and hands over both token dumps; they must
//! be equal, token for token, spacing and delimiters included, and a text
//! rustc rejects must be rejected by the text host too.

#[test]
fn text_host_tokenizes_like_rustc() {
    let cases: &[(&str, &str, &str)] = cairnmark_tokdump::corpus!("tests/lexer/corpus.txt");
    let skipped: &[(&str, &str)] = cairnmark_tokdump::skipped!("tests/lexer/corpus.txt");
    for (name, reason) in skipped {
        eprintln!("not compared on this compiler: {name}: {reason}");
    }
    assert!(!cases.is_empty(), "the corpus has no case to compare");
    let mismatches: Vec<String> = cases
        .iter()
        .filter(|(_, rustc, host)| rustc != host)
        .map(|(name, rustc, host)| {
            format!("case `{name}`:\n--- rustc\n{rustc}\n--- text host\n{host}\n")
        })
        .collect();
    assert!(
        mismatches.is_empty(),
        "the text host tokenizes {} of {} cases otherwise than rustc:\n\n{}",
        mismatches.len(),
        cases.len(),
        mismatches.join("\n")
    );
}
