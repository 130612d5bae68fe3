/*
 * Turns the syntax tree of one script into bytecode in a single walk, emitting instructions while
 * it visits the nodes. Run compiles the main function, and each nested function is compiled by a
 * recursive CompileFunction with a FuncState of its own, linked to its parent so that names can be
 * found outwards. Statements ask the expression methods for a value in a given register, in any
 * register, as a register-or-constant operand, or as a list of jumps. Forward jumps are emitted
 * with offset 0 and patched once their target is known; gosubs wait until the whole main function
 * is done. Errors are thrown as CompileError and end the compilation.
 */
#include "ovc/codegen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ovc/compile_error.h"

namespace ov::ovc {
namespace {

// A variable in scope. captured is set by Resolve when an inner function refers to the variable,
// and makes the blocks that end its life emit CLOSEUPVALUES. debugIndex is its entry in
// BuiltFunction::locals, whose endPc is filled in by LeaveBlock.
struct LocalVar {
  std::string name;
  int debugIndex;
  bool captured = false;
};

struct UpvalueDesc {
  std::string name;
  bool fromLocal;  // a register of the enclosing function, else its upvalue
  int index;
};

// Lives on the C++ stack of the method that compiles the block, and is linked into fs_->block from
// EnterBlock to LeaveBlock. Break statements add their jumps to the nearest scope with isLoop set;
// the loop's method patches them after LeaveBlock, when its own object still exists.
struct BlockScope {
  int firstLocal;
  bool isLoop;
  std::vector<int> breaks;
  BlockScope* outer;
};

// Between statements freeReg equals the number of active locals; within a statement the registers
// from there up to freeReg are temporaries. CompileBlock restores this after each statement, and
// register numbering relies on it.
struct FuncState {
  BuiltFunction* f = nullptr;
  FuncState* parent = nullptr;
  std::vector<LocalVar> actives;  // the register of a local is its index
  std::vector<UpvalueDesc> upvalues;
  BlockScope* block = nullptr;
  int freeReg = 0;
  // Keyed by the bit pattern rather than the value: 0.0 and -0.0 compare equal but need separate
  // constants, and a NaN, which equals nothing, still finds its own entry.
  std::map<uint64_t, int> numberConstants;
  std::map<std::string, int> stringConstants;
  int nilConstant = -1;
};

enum class VarKind { Local, Upvalue, Global };
// index is a register for Local and a position in the upvalue list for Upvalue; for Global it is 0
// and unused, as globals are reached by name.
struct VarRef {
  VarKind kind;
  int index;
};

// fs_ is the function being compiled and line_ the source line that Emit records for each
// instruction. Compiling a subexpression moves line_, so methods save and restore it, or set it
// again just before emitting their own instruction.
class CodeGen {
 public:
  explicit CodeGen(std::string source) : source_(std::move(source)) {}

  CompiledScript Run(const FunctionBody& main) {
    CompiledScript out;
    out.main = CompileFunction(main, nullptr);
    // A gosub may come before its label, so its jump can be resolved only now. The offset counts
    // from the instruction after the jump: a gosub at pc 10 to a label at pc 4 gets 4 - 11 = -7.
    // The pcs index the code of the main function.
    for (const GosubFixup& g : gosubs_) {
      auto it = labels_.find(g.name);
      if (it == labels_.end()) throw CompileError(g.line, "Unknown label \"" + g.name + "\"");
      out.main->code[g.pc] = MakeJump(it->second - (g.pc + 1), JUMP_MODE_CALL);
    }
    out.labels = labels_;
    out.lastLine = main.endLine;
    return out;
  }

 private:
  struct GosubFixup {
    int pc;
    std::string name;
    int line;
  };

  // ---- emitting ----------------------------------------------------------

  int Pc() const { return static_cast<int>(fs_->f->code.size()); }

  // Code and lines grow together, which keeps one line entry per instruction. The answer is the pc
  // of the new instruction, which callers keep for patching.
  int Emit(Instruction i) {
    fs_->f->code.push_back(i);
    fs_->f->lines.push_back(line_);
    return Pc() - 1;
  }
  int EmitABC(OpCode op, int a, int b, int c) { return Emit(MakeABC(op, a, b, c)); }
  int EmitABx(OpCode op, int a, int bx) { return Emit(MakeABx(op, a, bx)); }
  int EmitJump() { return Emit(MakeJump(0)); }

  // Points the jump (or loop instruction with sBx) at `pc` to `target`.
  void PatchJump(int at, int target) {
    Instruction& i = fs_->f->code[at];
    // Offsets are relative to the following instruction, so a jump at pc 5 to pc 9 gets 3. A plain
    // jump keeps its mode when patched; a loop instruction keeps its register in A.
    const int offset = target - (at + 1);
    const OpCode op = GetOpcode(i);
    if (op == VOP_JUMP) {
      i = MakeJump(offset, GetJumpMode(i));
    } else {
      if (offset < -MAX_ARG_SBX || offset > MAX_ARG_SBX) throw CompileError(line_, "Loop body too large");
      i = MakeAsBx(op, GetArgA(i), offset);
    }
  }
  void PatchList(const std::vector<int>& jumps, int target) {
    for (int j : jumps) PatchJump(j, target);
  }
  void PatchHere(const std::vector<int>& jumps) { PatchList(jumps, Pc()); }

  // ---- registers and constants -------------------------------------------

