// Runtime attributes: the tag-list channel through which the core, the
// command groups and plugins set and read global switches. Tags stored here
// are answered here; any other tag is offered to the setters and getters the
// groups register, in registration order. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace ov {

struct VMState;

enum RuntimeAttrTag : int32_t {
  RTATTR_END = 0,
  RTATTR_QUIET = 1,
  RTATTR_NOSOUND = 2,
  RTATTR_AUDIO_START = 3,
  RTATTR_MASKMODE = 4,
  RTATTR_PRELOAD = 5,
  RTATTR_ALPHA_INTENSITY = 6,
  RTATTR_CALLBACK_DEPTH = 10,  // setting non-zero raises, 0 lowers; reads the depth
  RTATTR_EXIT_ON_ERROR = 11,
  RTATTR_ONSAMPLELOOP = 12,
  RTATTR_ONSAMPLEEND = 13,
  RTATTR_ONMUSICEND = 18,
  RTATTR_SCRIPT_LOCATION = 22,  // set here; cannot be read back here
  RTATTR_ONVIDEOEND = 23,
};

// A value is a 32-bit number for setters; for getters it points at what
// receives the answer (a 32-bit word, or a larger record for some groups'
// tags), so it is carried at pointer width.
using RuntimeAttrValue = intptr_t;

struct RuntimeAttrPair {
  int32_t tag;
  RuntimeAttrValue value;
};

// Return non-zero when the tag was handled.
using RuntimeAttrSetter = int (*)(VMState* state, int32_t tag, RuntimeAttrValue value);
using RuntimeAttrGetter = int (*)(VMState* state, int32_t tag, void* out);

// Walk a tag list up to its tag 0 and return the number of tags handled.
int SetRuntimeAttrList(VMState* state, const RuntimeAttrPair* tags);
int GetRuntimeAttrList(VMState* state, const RuntimeAttrPair* tags);

namespace runtime_attrs_detail {
template <typename T>
RuntimeAttrValue ToValue(T v) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<RuntimeAttrValue>(v);
  } else {
    return static_cast<RuntimeAttrValue>(v);
  }
}
inline void FillPairs(RuntimeAttrPair*) {}
inline void FillPairs(RuntimeAttrPair* out, int32_t tag) { out->tag = tag; }
template <typename V, typename... Rest>
void FillPairs(RuntimeAttrPair* out, int32_t tag, V value, Rest... rest) {
  out->tag = tag;
  out->value = ToValue(value);
  FillPairs(out + 1, rest...);
}
// The pairs of an argument list, always followed by a tag 0.
template <typename... Args>
auto MakePairs(Args... args) {
  std::array<RuntimeAttrPair, sizeof...(Args) / 2 + 1> pairs{};
  FillPairs(pairs.data(), args...);
  return pairs;
}
}  // namespace runtime_attrs_detail

// SetRuntimeAttrs(state, tag, value, ..., 0): values are numbers.
template <typename... Args>
int SetRuntimeAttrs(VMState* state, Args... tags_values_end) {
  return SetRuntimeAttrList(state, runtime_attrs_detail::MakePairs(tags_values_end...).data());
}

// GetRuntimeAttrs(state, tag, pointer, ..., 0): each pointer receives an answer.
template <typename... Args>
int GetRuntimeAttrs(VMState* state, Args... tags_pointers_end) {
  return GetRuntimeAttrList(state, runtime_attrs_detail::MakePairs(tags_pointers_end...).data());
}

int32_t AddRuntimeAttrSetter(RuntimeAttrSetter setter);
int32_t AddRuntimeAttrGetter(RuntimeAttrGetter getter);

// Direct reads of the attributes kept here.
bool IsQuiet();
bool IsPreloading();
int32_t GetCallbackDepth();
bool GetExitOnError();
bool GetScriptLocationFlag();

// Shutdown: frees the setter and getter lists and returns every attribute to
// its start value (ExitOnError 1, the rest 0).
void FreeRuntimeAttrs();

}  // namespace ov
