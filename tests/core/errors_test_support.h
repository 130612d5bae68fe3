// Running player code inside the virtual machine from tests: script values
// to push and a runner that calls a body as a command handler under a
// protected call, so raised errors come back as codes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vm/vm.h"

namespace ov::test {

struct Val {
  enum Kind { kAbsent, kNil, kBool, kNumber, kString, kTable, kLight } kind = kAbsent;
  double n = 0;
  std::string s;
  void* p = nullptr;
  std::vector<Val> keys;  // fields of a table, pairwise with `values`
  std::vector<Val> values;
};

inline Val Make(Val::Kind kind, double n = 0) {
  Val v;
  v.kind = kind;
  v.n = n;
  return v;
}
inline Val Absent() { return {}; }
inline Val Nil() { return Make(Val::kNil); }
inline Val Bool(bool b) { return Make(Val::kBool, b); }
inline Val Num(double n) { return Make(Val::kNumber, n); }
inline Val Str(std::string s) {
  Val v = Make(Val::kString);
  v.s = std::move(s);
  return v;
}
inline Val Light(void* p) {
  Val v = Make(Val::kLight);
  v.p = p;
  return v;
}
inline Val Table(std::vector<std::pair<Val, Val>> fields = {}) {
  Val v = Make(Val::kTable);
  for (auto& f : fields) {
    v.keys.push_back(f.first);
    v.values.push_back(f.second);
  }
  return v;
}
// A table with the one field "k" (absent when `field` is Absent()).
inline Val WithK(Val field) {
  if (field.kind == Val::kAbsent) return Table();
  return Table({{Str("k"), field}});
}
// A list at the keys 0, 1, ...
inline Val List(std::vector<Val> items) {
  std::vector<std::pair<Val, Val>> fields;
  for (size_t i = 0; i < items.size(); ++i) fields.push_back({Num(static_cast<double>(i)), items[i]});
  return Table(fields);
}

inline void Push(VMState* L, const Val& v) {
  switch (v.kind) {
    case Val::kAbsent:
    case Val::kNil: VMPushNil(L); break;
    case Val::kBool: VMPushBoolean(L, v.n != 0); break;
    case Val::kNumber: VMPushNumber(L, v.n); break;
    case Val::kString: VMPushLString(L, v.s.data(), v.s.size()); break;
    case Val::kLight: VMPushLightUserdata(L, v.p); break;
    case Val::kTable:
      VMNewTable(L);
      for (size_t i = 0; i < v.keys.size(); ++i) {
        Push(L, v.keys[i]);
        Push(L, v.values[i]);
        VMSetTable(L, -3);
      }
      break;
  }
}

class VMRunner {
 public:
  VMRunner() : L(VMOpen()) {}
  ~VMRunner() { VMClose(L); }
  VMRunner(const VMRunner&) = delete;
  VMRunner& operator=(const VMRunner&) = delete;

  // Calls `body` as a command handler with the present `args`; answers the
  // error code it raised, or 0.
  int32_t Run(const std::vector<Val>& args, std::function<void(VMState*)> body) {
    body_ = std::move(body);
    current_ = this;
    VMSetTop(L, 0);
    VMPushCFunction(L, &Trampoline);
    int n = 0;
    for (const Val& a : args) {
      if (a.kind == Val::kAbsent) continue;
      Push(L, a);
      ++n;
    }
    int32_t code = VMPCall(L, n, 0, 0);
    VMSetTop(L, 0);
    return code;
  }

  VMState* L;

 private:
  static int32_t Trampoline(VMState* L) {
    current_->body_(L);
    return 0;
  }
  inline static VMRunner* current_ = nullptr;
  std::function<void(VMState*)> body_;
};

}  // namespace ov::test