  int Reserve(int n) {
    const int first = fs_->freeReg;
    if (first + n > MAX_STACK_SIZE) {
      throw CompileError(line_, "Function or expression needs too many registers");
    }
    fs_->freeReg += n;
    NeedStack(fs_->freeReg);
    return first;
  }
  void NeedStack(int size) {
    if (size > MAX_STACK_SIZE) throw CompileError(line_, "Function or expression needs too many registers");
    fs_->f->maxStackSize = static_cast<uint8_t>(std::max<int>(fs_->f->maxStackSize, size));
  }
  int LocalCount() const { return static_cast<int>(fs_->actives.size()); }

  int AddConstant(BuiltConstant c) {
    auto& k = fs_->f->constants;
    if (k.size() > MAX_ARG_BX) throw CompileError(line_, "Too many constants in one function");
    k.push_back(std::move(c));
    return static_cast<int>(k.size()) - 1;
  }
  int NumberConstant(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The 0 is only a placeholder: emplace tells whether the value is new, and AddConstant then
    // supplies the index. A repeated number in the same function shares one constant.
    auto [it, added] = fs_->numberConstants.emplace(bits, 0);
    if (added) it->second = AddConstant({3, v, {}});
    return it->second;
  }
  int StringConstant(const std::string& s) {
    auto [it, added] = fs_->stringConstants.emplace(s, 0);
    if (added) it->second = AddConstant({4, 0, s});
    return it->second;
  }
  int NilConstant() {
    if (fs_->nilConstant < 0) fs_->nilConstant = AddConstant({0, 0, {}});
    return fs_->nilConstant;
  }

  // ---- scopes --------------------------------------------------------------

  void ActivateLocal(const std::string& name) {
    BuiltFunction* f = fs_->f;
    f->locals.push_back({name, Pc(), Pc()});
    fs_->actives.push_back({name, static_cast<int>(f->locals.size()) - 1});
  }

  void EnterBlock(BlockScope& b, bool isLoop) {
    b.firstLocal = LocalCount();
    b.isLoop = isLoop;
    b.outer = fs_->block;
    fs_->block = &b;
  }

  bool AnyCaptured(int fromLocal) const {
    for (size_t i = fromLocal; i < fs_->actives.size(); ++i) {
      if (fs_->actives[i].captured) return true;
    }
    return false;
  }

  // Closes the upvalues of locals going out of scope, unless the caller has
  // done so already.
  void LeaveBlock(bool emitClose = true) {
    // The close instruction is emitted before endPc is taken, so the recorded range of the locals
    // includes it. Truncating actives makes outer variables of the same name visible again, and
    // freeReg falls back to the first register of the block.
    BlockScope* b = fs_->block;
    if (emitClose && AnyCaptured(b->firstLocal)) EmitABC(VOP_CLOSEUPVALUES, b->firstLocal, 0, 0);
    for (size_t i = b->firstLocal; i < fs_->actives.size(); ++i) {
      fs_->f->locals[fs_->actives[i].debugIndex].endPc = Pc();
    }
    fs_->actives.resize(b->firstLocal);
    fs_->freeReg = b->firstLocal;
    fs_->block = b->outer;
  }

  VarRef Resolve(FuncState* fs, const std::string& name) {
    // Searching from the newest local down lets an inner declaration hide an outer one of the same
    // name.
    for (int i = static_cast<int>(fs->actives.size()) - 1; i >= 0; --i) {
      if (fs->actives[i].name == name) return {VarKind::Local, i};
    }
    // The name alone identifies an upvalue, because the enclosing functions stand still while this
    // one is compiled: their locals in scope cannot change, so a name keeps meaning the same outer
    // variable.
    for (size_t i = 0; i < fs->upvalues.size(); ++i) {
      if (fs->upvalues[i].name == name) return {VarKind::Upvalue, static_cast<int>(i)};
    }
    if (!fs->parent) return {VarKind::Global, 0};
    // The search recurses outwards, and each function on the way back gets its own upvalue entry.
    // With x in register 0 of main, used in g inside f inside main: x is marked captured, f gets
    // {x, fromLocal, 0}, and g gets {x, not fromLocal, 0}, which names entry 0 of f.
    const VarRef outer = Resolve(fs->parent, name);
    if (outer.kind == VarKind::Global) return outer;
    if (outer.kind == VarKind::Local) fs->parent->actives[outer.index].captured = true;
    if (fs->upvalues.size() >= 250) throw CompileError(line_, "Too many upvalues in one function");
    fs->upvalues.push_back({name, outer.kind == VarKind::Local, outer.index});
    return {VarKind::Upvalue, static_cast<int>(fs->upvalues.size()) - 1};
  }

  // ---- functions -------------------------------------------------------------

