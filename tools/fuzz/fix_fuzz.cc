// Fuzz target for `fix` over one file, the tool's whole pipeline: any bytes,
// lexed by the text host, their uses of cairnmark found and read, the edits
// planned and applied. What must hold, besides no crash, assert or UB:
//
// - a text that does not lex is refused, never edited;
// - the edits are sorted, do not overlap and lie inside the text;
// - what fix writes lexes again;
// - a second run on what fix wrote plans nothing (fix is a fixed point).
//
// - with one use held (the one the first edit is about, as fix's check
//   after writing holds it), the edits are still in order and what fix
//   writes still lexes.
//
// The supported floor is taken from the input's length, so that every
// rust-version from 1.48 to 1.95 is tried without a byte of the text
// spent on it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fix/fix.hpp"
#include "text_host.hpp"

namespace {

using namespace cairnmark;

[[noreturn]] void broken(const char* property, const std::string& text) {
  std::fprintf(stderr, "fix_fuzz: %s\n--- text ---\n%s\n--- end ---\n", property, text.c_str());
  __builtin_trap();
}

bool lexes(const std::string& text) {
  text_host::Source source(text);
  return source.parse().ok();
}

bool in_order(const std::vector<fix::Edit>& edits, size_t size) {
  size_t at = 0;
  for (const fix::Edit& e : edits) {
    if (e.begin < at || e.end < e.begin || e.end > size) return false;
    at = e.end;
  }
  return true;
}

// The first use of cairnmark in `text` at or after `from`: where a
// `cairnmark::` path or `#[` begins, as fix's check would hold one.
size_t use_at_or_after(const std::string& text, size_t from) {
  const size_t path = text.find("cairnmark::", from), attr = text.find("#[", from);
  return std::min(path, attr);
}

// Plans `text` again with the use the first edit is about held.
void check_held(const std::string& text, ReleaseNumber floor, const std::vector<fix::Edit>& edits) {
  const size_t at = use_at_or_after(text, edits.front().begin);
  if (at == std::string::npos) return;
  Result<std::vector<fix::Edit>, fix::Refusal> held = fix::plan(text, floor, nullptr, {{at, "held"}});
  if (!held.ok()) return;
  if (!in_order(held.value(), text.size())) broken("with a use held, edits out of order, overlapping or outside", text);
  if (!lexes(fix::apply(text, held.value()))) broken("with a use held, what fix wrote does not lex", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ReleaseNumber floor{static_cast<uint16_t>(48 + size % 48), 0};
  Result<std::vector<fix::Edit>, fix::Refusal> planned = fix::plan(text, floor);
  if (!planned.ok()) return 0;
  const std::vector<fix::Edit>& edits = planned.value();
  if (edits.empty()) return 0;
  if (!lexes(text)) broken("a text that does not lex was edited", text);
  if (!in_order(edits, text.size())) broken("edits out of order, overlapping or outside", text);
  const std::string fixed = fix::apply(text, edits);
  if (!lexes(fixed)) broken("what fix wrote does not lex", fixed);
  Result<std::vector<fix::Edit>, fix::Refusal> again = fix::plan(fixed, floor);
  if (!again.ok()) broken("what fix wrote is refused by a second run", fixed);
  if (!again.value().empty()) {
    broken("a second run changes what fix wrote", text + "\n--- fixed ---\n" + fixed + "\n--- again ---\n" +
                                                      fix::apply(fixed, again.value()));
  }
  check_held(text, floor, edits);
  return 0;
}
