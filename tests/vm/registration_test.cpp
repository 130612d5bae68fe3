// Command registration, constants, labels, references, sizes and the string
// buffer.
#include <string>

#include "vm_fixture.h"

namespace ov::test {
namespace {

using RegistrationTest = VMFixture;

// Together with the next three handlers, shows what a command may return: a count of pushed
// results, an error code, or a request to jump to a label.
int32_t Answer(VMState* L) {
  VMPushNumber(L, 42);
  return 1;
}
int32_t Fail(VMState*) { return ERR_WRONGUSAGE; }
// The offset is relative to the calling instruction, so subtracting its index makes the target
// instruction 4 wherever the call stands.
int32_t Jump(VMState*) {
  LabelJumpOffset = 4 - CallInstructionIndex;
  return LABEL_JUMP_AFTER;
}
int32_t Args(VMState* L) {
  VMPushNumber(L, CheckArgNumber(L, 1));
  size_t len = 0;
  // The length is filled in here and must be read in a later statement, as the next push does.
  VMPushString(L, CheckArgString(L, 2, &len));
  VMPushNumber(L, static_cast<double>(len));
  return 3;
}

// A null name ends the list. A null handler does not: "Broken" is passed over and the entries
// after it are still registered.
const CommandEntry kCommands[] = {
    {"LoadBrush", Answer}, {"Broken", nullptr}, {"FailNow", Fail}, {"GotoLabel", Jump}, {"TakeArgs", Args},
    {nullptr, nullptr},
};

TEST_F(RegistrationTest, CommandsBecomeLowerCaseGlobals) {
  VMPushValue(L, PSEUDO_GLOBALS);
  // With no library name the commands go into the table on top of the stack, here the globals. The
  // answer 1 means that something was registered; it is not a count, as four entries have
  // handlers.
  ASSERT_EQ(RegisterCommands(L, nullptr, kCommands, 0), 1);
  EXPECT_EQ(VMGetTop(L), 1);
  VMPushLiteral(L, "loadbrush");
  VMRawGet(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMIsCFunction(L, -1), 1);
  VMPushLiteral(L, "broken");
  VMRawGet(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);
}

TEST_F(RegistrationTest, EmptyTablesRegisterNothing) {
  const CommandEntry empty[] = {{nullptr, nullptr}};
  const CommandEntry noHandler[] = {{"a", nullptr}, {"b", nullptr}, {nullptr, nullptr}};
  VMPushValue(L, PSEUDO_GLOBALS);
  EXPECT_EQ(RegisterCommands(L, nullptr, empty, 0), 0);
  // Entries without a handler count as nothing, so this list gives the same answer as the empty
  // one.
  EXPECT_EQ(RegisterCommands(L, nullptr, noHandler, 0), 0);
}

TEST_F(RegistrationTest, LibraryTablesAndBoundValues) {
  VMPushNumber(L, 7);
  const CommandEntry bound[] = {{"Get", [](VMState* L) -> int32_t {
                                   VMPushValue(L, VMUpvalueIndex(1));
                                   return 1;
                                 }},
                                {nullptr, nullptr}};
  // The last argument says how many values on the stack are bound to the handlers. The 7 is taken
  // off and becomes upvalue 1, leaving just the library table.
  ASSERT_EQ(RegisterCommands(L, "mylib", bound, 1), 1);
  EXPECT_EQ(VMGetTop(L), 1);  // the library table stays
  VMPushLiteral(L, "get");
  VMRawGet(L, 1);
  ASSERT_EQ(VMPCall(L, 0, 1, 0), 0);
  EXPECT_EQ(VMToNumber(L, -1), 7);
}

TEST_F(RegistrationTest, HandlersAnswerResultsErrorsAndLabelJumps) {
  VMPushValue(L, PSEUDO_GLOBALS);
  RegisterCommands(L, nullptr, kCommands, 0);
  VMSetTop(L, 0);
  FunctionSpec f;
  f.constants = {std::string("loadbrush"), std::string("failnow"), std::string("gotolabel"), std::string("takeargs"),
                 std::string("$1F"), 123.0};
  // results
  f.code = {ABx(VOP_READGLOBAL, 0, 0), ABC(VOP_CALL, 0, 1, 2), ABC(VOP_RETURN, 0, 2, 0), RET0};
  ASSERT_EQ(Run(f, 1), 0);
  EXPECT_EQ(VMToNumber(L, -1), 42);
  // error code
  f.code = {ABx(VOP_READGLOBAL, 0, 1), ABC(VOP_CALL, 0, 1, 1), RET0};
  EXPECT_EQ(Run(f), ERR_WRONGUSAGE);
  // label jump to instruction 4, which returns 9
  f.code = {ABx(VOP_READGLOBAL, 0, 2), ABC(VOP_CALL, 0, 1, 1), RET0, RET0, ABC(VOP_LOADINT, 1, 9, 0),
            ABC(VOP_RETURN, 1, 2, 0), RET0};
  // Drops what the earlier runs left behind.
  VMSetTop(L, 0);
  ASSERT_EQ(Run(f, 1), 0);
  // Without the jump, execution would reach the empty return at instruction 2 and 9 would never be
  // loaded.
  EXPECT_EQ(VMToNumber(L, -1), 9);
  // argument kinds: a hexadecimal string as a number, a number as a string
  f.code = {ABx(VOP_READGLOBAL, 0, 3), ABx(VOP_LOADCONST, 1, 4), ABx(VOP_LOADCONST, 2, 5), ABC(VOP_CALL, 0, 3, 0),
            ABC(VOP_RETURN, 0, 0, 0), RET0};
  // The checks below use absolute indexes 1 to 3, so the stack has to be empty before the run.
  VMSetTop(L, 0);
  ASSERT_EQ(Run(f), 0);
  // $1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(VMToNumber(L, 1), 31);
  EXPECT_STREQ(VMToString(L, 2), "123");
  EXPECT_EQ(VMToNumber(L, 3), 3);
}

TEST_F(RegistrationTest, ConstantsAreFoundUnderAnyCase) {
  // An entry with a text is a string constant; one with a null text is a number.
  const ConstantEntry constants[] = {{"MONO16", nullptr, 1}, {"Name", "text", 5}, {"BOTH", nullptr, 1},
                                     {nullptr, nullptr, 0}};
  const ConstantEntry user[] = {{"both", nullptr, 2}, {"Plugin", nullptr, 3}, {nullptr, nullptr, 0}};
  RegisterConstants(L, constants, 0);
  RegisterConstants(L, user, 1);
  EXPECT_EQ(VMGetTop(L), 0);
  for (const char* name : {"mono16", "Mono16", "MONO16"}) {
    const char* text = "unchanged";
    double n = 0;
    ASSERT_EQ(LookupConstant(L, name, &text, &n), 1);
    EXPECT_EQ(n, 1);
    // A number constant resets the text to null, which lets a caller tell the two kinds apart.
    EXPECT_EQ(text, nullptr);
  }
  const char* text = nullptr;
  double n = -1;
  ASSERT_EQ(LookupConstant(L, "NAME", &text, &n), 1);
  EXPECT_STREQ(text, "text");
  EXPECT_EQ(n, -1);  // untouched for strings
  ASSERT_EQ(LookupConstant(L, "both", nullptr, &n), 1);
  EXPECT_EQ(n, 1);  // the group constants come first
  ASSERT_EQ(LookupConstant(L, "plugin", nullptr, &n), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(LookupConstant(L, "absent", nullptr, &n), 0);
  EXPECT_EQ(VMGetTop(L), 0);
}

TEST_F(RegistrationTest, NamesFoldLatinOneLetters) {
  // A hexadecimal escape takes in every hexadecimal digit that follows. These names work because R
  // and r are not such digits; a name going on with a letter from A to F would need a split
  // literal.
  const ConstantEntry constants[] = {{"\xC4RGER", nullptr, 4}, {nullptr, nullptr, 0}};  // ÄRGER
  RegisterConstants(L, constants, 0);
  double n = 0;
  EXPECT_EQ(LookupConstant(L, "\xE4rger", nullptr, &n), 1);  // ärger
  EXPECT_EQ(n, 4);
}

TEST_F(RegistrationTest, LabelsByName) {
  EXPECT_EQ(GetLabelPC(L, "start"), -1);  // no label table
  VMPushLiteral(L, "labels");
  VMNewTable(L);
  VMPushLiteral(L, "start");
  // The fraction checks that the stored number is cut to a whole instruction index, 12.7 to 12.
  VMPushNumber(L, 12.7);
  VMRawSet(L, -3);
  // Stores the finished table in the registry under "labels", where GetLabelPC looks. The key
  // inside is lower case because the asked name is folded before the search.
  VMRawSet(L, PSEUDO_REGISTRY);
  EXPECT_EQ(GetLabelPC(L, "START"), 12);
  EXPECT_EQ(GetLabelPC(L, "other"), -1);
}

TEST_F(RegistrationTest, ReferencesReuseFreedNumbers) {
  VMNewTable(L);
  VMPushLiteral(L, "a");
  // VMRef pops the value and answers its key in the table. Numbering starts at 3 in a fresh table.
  EXPECT_EQ(VMRef(L, 1), 3);
  VMPushLiteral(L, "b");
  EXPECT_EQ(VMRef(L, 1), 4);
  VMUnref(L, 1, 3);
  VMPushLiteral(L, "c");
  // The freed 3 is handed out again before a new 5 would be.
  EXPECT_EQ(VMRef(L, 1), 3);
  VMPushNil(L);
  // Nil takes no slot and gives -1, but it is still popped, as the stack check after it shows.
  EXPECT_EQ(VMRef(L, 1), -1);
  EXPECT_EQ(VMGetTop(L), 1);
  VMRawGetI(L, 1, 3);
  EXPECT_STREQ(VMToString(L, -1), "c");
}

TEST_F(RegistrationTest, TableSizes) {
  VMNewTable(L);
  for (int i = 1; i <= 3; ++i) {
    VMPushNumber(L, i);
    VMRawSetI(L, 1, i);
  }
  EXPECT_EQ(VMGetN(L, 1), 3);
  VMSetN(L, 1, 10);
  // A size that was set wins over the three elements really present.
  EXPECT_EQ(VMGetN(L, 1), 10);
  VMNewTable(L);
  VMPushLiteral(L, "n");
  VMPushNumber(L, 5);
  VMRawSet(L, 2);
  // A numeric field "n" decides the size even though the table has no elements, and VMSetN then
  // updates that same field.
  EXPECT_EQ(VMGetN(L, 2), 5);
  VMSetN(L, 2, 6);
  VMPushLiteral(L, "n");
  VMRawGet(L, 2);
  EXPECT_EQ(VMToNumber(L, -1), 6);
}

TEST_F(RegistrationTest, RegistryFields) {
  int x = 0;
  SetRegistryNumber(L, "num", 2.5);
  SetRegistryString(L, "str", "hello");
  SetRegistryPointer(L, "ptr", &x);
  EXPECT_EQ(GetRegistryNumber(L, "num"), 2.5);
  // An absent number reads as 0, so it cannot be told from a stored 0; absent strings give null
  // instead.
  EXPECT_EQ(GetRegistryNumber(L, "absent"), 0);
  EXPECT_STREQ(GetRegistryString(L, "str"), "hello");
  EXPECT_EQ(GetRegistryString(L, "absent"), nullptr);
  EXPECT_EQ(GetRegistryPointer(L, "ptr"), &x);
  EXPECT_EQ(VMGetTop(L), 0);
}

TEST_F(RegistrationTest, UserdataTypeTags) {
  EXPECT_EQ(NewMetatable(L, "Widget"), 1);
  // The name is already taken, hence 0. The two calls together leave one value on the stack, so
  // the userdata created next sits at index 2.
  EXPECT_EQ(NewMetatable(L, "Widget"), 0);
  void* block = VMNewUserdata(L, 16);
  VMPushValue(L, 1);
  VMSetMetatable(L, 2);
  EXPECT_EQ(CheckUdataType(L, 2, "Widget"), block);
  // A wrong type gives null rather than an error, leaving the reaction to the caller.
  EXPECT_EQ(CheckUdataType(L, 2, "Other"), nullptr);
  EXPECT_EQ(GetMetaField(L, 2, "__gc"), 0);
  const char* const list[] = {"one", "two", nullptr};
  // The answer is a position counted from 0, and the comparison respects case.
  EXPECT_EQ(FindStringInList("two", list), 1);
  EXPECT_EQ(FindStringInList("Two", list), -1);
}

TEST_F(RegistrationTest, BufferJoinsPieces) {
  VMBuffer b;
  BufInit(L, &b);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    BufAddString(&b, "piece ");
    expected += "piece ";
    VMPushNumber(L, i);
    // Takes the value from the top of the stack, so it must directly follow the push. Numbers are
    // added as their decimal text.
    BufAddValue(&b);
    expected += std::to_string(i);
  }
  // The loop has produced 4390 characters, 3000 from the words and 1390 from the digits of 0 to
  // 499. This adds one large piece at once, and the end brings the total to 7393.
  std::string big(3000, 'z');
  VMPushString(L, big.c_str());
  BufAddValue(&b);
  expected += big;
  BufAddLString(&b, "end", 3);
  expected += "end";
  BufPushResult(&b);
  // However many pieces were added, only the joined string may remain.
  EXPECT_EQ(VMGetTop(L), 1);
  EXPECT_EQ(std::string(VMToString(L, -1)), expected);
}

}  // namespace
}  // namespace ov::test