  std::unique_ptr<BuiltFunction> CompileFunction(const FunctionBody& body, FuncState* parent,
                                                 FuncState* state = nullptr) {
    auto f = std::make_unique<BuiltFunction>();
    f->source = source_;
    f->lineDefined = body.line;
    FuncState own;
    FuncState& fs = state ? *state : own;
    fs.f = f.get();
    fs.parent = parent;
    FuncState* saved = fs_;
    const int savedLine = line_;
    fs_ = &fs;
    line_ = body.line;

    BlockScope top;
    EnterBlock(top, false);
    if (body.params.size() > 250) throw CompileError(body.line, "Too many parameters");
    for (const std::string& p : body.params) ActivateLocal(p);
    Reserve(static_cast<int>(body.params.size()));
    // The vararg parameter takes a register like the others but is not counted: (a, b, ...) has
    // the params a, b and arg, reserves three registers and records a paramCount of 2.
    f->paramCount = static_cast<uint8_t>(body.params.size() - (body.vararg ? 1 : 0));
    f->isVararg = body.vararg ? 1 : 0;
    CompileBlock(body.body);
    line_ = body.endLine;
    // Emitted even after an explicit return, so that execution cannot run off the end and jumps
    // patched to the end of the body have an instruction to land on.
    EmitABC(VOP_RETURN, 0, 1, 0);
    LeaveBlock(false);

    f->upvalueCount = static_cast<uint8_t>(fs.upvalues.size());
    for (const UpvalueDesc& u : fs.upvalues) f->upvalueNames.push_back(u.name);
    fs_ = saved;
    line_ = savedLine;
    return f;
  }

  // Builds the closure of `body` into `reg`.
  void CompileClosure(const FunctionBody& body, int reg) {
    FuncState child{};
    std::unique_ptr<BuiltFunction> f = CompileFunction(body, fs_, &child);
    auto& protos = fs_->f->protos;
    if (protos.size() >= MAX_ARG_BX) throw CompileError(line_, "Too many functions");
    protos.push_back(std::move(f));
    EmitABx(VOP_MAKECLOSURE, reg, static_cast<int>(protos.size()) - 1);
    // One pseudo instruction per upvalue must follow MAKECLOSURE directly, in the order of the
    // child's list. They describe where to capture from instead of moving data: COPY names a
    // register of this function, READUPVALUE one of its own upvalues.
    for (const UpvalueDesc& u : child.upvalues) {
      EmitABC(u.fromLocal ? VOP_COPY : VOP_READUPVALUE, 0, u.index, 0);
    }
  }

  // ---- statements --------------------------------------------------------------

  void CompileBlock(const Block& block) {
    for (const StatPtr& s : block) {
      CompileStatement(*s);
      // Drops the temporaries the statement left behind, such as the table and key registers of an
      // assignment, but keeps the locals it declared.
      fs_->freeReg = LocalCount();
    }
  }

  void CompileScopedBlock(const Block& block) {
    BlockScope b;
    EnterBlock(b, false);
    CompileBlock(block);
    LeaveBlock();
  }

  void CompileStatement(const Stat& s) {
    line_ = s.line;
    switch (s.kind) {
      case StatKind::Local: {
        const int base = fs_->freeReg;
        const int n = static_cast<int>(s.names.size());
        // The names become active only after the values are compiled, so in "local x = x" the
        // right side still reads the outer x.
        ExprListToRegs(s.exprs, n);
        fs_->freeReg = base + n;
        for (const std::string& name : s.names) ActivateLocal(name);
        break;
      }
      case StatKind::LocalFunction: {
        const int reg = Reserve(1);
        // Activated before the body is compiled, so that the function finds its own name as an
        // upvalue and can call itself.
        ActivateLocal(s.names[0]);
        CompileClosure(*s.function, reg);
        break;
      }
      case StatKind::Assign:
        CompileAssign(s);
        break;
      case StatKind::Call: {
        CallAt(*s.exprs[0], fs_->freeReg, 0, false);
        break;
      }
      case StatKind::If:
        CompileIf(s);
        break;
      case StatKind::While: {
        const int start = Pc();
        std::vector<int> exits = CondJump(*s.exprs[0], false);
        BlockScope loop;
        EnterBlock(loop, true);
        CompileBlock(s.blocks[0]);
        // Closing captured locals before the jump back gives each round its own variables. A false
        // condition jumps past this close, as no local of the body exists then.
        LeaveBlock();
        PatchJump(EmitJump(), start);
        PatchHere(exits);
        PatchHere(loop.breaks);
        break;
      }
      case StatKind::Repeat:
        CompileRepeat(s);
        break;
      case StatKind::NumFor:
        CompileNumFor(s);
        break;
      case StatKind::GenFor:
        CompileGenFor(s);
        break;
      case StatKind::Do:
        CompileScopedBlock(s.blocks[0]);
        break;
      case StatKind::Return:
        CompileReturn(s);
        break;
      case StatKind::Break: {
        BlockScope* loop = fs_->block;
        while (loop && !loop->isLoop) loop = loop->outer;
        if (!loop) throw CompileError(s.line, "\"break\" outside a loop");
        // The jump skips the close at the end of the body, so it is done here, from the loop's
        // first local on; that covers the blocks nested between the loop and the break too.
        if (AnyCaptured(loop->firstLocal)) EmitABC(VOP_CLOSEUPVALUES, loop->firstLocal, 0, 0);
        loop->breaks.push_back(EmitJump());
        break;
      }
      case StatKind::Label:
        // A label stands for the pc of the next instruction. One map serves the whole script, so a
        // name can be defined only once in it.
        if (!labels_.emplace(s.names[0], Pc()).second) {
          throw CompileError(s.line, "Label \"" + s.names[0] + "\" is already defined");
        }
        break;
      case StatKind::Gosub:
        gosubs_.push_back({EmitJump(), s.names[0], s.line});
        break;
      case StatKind::GosubReturn:
        EmitABC(VOP_RETURN, 0, 0, 1);
        break;
    }
  }

