/*
 * Decides one use for one compiler, trying in turn the unexpanded selector, the reading's own
 * error and the selector's value. The order matters: the selector is dereferenced only after the
 * first two have returned.
 */
#include "verbs/explain.hpp"


namespace cairnmark::explain {

Outcome judge(const uses::Use& use, const uses::Reading& reading, const Version& compiler) {
  auto error = [](const uses::Diagnostic& d) { return Outcome{std::nullopt, d.message, d.begin, d.end}; };
  if (reading.not_evaluated) {
    return Outcome{std::nullopt, NOT_EVALUATED, Span::call_site(), Span::call_site(), true};
  }
  if (reading.error) return error(*reading.error);
  const bool holds = reading.selector->eval(compiler);
  // A const conflict counts only where the selector holds; otherwise the attributes are not
  // applied.
  if (holds && reading.const_span) {
    if (std::optional<uses::Diagnostic> d = uses::const_error(use, *reading.const_span)) return error(*d);
  }
  const char* message = use.form == uses::Form::Cfg ? (holds ? "true" : "false")
                        : use.macro == "attr"       ? (holds ? "applied" : "not applied")
                                                    : (holds ? "kept" : "removed");
  return Outcome{holds, message, Span::call_site(), Span::call_site()};
}

}  // namespace cairnmark::explain
