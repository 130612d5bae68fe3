// Tables and functions stored in files: "OVT0" tables of typed key/value
// entries, "OVF0" functions as raw precompiled chunks and "OVF1" functions
// as Base64 text. Every byte goes through the dos group's file primitives,
// multi-byte fields big-endian.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;
struct FileObject;

inline constexpr char kTableMagic[4] = {'O', 'V', 'T', '0'};
inline constexpr char kBinaryFunctionMagic[4] = {'O', 'V', 'F', '0'};
inline constexpr char kTextFunctionMagic[4] = {'O', 'V', 'F', '1'};

// Nested tables deeper than this are refused when written (a table that
// holds itself) and when read (hostile files), instead of exhausting the stack.
inline constexpr int kMaxTableDepth = 200;

// The body of the table at `table` (an absolute index); functions inside in
// the text form when `text` is set. 0 or an ERR_ code; what was written
// before an error stays in the file.
int32_t WriteTableData(VMState* L, int table, FileObject* file, int text);
// Reads a table body and pushes the new table. 0 or an ERR_ code (nothing
// pushed then).
int32_t ReadTableData(VMState* L, FileObject* file);
// The function at stack index `index` as a function body of the form `text`
// selects. 0 or an ERR_ code.
int32_t WriteFunctionData(VMState* L, FileObject* file, int index, int text);
// Reads a function body of that form and pushes the loaded function.
int32_t ReadFunctionData(VMState* L, FileObject* file, int text);

}  // namespace ov