  void CompileIf(const Stat& s) {
    std::vector<int> exits;
    const size_t conds = s.exprs.size();
    for (size_t i = 0; i < conds; ++i) {
      line_ = s.exprs[i]->line;
      std::vector<int> next = CondJump(*s.exprs[i], false);
      CompileScopedBlock(s.blocks[i]);
      const bool more = i + 1 < s.blocks.size();
      // The exit jump must come before PatchHere(next): a failed condition then lands behind it,
      // on the next test or the else part. The last block needs no exit jump, since it runs
      // straight on to the end.
      if (more) exits.push_back(EmitJump());
      PatchHere(next);
    }
    if (s.blocks.size() > conds) CompileScopedBlock(s.blocks.back());
    PatchHere(exits);
  }

  void CompileRepeat(const Stat& s) {
    const int start = Pc();
    BlockScope loop;
    EnterBlock(loop, true);
    CompileBlock(s.blocks[0]);
    line_ = s.exprs[0]->line;
    // The condition sees the body's locals; their upvalues are closed before
    // jumping back.
    if (AnyCaptured(loop.firstLocal)) {
      // The value is computed first because it may read the locals about to be closed. The close
      // then runs whether the loop repeats or ends, hence LeaveBlock(false) below. It cannot stand
      // between TESTCOPY and its jump, which have to be adjacent.
      const int r = ExprToAnyReg(*s.exprs[0]);
      EmitABC(VOP_CLOSEUPVALUES, loop.firstLocal, 0, 0);
      EmitABC(VOP_TESTCOPY, r, r, 0);
      PatchJump(EmitJump(), start);
    } else {
      PatchList(CondJump(*s.exprs[0], false), start);
    }
    LeaveBlock(false);
    PatchHere(loop.breaks);
  }

  void CompileNumFor(const Stat& s) {
    BlockScope loop;
    EnterBlock(loop, true);
    const int base = Reserve(3);
    ExprToReg(*s.exprs[0], base);
    ExprToReg(*s.exprs[1], base + 1);
    if (s.exprs.size() > 2) {
      ExprToReg(*s.exprs[2], base + 2);
    } else {
      EmitABC(VOP_LOADINT, base + 2, 1, 0);
    }
    line_ = s.line;
    // The loop is entered at NUMLOOP, which steps before it tests, so one step is taken off the
    // start value first. For 1 to 3 by 1 the register starts at 0 and becomes 1 on the first
    // entry.
    EmitABC(VOP_SUBTRACT, base, base, base + 2);
    const int toLoop = EmitJump();
    // The order must match the three registers reserved above: the loop variable is itself the
    // counter, followed by limit and step. The names with parentheses and a space keep the other
    // two out of reach of script code.
    ActivateLocal(s.names[0]);
    ActivateLocal("(for limit)");
    ActivateLocal("(for step)");
    const int body = Pc();
    CompileBlock(s.blocks[0]);
    line_ = s.line;
    if (AnyCaptured(loop.firstLocal)) EmitABC(VOP_CLOSEUPVALUES, base, 0, 0);
    // The target lies behind the close instruction, so the first entry does not run it; only the
    // end of a round does.
    PatchJump(toLoop, Pc());
    const int loopPc = Emit(MakeAsBx(VOP_NUMLOOP, base, 0));
    PatchJump(loopPc, body);
    LeaveBlock(false);
    PatchHere(loop.breaks);
  }

  void CompileGenFor(const Stat& s) {
    BlockScope loop;
    EnterBlock(loop, true);
    const int base = fs_->freeReg;
    ExprListToRegs(s.exprs, 3);
    fs_->freeReg = base + 3;
    const int vars = static_cast<int>(s.names.size());
    // The third value of the list is already the first loop variable, so only the others need
    // registers. With two names the loop holds base and base + 1 for generator and state, and base
    // + 2 and base + 3 for the variables.
    Reserve(vars - 1);
    // The iterator call uses three registers above the loop variables.
    NeedStack(base + vars + 5);
    line_ = s.line;
    const int prep = Emit(MakeAsBx(VOP_ITERPREP, base, 0));
    ActivateLocal("(for generator)");
    ActivateLocal("(for state)");
    for (const std::string& name : s.names) ActivateLocal(name);
    const int body = Pc();
    CompileBlock(s.blocks[0]);
    line_ = s.line;
    // Closing starts at the first loop variable; generator and state stay in place for the next
    // round and cannot be captured by name.
    if (AnyCaptured(loop.firstLocal)) EmitABC(VOP_CLOSEUPVALUES, base + 2, 0, 0);
    PatchJump(prep, Pc());
    EmitABC(VOP_ITERLOOP, base, 0, vars - 1);
    PatchJump(EmitJump(), body);
    LeaveBlock(false);
    PatchHere(loop.breaks);
  }

  void CompileReturn(const Stat& s) {
    if (s.exprs.empty()) {
      EmitABC(VOP_RETURN, 0, 1, 0);
      return;
    }
    // A single call is returned as a tail call with all its results. The RETURN after it has B =
    // 0, meaning an open number of values; otherwise B is the count plus one, so 1 returns nothing
    // and 2 one value.
    if (s.exprs.size() == 1 && s.exprs[0]->IsCall()) {
      const int base = fs_->freeReg;
      CallAt(*s.exprs[0], base, -1, true);
      line_ = s.line;
      EmitABC(VOP_RETURN, base, 0, 0);
      return;
    }
    if (s.exprs.size() == 1) {
      const int r = ExprToAnyReg(*s.exprs[0]);
      line_ = s.line;
      EmitABC(VOP_RETURN, r, 2, 0);
      return;
    }
    const int base = fs_->freeReg;
    const bool open = ExprListToRegs(s.exprs, -1);
    line_ = s.line;
    EmitABC(VOP_RETURN, base, open ? 0 : static_cast<int>(s.exprs.size()) + 1, 0);
  }

