/*
 * Builds SARIF JSON text from the inside out: each nested object is serialised to a string, then
 * placed in the one around it. A caller makes one string per finding with sarif_result and hands
 * them together to sarif_document, which wraps them in a single run beside the rules. Both rely on
 * the SARIF_RULES table, whose order ties a result's ruleIndex to its rule.
 */
#include "output/sarif.hpp"

#include <iterator>

namespace cairnmark::cli {

namespace {

// The rules of the SARIF output: one per verdict, one for what was not searched, and
// one per caution (audit::Caution).
const char* const SARIF_RULES[][2] = {
    {"always", "The selector holds for every supported compiler"},
    {"never", "The selector holds for no supported compiler"},
    {"depends", "The selector depends on the compiler"},
    {"error", "The macro reports an error"},
    {"not_evaluated", "The selector is built from macro_rules! metavariables"},
    {"not_searched", "A part of the package was not searched"},
    {"file_module", "A proc-macro attribute on a module in a file of its own, which stable compilers reject"},
    {"const_on_const_fn", "attr(.., const) on a function that is already const"},
};

// The position of `id` in SARIF_RULES is also its place in the rules array sarif_document writes:
// "depends" gives 2. An id the table lacks gets 0, the index of "always", so a new rule needs its
// row there first.
size_t sarif_rule(const std::string& id) {
  for (size_t i = 0; i < std::size(SARIF_RULES); ++i) {
    if (id == SARIF_RULES[i][0]) return i;
  }
  return 0;
}

}  // namespace

std::string sarif_result(const std::string& rule, const char* level, const std::string& message,
                         const std::string& path, report::Position at) {
  report::Json region;
  region.field("startLine", at.line).field("startColumn", at.column);
  report::Json artifact;
  artifact.field("uri", report::uri_name(path));
  report::Json physical;
  physical.raw("artifactLocation", artifact.object()).raw("region", region.object());
  report::Json location;
  location.raw("physicalLocation", physical.object());
  report::Json text;
  text.field("text", message);
  report::Json result;
  result.field("ruleId", rule).field("ruleIndex", sarif_rule(rule)).field("level", level);
  result.raw("message", text.object()).raw("locations", "[" + location.object() + "]");
  return result.object();
}

std::string sarif_document(const std::vector<std::string>& results, const std::string& version) {
  std::string rules;
  for (const auto& rule : SARIF_RULES) {
    report::Json text;
    text.field("text", rule[1]);
    report::Json r;
    r.field("id", rule[0]).raw("shortDescription", text.object());
    rules += (rules.empty() ? "" : ",") + r.object();
  }
  report::Json driver;
  driver.field("name", "cargo-cairnmark").field("version", version).raw("rules", "[" + rules + "]");
  report::Json tool;
  tool.raw("driver", driver.object());
  std::string all;
  // The comma goes before each entry but the first, so no results gives an empty array. Entries
  // must already be serialised objects, as sarif_result returns them.
  for (const std::string& r : results) all += (all.empty() ? "" : ",") + r;
  report::Json run;
  run.raw("tool", tool.object()).raw("results", "[" + all + "]");
  report::Json doc;
  doc.field("$schema", "https://json.schemastore.org/sarif-2.1.0.json").field("version", "2.1.0");
  doc.raw("runs", "[" + run.object() + "]");
  return doc.line();
}

}  // namespace cairnmark::cli
