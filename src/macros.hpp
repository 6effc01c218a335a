// The crate's macros by name: the one table the selector parser (expr), the
// item scanner of `scope`, the tool's reader of uses and the bridge's
// dispatch (abi.cpp) read. The ten macros, then `scope`, in the order of
// abi.h's CM_MACRO_* numbers; the first eight are also the selector keywords,
// the words that start a selector (`since(1.70)`, `not(..)`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi.h"
#include "text.hpp"

namespace cairnmark::macros {

// How a macro is written at a use.
enum class Form : uint8_t {
  Attribute,  // #[cairnmark::since(1.70)]
  Bang,       // cairnmark::cfg!(..)
};

struct Macro {
  uint32_t id;       // abi.h's CM_MACRO_*
  const char* name;  // as the crate exports it
  Form form;
  bool keyword;  // also a selector keyword
};

inline constexpr Macro ALL[] = {
    {CM_MACRO_STABLE, "stable", Form::Attribute, true},   {CM_MACRO_BETA, "beta", Form::Attribute, true},
    {CM_MACRO_NIGHTLY, "nightly", Form::Attribute, true}, {CM_MACRO_SINCE, "since", Form::Attribute, true},
    {CM_MACRO_BEFORE, "before", Form::Attribute, true},   {CM_MACRO_NOT, "not", Form::Attribute, true},
    {CM_MACRO_ANY, "any", Form::Attribute, true},         {CM_MACRO_ALL, "all", Form::Attribute, true},
    {CM_MACRO_ATTR, "attr", Form::Attribute, false},      {CM_MACRO_CFG, "cfg", Form::Bang, false},
    {CM_MACRO_SCOPE, "scope", Form::Attribute, false},
};
inline constexpr size_t COUNT = sizeof ALL / sizeof ALL[0];
// The selector keywords are the table's first rows, in the order above.
inline constexpr size_t KEYWORDS = 8;

constexpr bool numbered_in_order() {
  for (size_t i = 0; i < COUNT; ++i) {
    if (ALL[i].id != i || ALL[i].keyword != (i < KEYWORDS)) return false;
  }
  return true;
}
static_assert(numbered_in_order(), "macros::ALL lists abi.h's macros in their order, the keywords first");
static_assert(COUNT == CM_MACRO_SCOPE + 1, "macros::ALL has a row for each of abi.h's macros");

// The row of the macro named `name`, or nullptr.
inline const Macro* find(Str name) {
  for (const Macro& m : ALL) {
    if (name == m.name) return &m;
  }
  return nullptr;
}

// The index of the selector keyword `name` (0 for `stable` .. 7 for `all`),
// or KEYWORDS for any other word.
inline size_t keyword_index(Str name) {
  const Macro* m = find(name);
  return m != nullptr && m->keyword ? m->id : KEYWORDS;
}

inline bool is_keyword(Str name) { return keyword_index(name) != KEYWORDS; }

}  // namespace cairnmark::macros