  struct AssignTarget {
    VarRef var{VarKind::Global, 0};
    bool indexed = false;
    int table = 0, key = 0;  // register and RK operand of an indexed target
    std::string name;
  };

  AssignTarget PrepareTarget(const Expr& t) {
    AssignTarget out;
    if (t.kind == ExprKind::Name) {
      out.var = Resolve(fs_, t.text);
      out.name = t.text;
    } else {
      out.indexed = true;
      out.table = ExprToAnyReg(*t.a);
      out.key = ExprToRK(*t.b);
    }
    return out;
  }

  void StoreTo(const AssignTarget& t, int valueReg) {
    if (t.indexed) {
      EmitABC(VOP_WRITEFIELD, t.table, t.key, valueReg);
    } else if (t.var.kind == VarKind::Local) {
      if (t.var.index != valueReg) EmitABC(VOP_COPY, t.var.index, valueReg, 0);
    } else if (t.var.kind == VarKind::Upvalue) {
      EmitABC(VOP_WRITEUPVALUE, valueReg, t.var.index, 0);
    } else {
      EmitABx(VOP_WRITEGLOBAL, valueReg, StringConstant(t.name));
    }
  }

  void CompileAssign(const Stat& s) {
    if (s.targets.size() == 1 && s.exprs.size() == 1) {
      const Expr& target = *s.targets[0];
      const Expr& value = *s.exprs[0];
      AssignTarget t = PrepareTarget(target);
      if (!t.indexed && t.var.kind == VarKind::Local) {
        // The value is built right in the local's register, without a copy. This works because
        // ExprToReg goes through a temporary wherever a partial result in the local could spoil a
        // later read of it.
        ExprToReg(value, t.var.index);
      } else if (t.indexed) {
        EmitABC(VOP_WRITEFIELD, t.table, t.key, ExprToRK(value));
      } else {
        StoreTo(t, ExprToAnyReg(value));
      }
      return;
    }
    std::vector<AssignTarget> targets;
    for (const ExprPtr& t : s.targets) targets.push_back(PrepareTarget(*t));
    const int base = fs_->freeReg;
    const int n = static_cast<int>(targets.size());
    // All values are in temporaries before the first store, so "a, b = b, a" swaps. With a in 0
    // and b in 1: COPY 2 1, COPY 3 0, then the stores COPY 1 3 and COPY 0 2.
    ExprListToRegs(s.exprs, n);
    for (int i = n - 1; i >= 0; --i) StoreTo(targets[i], base + i);
  }

  // ---- expressions ---------------------------------------------------------------

  // Evaluates `exprs` into registers from the first free one on; `wanted`
  // values (missing ones nil, extra ones evaluated and dropped), or every
  // value with -1, the last call then leaving all its results (answers true).
  bool ExprListToRegs(const std::vector<ExprPtr>& exprs, int wanted) {
    const int base = fs_->freeReg;
    const int n = static_cast<int>(exprs.size());
    bool open = false;
    for (int i = 0; i < n; ++i) {
      const Expr& e = *exprs[i];
      const bool last = i == n - 1;
      // Only a call in last place can give more than one value. In "local a, b, c = 1, f()" it is
      // asked for wanted - i = 3 - 1 = 2 results.
      if (last && e.IsCall() && (wanted < 0 || wanted > i)) {
        const int results = wanted < 0 ? -1 : wanted - i;
        CallAt(e, fs_->freeReg, results, false);
        open = wanted < 0;
      } else if (wanted >= 0 && i >= wanted && e.IsCall()) {
        CallAt(e, fs_->freeReg, 0, false);
      } else {
        ExprToReg(e, Reserve(1));
      }
    }
    if (wanted >= 0) {
      const int have = fs_->freeReg - base;
      // Fills the missing values with nil in one instruction: "local a, b, c = 1" at base 4 loads
      // 1 into register 4 and clears 5 to 6.
      if (have < wanted) {
        const int first = Reserve(wanted - have);
        EmitABC(VOP_CLEAR, first, base + wanted - 1, 0);
      }
      fs_->freeReg = base + wanted;
    }
    return open;
  }

