// Fuzz target for the C interface: arbitrary record arrays, well formed or
// not, go into cairnmark_expand, which must return a status and never crash.
//
// The bytes are read as a small program: a macro id, a text buffer, then the
// records of the arguments and of the item, each field mostly drawn from the
// values that matter (kinds, delimiters, group ends near the record count,
// texts inside the buffer) and sometimes fully arbitrary. On CM_OK the output
// is checked to be records a decoder could walk: groups that nest, texts that
// lie inside the output buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "abi.h"

namespace {

// Puncts the selector and attribute grammars look at, plus one that is not.
constexpr char kPuncts[] = {',', '=', '#', '!', '.', '-', ':', '<', '>', '\'', '?'};

// A field value: mostly in [0, bound], now and then any u32.
uint32_t pick(FuzzedDataProvider& fdp, uint32_t bound) {
  if (fdp.ConsumeIntegralInRange<uint8_t>(0, 15) == 0) return fdp.ConsumeIntegral<uint32_t>();
  return fdp.ConsumeIntegralInRange<uint32_t>(0, bound);
}

struct Stream {
  std::vector<cm_record> records;
  bool null_records = false;  // pass a null pointer with the records' length

  cm_tokens tokens(const std::string& text) const {
    return cm_tokens{null_records ? nullptr : records.data(), records.size(), text.data(),
                     text.size()};
  }
};

Stream make_stream(FuzzedDataProvider& fdp, size_t text_len) {
  Stream stream;
  const size_t count = fdp.ConsumeIntegralInRange<size_t>(0, 24);
  const uint32_t text_bound = static_cast<uint32_t>(text_len) + 1;
  for (size_t i = 0; i < count && fdp.remaining_bytes() > 0; ++i) {
    cm_record r{};
    r.kind = static_cast<uint8_t>(pick(fdp, CM_KIND_SPLICE + 1));
    r.delimiter = static_cast<uint8_t>(pick(fdp, CM_DELIM_NONE + 1));
    r.spacing = static_cast<uint8_t>(pick(fdp, CM_SPACING_JOINT + 1));
    r.flags = static_cast<uint8_t>(pick(fdp, CM_FLAG_STRING_VALUE + 1));
    r.ch =
        fdp.ConsumeBool() ? static_cast<uint32_t>(fdp.PickValueInArray(kPuncts)) : pick(fdp, 0x80);
    r.span = pick(fdp, 4);
    r.origin = pick(fdp, 4);
    r.end = pick(fdp, static_cast<uint32_t>(count) + 1);
    r.text_offset = pick(fdp, text_bound);
    r.text_len = pick(fdp, text_bound);
    stream.records.push_back(r);
  }
  stream.null_records = !stream.records.empty() && fdp.ConsumeIntegralInRange<uint8_t>(0, 31) == 0;
  return stream;
}

struct Item {
  Stream stream;
  const std::string* text;
  int32_t status;
  bool printable;  // whether a request for the item's text is answered
};

int32_t load(void* ctx, uint32_t handle, cm_tokens* out) {
  const Item& item = *static_cast<const Item*>(ctx);
  if (handle == (1u | CM_LOAD_TEXT) && item.printable) {
    // Any text will do: the core must cope with whatever the host prints.
    *out = cm_tokens{nullptr, 0, item.text->data(), item.text->size()};
    return CM_OK;
  }
  if (handle != 1) return CM_ERR_LOADER;
  *out = item.stream.tokens(*item.text);
  return item.status;
}

// Whether `tokens` is a well formed output: every group's end lies within its
// parent, every text inside the buffer.
bool well_formed(const cm_tokens& tokens) {
  if (tokens.len != 0 && tokens.records == nullptr) return false;
  std::vector<size_t> ends{tokens.len};
  for (size_t i = 0; i < tokens.len; ++i) {
    while (ends.size() > 1 && i == ends.back()) ends.pop_back();
    const cm_record& r = tokens.records[i];
    if (r.text_offset > tokens.text_len || r.text_len > tokens.text_len - r.text_offset)
      return false;
    if (r.kind == CM_KIND_GROUP) {
      if (r.end <= i || r.end > ends.back()) return false;
      ends.push_back(r.end);
    } else if (r.kind > CM_KIND_SPLICE) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const uint32_t macro_id = pick(fdp, CM_MACRO_SCOPE + 1);
  const std::string text = fdp.ConsumeRandomLengthString(64);
  Stream args = make_stream(fdp, text.size());
  Item item{make_stream(fdp, text.size()), &text,
            fdp.ConsumeIntegralInRange<uint8_t>(0, 15) == 0 ? CM_ERR_LOADER : CM_OK,
            fdp.ConsumeBool()};
  const uint32_t item_handle = fdp.ConsumeIntegralInRange<uint32_t>(0, 2);
  const bool with_loader = fdp.ConsumeIntegralInRange<uint8_t>(0, 15) != 0;

  const cm_tokens arg_tokens = args.tokens(text);
  cm_output out{};
  const int32_t status = cairnmark_expand(macro_id, &arg_tokens, item_handle,
                                          with_loader ? &load : nullptr, &item, &out);
  if (status == CM_OK && macro_id > CM_MACRO_SCOPE) __builtin_trap();
  if (status == CM_OK && !well_formed(out.tokens)) __builtin_trap();
  if (status != CM_OK && out.message_len != 0 && out.message == nullptr) __builtin_trap();
  cairnmark_output_free(&out);
  return 0;
}
