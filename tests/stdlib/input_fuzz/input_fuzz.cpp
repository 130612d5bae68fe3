// Texts a script takes from files, the network or its user and hands to the
// string and date commands: FormatStr formats, Val numbers, Base64Str texts
// and date texts. The first byte picks the command; every input must be
// answered or refused without reading outside it or undefined arithmetic,
// and Base64Str must give back what it encoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../../support/fuzz_reader.h"
#include "os/os_dates.h"
#include "stdlib/dos_group.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace {

ov::VMState* OpenState() {
  ov::VMState* L = ov::VMOpen();
  ov::VMPushValue(L, ov::PSEUDO_GLOBALS);
  ov::OpenStringLib(L);
  ov::OpenSystemLib(L);
  ov::VMSetTop(L, 0);
  return L;
}

// Calls a command under a protected call with the arguments pushed by
// `push`; true when it answered without an error. Its results stay on the
// stack from index 1.
template <class Push>
bool Call(ov::VMState* L, const char* name, Push&& push) {
  ov::VMSetTop(L, 0);
  ov::VMPushString(L, name);
  ov::VMRawGet(L, ov::PSEUDO_GLOBALS);
  const int before = ov::VMGetTop(L);
  push();
  return ov::VMPCall(L, ov::VMGetTop(L) - before, ov::ALL_RESULTS, 0) == 0;
}

void PushText(ov::VMState* L, std::string_view text) { ov::VMPushLString(L, text.empty() ? "" : text.data(), text.size()); }

void FormatStr(ov::VMState* L, Reader& in) {
  const std::string_view format = in.Take(48);
  Call(L, "formatstr", [&] {
    PushText(L, format);
    for (int i = 0, n = in.Byte() % 5; i < n; ++i) {
      if (in.Byte() & 1) PushText(L, in.Take(160));
      else ov::VMPushNumber(L, in.Number());
    }
  });
}

void Val(ov::VMState* L, Reader& in) {
  const std::string_view text = in.Rest();
  if (!Call(L, "val", [&] { PushText(L, text); })) return;
  const double consumed = ov::VMToNumber(L, 2);
  if (!(consumed >= 0 && consumed <= double(text.size()))) std::abort();
}

void Base64(ov::VMState* L, Reader& in) {
  const std::string_view bytes = in.Take(255);
  if (!Call(L, "base64str", [&] { PushText(L, bytes), ov::VMPushNumber(L, 0); })) std::abort();
  const std::string text(ov::VMToString(L, 1), ov::VMStrLen(L, 1));
  if (!Call(L, "base64str", [&] { PushText(L, text), ov::VMPushNumber(L, 1); })) std::abort();
  if (std::string_view(ov::VMToString(L, 1), ov::VMStrLen(L, 1)) != bytes) std::abort();
  // Any other text is decoded or refused.
  const std::string_view other = in.Rest();
  Call(L, "base64str", [&] { PushText(L, other), ov::VMPushNumber(L, 1); });
}

void Dates(ov::VMState* L, Reader& in) {
  const std::string_view a = in.Take(24), b = in.Take(24);
  const int flag = in.Byte() & 1;
  Call(L, "comparedates", [&] { PushText(L, a), PushText(L, b), ov::VMPushNumber(L, flag); });
  // The dos group's file dates, read from a text and set on a file.
  const std::string text(in.Rest());
  ov::DateRecord date{};
  if (ov::ParseDateText(text.c_str(), &date)) {
    int64_t times[2] = {};
    ov::OSDateToTime(&date, times, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ov::VMState* L = OpenState();
  Reader in{data, size};
  switch (in.Byte() % 4) {
    case 0: FormatStr(L, in); break;
    case 1: Val(L, in); break;
    case 2: Base64(L, in); break;
    default: Dates(L, in); break;
  }
  ov::VMSetTop(L, 0);
  return 0;
}