  // Emits a call with its function and arguments from `base` (the first free
  // register) on, for `results` results (-1: all). Afterwards the results
  // occupy the registers from `base` on.
  void CallAt(const Expr& e, int base, int results, bool tail) {
    const int savedLine = line_;
    line_ = e.line;
    fs_->freeReg = base;
    Reserve(1);
    if (e.kind == ExprKind::Method) {
      int object = base;
      const Expr& obj = *e.a;
      VarRef v{VarKind::Global, 0};
      // A local object is read from its own register, which saves a copy. Otherwise the object is
      // built in the function's slot, which METHOD then overwrites with the function it looks up.
      if (obj.kind == ExprKind::Name && (v = Resolve(fs_, obj.text)).kind == VarKind::Local) {
        object = v.index;
      } else {
        ExprToReg(obj, base);
      }
      // The slot for self, directly above the function; it counts as the first argument.
      Reserve(1);
      const int k = StringConstant(e.text);
      if (k < RK_CONSTANT) {
        EmitABC(VOP_METHOD, base, object, RKConstant(k));
      } else {
        // The key goes above the self slot, which METHOD writes first.
        const int key = Reserve(1);
        EmitABx(VOP_LOADCONST, key, k);
        EmitABC(VOP_METHOD, base, object, key);
        fs_->freeReg = key;
      }
    } else {
      ExprToReg(*e.a, base);
    }
    bool open = false;
    for (size_t i = 0; i < e.args.size(); ++i) {
      const Expr& arg = *e.args[i];
      if (i + 1 == e.args.size() && arg.IsCall()) {
        CallAt(arg, fs_->freeReg, -1, false);
        open = true;
      } else {
        ExprToReg(arg, Reserve(1));
      }
    }
    line_ = e.line;
    // B counts the function and its arguments, or is 0 when the last argument is a call with an
    // open number of results; C is the number of results plus one. f(a, b) for one value at base 5
    // leaves freeReg at 8, so B = 3 and C = 2.
    const int b = open ? 0 : fs_->freeReg - base;
    EmitABC(tail ? VOP_CALLTAIL : VOP_CALL, base, b, results + 1);
    fs_->freeReg = base;
    if (results > 0) Reserve(results);
    line_ = savedLine;
  }

  // The question can change state: Resolve registers a name of an enclosing function as an upvalue
  // and marks it captured. Ask only about names that the code is going to use.
  bool IsLocal(const Expr& e) {
    return e.kind == ExprKind::Name && Resolve(fs_, e.text).kind == VarKind::Local;
  }

  // A register holding the value: a local's own, or a new temporary.
  int ExprToAnyReg(const Expr& e) {
    if (e.kind == ExprKind::Name) {
      const VarRef v = Resolve(fs_, e.text);
      if (v.kind == VarKind::Local) return v.index;
    }
    const int r = Reserve(1);
    ExprToReg(e, r);
    return r;
  }

  // An RK operand: a constant when it fits, else a register.
  int ExprToRK(const Expr& e) {
    int k = -1;
    if (e.kind == ExprKind::Number) k = NumberConstant(e.number);
    if (e.kind == ExprKind::String) k = StringConstant(e.text);
    if (e.kind == ExprKind::Nil) k = NilConstant();
    // Only constant indexes below RK_CONSTANT fit into an operand. A later one stays in the
    // constant table and is loaded into a register instead.
    if (k >= 0 && k < RK_CONSTANT) return RKConstant(k);
    return ExprToAnyReg(e);
  }

  // True when `reg` is the topmost reserved temporary, so that code may
  // build a value there while using the registers above it.
  bool IsTopTemp(int reg) const { return reg >= LocalCount() && reg == fs_->freeReg - 1; }

  // Puts exactly one value into reg, which the caller has reserved or which belongs to a local.
  // All temporaries taken on the way are released at the end, so freeReg is unchanged for the
  // caller.
  void ExprToReg(const Expr& e, int reg) {
    const int savedFree = fs_->freeReg;
    const int savedLine = line_;
    line_ = e.line;
    switch (e.kind) {
      case ExprKind::Nil:
        EmitABC(VOP_CLEAR, reg, reg, 0);
        break;
      case ExprKind::Number:
        // Whole numbers from 0 to 511 go into the instruction itself; 512 and 2.5 become
        // constants. -0.0 passes the range test, so its sign is checked separately to keep it from
        // turning into 0.
        if (e.number >= 0 && e.number <= 511 && std::floor(e.number) == e.number &&
            !std::signbit(e.number)) {
          EmitABC(VOP_LOADINT, reg, static_cast<int>(e.number), 0);
        } else {
          EmitABx(VOP_LOADCONST, reg, NumberConstant(e.number));
        }
        break;
      case ExprKind::String:
        EmitABx(VOP_LOADCONST, reg, StringConstant(e.text));
        break;
      case ExprKind::Name: {
        const VarRef v = Resolve(fs_, e.text);
        if (v.kind == VarKind::Local) {
          if (v.index != reg) EmitABC(VOP_COPY, reg, v.index, 0);
        } else if (v.kind == VarKind::Upvalue) {
          EmitABC(VOP_READUPVALUE, reg, v.index, 0);
        } else {
          EmitABx(VOP_READGLOBAL, reg, StringConstant(e.text));
        }
        break;
      }
      case ExprKind::Index: {
        int t = reg;
        // The table may be built in reg only when reg is a temporary. In "t = a[t]" with a global
        // a, loading a into t would destroy the key before it is read.
        if (IsTopTemp(reg) && !IsLocal(*e.a)) {
          ExprToReg(*e.a, reg);
        } else {
          t = ExprToAnyReg(*e.a);
        }
        const int k = ExprToRK(*e.b);
        EmitABC(VOP_READFIELD, reg, t, k);
        break;
      }
      case ExprKind::Call:
      case ExprKind::Method:
        // CallAt takes over every register from its base up, so it may start at reg only when
        // nothing lies above it; otherwise the call is made in free registers and its result
        // copied.
        if (IsTopTemp(reg)) {
          CallAt(e, reg, 1, false);
        } else {
          const int base = fs_->freeReg;
          CallAt(e, base, 1, false);
          EmitABC(VOP_COPY, reg, base, 0);
        }
        break;
      case ExprKind::Function:
        CompileClosure(*e.function, reg);
        break;
      case ExprKind::Table:
        if (IsTopTemp(reg)) {
          BuildTable(e, reg);
        } else {
          const int t = Reserve(1);
          BuildTable(e, t);
          EmitABC(VOP_COPY, reg, t, 0);
        }
        break;
      case ExprKind::Binary:
        CompileBinary(e, reg);
        break;
      case ExprKind::Unary: {
        const int r = ExprToAnyReg(*e.a);
        const OpCode op = e.op == Tok::Not ? VOP_LOGICNOT : e.op == Tok::Minus ? VOP_NEGATE : VOP_BITNOT;
        line_ = e.line;
        EmitABC(op, reg, r, 0);
        break;
      }
      case ExprKind::And:
      case ExprKind::Or:
        if (reg >= LocalCount()) {
          CompileAndOr(e, reg);
        } else {
          // The right operand may read the local being assigned.
          const int t = Reserve(1);
          CompileAndOr(e, t);
          EmitABC(VOP_COPY, reg, t, 0);
        }
        break;
      case ExprKind::Paren:
        ExprToReg(*e.a, reg);
        break;
    }
    fs_->freeReg = savedFree;
    line_ = savedLine;
  }

