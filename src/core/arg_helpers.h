// The helpers every command group reads its arguments and option tables
// through, and writes result tables with: uniform conversions, defaults and
// errors for option-table fields, object identifiers, sizes that may be
// percentages, constant names and file names (mapped to the copy of the file
// linked into the applet when there is one).
//
// Field readers share one shape: (state, table index, key, output, found)
// answer 1 when the field is present (not nil) and 0 when it is absent. The
// key is pushed before the index is used, so a table on top of the stack is
// addressed as -2. A present field stores its converted value in the output
// and sets *found to 1 (when given); an absent one touches neither, so the
// caller's preset default stays. The stack is left as it was. Conversion
// errors are raised into the virtual machine and do not return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

// An identifier for a new object: the number a script chose, or `automatic`
// when it passed nil and the player chooses.
struct NewObjectID {
  int32_t number = 0;
  bool automatic = false;
};

// Option-table fields.
int GetTableNumberField(VMState* L, int table, const char* key, double* out, int* found);
int GetTableIntField(VMState* L, int table, const char* key, int32_t* out, int* found);
int GetTableUIntField(VMState* L, int table, const char* key, uint32_t* out, int* found);
// Copies the text into `out` (`size` bytes, always terminated, cut to fit).
int GetTableStringField(VMState* L, int table, const char* key, char* out, size_t size, int* found);
int GetTableIDField(VMState* L, int table, const char* key, ObjectID* out, int* found);
// A number, or a text "N" or "N%" (a percentage comes back negated: a
// negative size means a percentage throughout the player, so a negative
// number is one too). What IsValidSize refuses, of the size or of the
// percentage (0 allowed), raises ERR_BADDIMENSIONS.
int GetTableSizeField(VMState* L, int table, const char* key, bool allow_over_100, int32_t* out,
                      int* found);
// A size in pixels: a number, or a text "N" or "N%" (a percentage of
// `base`), cut toward zero and saturating. A size below 1 raises
// ERR_BADDIMENSIONS; an exact 0, not a percentage, reads as 0 (the caller's
// "not given" or "the content size").
int GetTableWholeSizeField(VMState* L, int table, const char* key, int32_t base, int32_t* out, int* found);
int GetTableNumberOrPercentField(VMState* L, int table, const char* key, double base,
                                 bool allow_over_100, double* out, int* fraction, int* found);
// The value at stack index `index` (an entry of a list in a table, say) read
// as that field is: its messages name `key`.
double TableNumberOrPercent(VMState* L, int index, const char* key, double base, bool allow_over_100,
                            int* fraction);
// A table whose elements 0 to 3 are numbers.
int GetTableFourNumbersField(VMState* L, int table, const char* key, double out[4], int* found);
// A layer position (number) or the name of a layer of the current display.
int GetTableLayerField(VMState* L, int table, const char* key, int32_t* out, int* found);
// A text field copied into a new OSAlloc block the caller frees with OSFree;
// in font mode the text is first mapped to a linked font (FindLinkedFile).
int GetTableFileNameField(VMState* L, int table, const char* key, bool font_mode, int* font_flag,
                          char** out, size_t* length, int* found);

// Fields written into the table on top of the stack (it stays there).
void SetTableIntField(VMState* L, const char* key, int32_t value);
void SetTableUIntField(VMState* L, const char* key, uint32_t value);
void SetTableNumberField(VMState* L, const char* key, double value);
void SetTableStringField(VMState* L, const char* key, const char* text);  // none writes nil
void SetTableIDField(VMState* L, const char* key, ObjectID id);

// Stores the identifier of every object of `type` (over all registered
// object lists, in registration order) into the table on top of the stack at
// the keys 0, 1, ...; answers how many it stored.
int32_t PushObjectIDsOfType(VMState* L, int32_t type);

// Command arguments (positions count from 1).
ObjectID* GetObjectIDArg(ObjectID* out, VMState* L, int n);
NewObjectID* GetNewObjectIDArg(NewObjectID* out, VMState* L, int n);
// An integer argument: the number cut toward zero, saturating at the 32-bit
// range (below it, and NaN, give the lowest value), as the VM converts.
int32_t IntegerArg(VMState* L, int n);
// IntegerArg, or `fallback` when the argument is absent or nil.
int32_t OptionalIntegerArg(VMState* L, int n, int32_t fallback);
// A colour argument as its ARGB word: numbers from 2^31 up keep their
// unsigned bit pattern ($FF000000 is that word, not the largest integer),
// negative ones their two's complement.
uint32_t ColourArg(VMState* L, int n);
// ColourArg, or `fallback` when the argument is absent or nil.
uint32_t OptionalColourArg(VMState* L, int n, uint32_t fallback);
// A number, or a text "N" or "N%": a percentage of `base`, or with base 0 a
// fraction (N / 100) with *fraction set.
double GetNumberOrPercentArg(VMState* L, int n, double base, bool allow_over_100, int* fraction);
// GetNumberOrPercentArg (percentages above 100 allowed) as an integer, cut
// and saturating as IntegerArg: sizes and levels that may be percentages.
int32_t IntegerOrPercentArg(VMState* L, int n, double base);
// The one rule for the sizes (widths, heights) that scalers and size options
// are given, before they are cut to whole pixels: at least 1, or exactly 0
// where `zero_allowed` (an option whose 0 means the content size, the size
// not given or the loaded size). NaN is no size.
bool IsValidSize(double size, bool zero_allowed);
// The string argument mapped with FindLinkedFile.
const char* GetFileNameArg(VMState* L, int n, bool font_mode, int* font_flag);

// Reads "#NAME" at the start of `text` and looks the constant up: 0 with the
// value (a string constant's text, or its number and *out_text none), or
// ERR_WRONGUSAGE (no "#"), ERR_SYNTAXERROR (no name) or ERR_FINDCST.
// *consumed receives the length of "#" and the name.
int32_t ParseConstantName(VMState* L, const char* text, int* consumed, const char** out_text,
                          double* out_number);

// The ":::chunk" name of the applet's linked copy of `name`, or `name`
// itself when the applet carries no such file. In font mode only linked
// fonts are considered (".font" is dropped from the name; ".ttf" and ".otf"
// names are ordinary files); *font_flag tells whether a font matched. The
// result lives in a buffer that the next call overwrites.
const char* FindLinkedFile(VMState* L, const char* name, bool font_mode, int* font_flag);

// The ":::chunk" name of `size` bytes at `base` + `offset` of the file
// `holder`, stored under `name`.
std::string MakeChunkName(const char* name, int64_t offset, uint64_t size, int64_t base,
                          const char* holder);
// The ":::chunkS" name of a block in memory: `reference` is the owner's
// reference number and `block_id` the identifier under which the file layer
// registered the block (OSRegisterMemoryFile). The file layer serves such a
// name only for a block it has registered with that identifier and size, so
// a name a script makes up opens nothing.
std::string MakeBlockChunkName(const char* name, int32_t reference, uint64_t size, uint64_t block_id);

// What the layer subsystem answers for a layer name: its 1-based position in
// the current display's background picture, or 0 when there is none. Until
// the layer engine installs it, no layer name is found.
using FindLayerByNameFn = int32_t (*)(VMState* L, const char* name);
void SetFindLayerByName(FindLayerByNameFn fn);

// The allocator of GetTableFileNameField (OSAlloc unless replaced); tests
// replace it to exercise a failed allocation. Null restores OSAlloc.
using ArgAllocFn = void* (*)(size_t size, int zero);
void SetArgHelperAllocator(ArgAllocFn fn);

}  // namespace ov
