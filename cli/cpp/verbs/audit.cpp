#include "verbs/audit.hpp"

#include "output/describe.hpp"

namespace cairnmark::audit {

namespace {

Finding error_finding(const uses::Diagnostic& d) {
  return Finding{Outcome::Error, d.message, d.message, "", d.begin, d.end};
}

// What to do about a use that always or never holds.
std::string help(const uses::Use& use, const uses::Reading& reading, bool always) {
  if (use.form == uses::Form::Cfg) return always ? "`cfg!` is always `true`" : "`cfg!` is always `false`";
  if (reading.const_span) {
    return always ? "`const` can be written plainly: make it a `const fn`"
                  : "the function is never made `const`: remove the `attr` attribute";
  }
  if (use.macro == "attr") {
    return always ? "the attributes of `attr` can be written plainly"
                  : "the attributes of `attr` never apply: remove the `attr` attribute";
  }
  return always ? "remove the attribute" : "remove the item";
}

}  // namespace

const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Always:
      return "always";
    case Outcome::Never:
      return "never";
    case Outcome::Depends:
      return "depends";
    case Outcome::Error:
      return "error";
    case Outcome::NotEvaluated:
      return "not_evaluated";
  }
  return "error";
}

Finding judge(const uses::Use& use, const uses::Reading& reading, const Support& support) {
  const std::string quoted = "`" + reading.text + "`";
  const Span whole = Span::call_site();
  if (reading.not_evaluated) {
    const std::string what = "is not evaluated: its selector is built from macro_rules! metavariables";
    return Finding{Outcome::NotEvaluated, quoted + " " + what, "not evaluated: the selector is built from macro_rules! metavariables", "", whole, whole};
  }
  if (reading.error) return error_finding(*reading.error);
  const range::Analysis analysis = range::analyze(*reading.selector, support.floor);
  if (reading.const_span && analysis.verdict != range::Verdict::Never) {
    if (std::optional<uses::Diagnostic> d = uses::const_error(use, *reading.const_span)) {
      return error_finding(*d);
    }
  }
  switch (analysis.verdict) {
    case range::Verdict::Always: {
      const std::string what = "always holds for every supported compiler (" + support.label + ")";
      const std::string todo = help(use, reading, true);
      return Finding{Outcome::Always, quoted + " " + what, what + ": " + todo, todo, whole, whole};
    }
    case range::Verdict::Never: {
      const std::string what = "never holds for any supported compiler (" + support.label + ")";
      const std::string todo = help(use, reading, false);
      return Finding{Outcome::Never, quoted + " " + what, what + ": " + todo, todo, whole, whole};
    }
    case range::Verdict::Depends:
      break;
  }
  const std::string where = "holds only on " + range::describe(analysis);
  return Finding{Outcome::Depends, quoted + " " + where, where, "", whole, whole};
}

}  // namespace cairnmark::audit