  void CompileAndOr(const Expr& e, int reg) {
    int source = reg;
    if (IsLocal(*e.a)) {
      source = Resolve(fs_, e.a->text).index;
    } else {
      ExprToReg(*e.a, reg);
    }
    line_ = e.line;
    // TESTCOPY copies the source to reg and lets the jump after it run when the truth of the
    // source equals C; else it skips the jump and the right operand is evaluated. So "and" stops
    // at a false left value and "or" at a true one.
    EmitABC(VOP_TESTCOPY, reg, source, e.kind == ExprKind::And ? 0 : 1);
    const int skip = EmitJump();
    ExprToReg(*e.b, reg);
    PatchHere({skip});
  }

  static bool IsComparison(Tok op) {
    return op == Tok::Eq || op == Tok::NotEq || op == Tok::Less || op == Tok::LessEq ||
           op == Tok::Greater || op == Tok::GreaterEq;
  }

  static OpCode ArithOpcode(Tok op) {
    switch (op) {
      case Tok::Plus: return VOP_ADD;
      case Tok::Minus: return VOP_SUBTRACT;
      case Tok::Star: return VOP_MULTIPLY;
      case Tok::Slash: return VOP_DIVIDE;
      case Tok::SlashSlash: return VOP_INTDIVIDE;
      case Tok::Percent: return VOP_MODULO;
      case Tok::ShiftLeft: return VOP_SHIFTLEFT;
      case Tok::ShiftRight: return VOP_SHIFTRIGHT;
      case Tok::Bar: return VOP_BITOR;
      case Tok::Amp: return VOP_BITAND;
      case Tok::Tilde: return VOP_BITXOR;
      case Tok::Caret: return VOP_POWER;
      default: return VOP_ADD;
    }
  }

  void CompileBinary(const Expr& e, int reg) {
    if (e.op == Tok::Concat) {
      // a .. b .. c concatenates one range of consecutive registers.
      std::vector<const Expr*> parts;
      const Expr* cur = &e;
      // The chain is followed through right operands only, and parentheses end it as they are a
      // node of their own. With register 4 free, a .. b .. c fills 4, 5 and 6 and emits a single
      // CONCATRANGE over 4 to 6.
      while (cur->kind == ExprKind::Binary && cur->op == Tok::Concat) {
        parts.push_back(cur->a.get());
        cur = cur->b.get();
      }
      parts.push_back(cur);
      const int first = fs_->freeReg;
      for (const Expr* p : parts) ExprToReg(*p, Reserve(1));
      line_ = e.line;
      EmitABC(VOP_CONCATRANGE, reg, first, first + static_cast<int>(parts.size()) - 1);
      return;
    }
    if (IsComparison(e.op)) {
      std::vector<int> isTrue = CondJump(e, true);
      // Reached when the comparison is false: it loads 0, and the 1 in C skips the next
      // instruction. The two loads must therefore stay adjacent, with the true jumps patched to
      // the second.
      EmitABC(VOP_LOADINT, reg, 0, 1);
      PatchHere(isTrue);
      EmitABC(VOP_LOADINT, reg, 1, 0);
      return;
    }
    const int b = ExprToRK(*e.a);
    const int c = ExprToRK(*e.b);
    line_ = e.line;
    EmitABC(ArithOpcode(e.op), reg, b, c);
  }

  // Answers whether the truth is known at compile time and stores it in truth only then. The rules
  // here must match the run-time test of TESTCOPY, or a literal would behave differently from a
  // variable with the same value.
  static bool ConstantTruth(const Expr& e, bool* truth) {
    switch (e.kind) {
      case ExprKind::Nil: *truth = false; return true;
      case ExprKind::Number: *truth = e.number != 0; return true;
      case ExprKind::String: *truth = !e.text.empty(); return true;
      case ExprKind::Function:
      case ExprKind::Table: return false;  // true, but must still be evaluated
      default: return false;
    }
  }

  // Emits code that jumps when the truth of `e` equals `jumpIf` and falls
  // through otherwise; answers the jumps to patch.
  std::vector<int> CondJump(const Expr& e, bool jumpIf) {
    const int savedFree = fs_->freeReg;
    const int savedLine = line_;
    line_ = e.line;
    std::vector<int> jumps;
    bool truth;
    if (ConstantTruth(e, &truth)) {
      // A constant condition needs no test: "while 1" emits no exit jump at all, while a constant
      // that meets jumpIf always jumps.
      if (truth == jumpIf) jumps.push_back(EmitJump());
    } else if (e.kind == ExprKind::Unary && e.op == Tok::Not) {
      jumps = CondJump(*e.a, !jumpIf);
    } else if (e.kind == ExprKind::Paren) {
      jumps = CondJump(*e.a, jumpIf);
    } else if (e.kind == ExprKind::And || e.kind == ExprKind::Or) {
      const bool isAnd = e.kind == ExprKind::And;
      if (isAnd != jumpIf) {
        // and, jumping when false / or, jumping when true: either side decides.
        jumps = CondJump(*e.a, jumpIf);
        std::vector<int> more = CondJump(*e.b, jumpIf);
        jumps.insert(jumps.end(), more.begin(), more.end());
      } else {
        // Here the left operand can only settle the fall-through. For "if a or b", with jumpIf
        // false, a true a jumps over the test of b into the block, and only a false b yields a
        // jump to patch.
        std::vector<int> decided = CondJump(*e.a, !jumpIf);
        jumps = CondJump(*e.b, jumpIf);
        PatchHere(decided);
      }
    } else if (e.kind == ExprKind::Binary && IsComparison(e.op)) {
      // Both operands are evaluated in source order before any swap. There is no opcode for
      // greater, so a > b becomes b < a. Negation flips the expected result in A rather than the
      // operator, because with NaN "not a < b" differs from "a >= b".
      int left = ExprToRK(*e.a);
      int right = ExprToRK(*e.b);
      OpCode op = VOP_IFEQUAL;
      bool negate = false;
      switch (e.op) {
        case Tok::NotEq: negate = true; break;
        case Tok::Less: op = VOP_IFLESS; break;
        case Tok::LessEq: op = VOP_IFLESSEQUAL; break;
        case Tok::Greater: op = VOP_IFLESS; std::swap(left, right); break;
        case Tok::GreaterEq: op = VOP_IFLESSEQUAL; std::swap(left, right); break;
        default: break;
      }
      line_ = e.line;
      EmitABC(op, jumpIf != negate ? 1 : 0, left, right);
      jumps.push_back(EmitJump());
    } else {
      const int r = ExprToAnyReg(e);
      line_ = e.line;
      EmitABC(VOP_TESTCOPY, r, r, jumpIf ? 1 : 0);
      jumps.push_back(EmitJump());
    }
    fs_->freeReg = savedFree;
    line_ = savedLine;
    return jumps;
  }

  // Packs a size into three low bits and an exponent above them, rounding up so that the table is
  // not made too small. 20 halves to 10 and 5 with exponent 2, giving 21, which stands for 5 * 4 =
  // 20; 9 gives 13, which stands for 5 * 2 = 10.
  static int EncodeArraySize(int n) {
    int e = 0;
    while (n > 7) {
      n = (n + 1) / 2;
      ++e;
    }
    return (e << 3) | n;
  }

  void BuildTable(const Expr& e, int reg) {
    int listItems = 0, hashItems = 0;
    for (const TableItem& item : e.items) (item.key ? hashItems : listItems)++;
    // Becomes the exponent of the smallest power of two that holds the keyed items: 5 items give
    // 3, and both 0 and 1 give 0.
    int log2Hash = 0;
    while ((1 << log2Hash) < hashItems) ++log2Hash;
    EmitABC(VOP_MAKETABLE, reg, EncodeArraySize(listItems), log2Hash);
    int batchStart = 0;
    int pending = 0;
    for (size_t i = 0; i < e.items.size(); ++i) {
      const TableItem& item = e.items[i];
      if (item.key) {
        const int k = ExprToRK(*item.key);
        const int v = ExprToRK(*item.value);
        line_ = e.line;
        EmitABC(VOP_WRITEFIELD, reg, k, v);
        // Releases the key and value temporaries but keeps the list values still waiting above
        // reg; they have to stay consecutive for STORELIST.
        fs_->freeReg = reg + 1 + pending;
        continue;
      }
      // A call in last place adds all its results to the list. STORELISTOPEN carries no count,
      // only the start of the batch, and also stores the values still pending below the call.
      if (i + 1 == e.items.size() && item.value->IsCall()) {
        CallAt(*item.value, fs_->freeReg, -1, false);
        line_ = e.line;
        EmitABx(VOP_STORELISTOPEN, reg, batchStart);
        fs_->freeReg = reg + 1;
        pending = 0;
        break;
      }
      ExprToReg(*item.value, Reserve(1));
      if (++pending == LIST_BLOCK) {
        line_ = e.line;
        // batchStart is a multiple of LIST_BLOCK and pending - 1 is below it, so the or packs
        // start and count into one operand. This needs LIST_BLOCK to be a power of two.
        EmitABx(VOP_STORELIST, reg, batchStart | (pending - 1));
        batchStart += LIST_BLOCK;
        pending = 0;
        fs_->freeReg = reg + 1;
      }
    }
    if (pending > 0) {
      line_ = e.line;
      EmitABx(VOP_STORELIST, reg, batchStart | (pending - 1));
    }
  }

  std::string source_;
  FuncState* fs_ = nullptr;
  int line_ = 0;
  std::map<std::string, int32_t> labels_;
  std::vector<GosubFixup> gosubs_;
};

}  // namespace

CompiledScript GenerateCode(const FunctionBody& main, const std::string& sourceName) {
  CodeGen gen(sourceName);
  return gen.Run(main);
}

}  // namespace ov::ovc
