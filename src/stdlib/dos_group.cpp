// The dos group's opener: its command table, its constants and its object
// lists; the shutdown of its objects; the protected calls of its callbacks.
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/dos_internal.h"
#include "stdlib/packed_files.h"
#include "stdlib/stdlib_groups.h"

namespace ov {

namespace {

// Builds the command and constant tables of the dos group and registers them with the runtime,
// followed by the heads of the file and directory lists. Handlers that create objects link them
// into those lists through AppendDosObject, and handlers that take a script function run it
// through CallDosCallback. Shutdown empties the group in a fixed order.
#define OV_DOS_ENTRY(name) {#name, Dos##name},
// X(Eof) in the shared list becomes {"Eof", DosEof} here, so a name added there needs a Dos
// handler too. The null pair ends the table.
constexpr CommandEntry kDosCommands[] = {
    OV_DOS_COMMANDS(OV_DOS_ENTRY)
    {"CompressFile", CompressFileCommand},
    {"DecompressFile", DecompressFileCommand},
    {nullptr, nullptr},
};
#undef OV_DOS_ENTRY
// 61 handlers from the list and the two written out make 63; the null pair is the extra one.
static_assert(std::size(kDosCommands) == 63 + 1);

constexpr ConstantEntry kDosConstants[] = {
    {"FREESPACE", nullptr, 1},
    {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},
    {"MODE_READWRITE", nullptr, MODE_READWRITE},
    {"MODE_WRITE", nullptr, MODE_WRITE},
    {"MODE_READ", nullptr, MODE_READ},
    {"COPYFILE_STATUS", nullptr, 0},
    {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},
    {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1},
    {"IO_BUFFERED", nullptr, IO_BUFFERED},
    {"IO_UNBUFFERED", nullptr, IO_UNBUFFERED},
    {"FILEATTR_NORMAL", nullptr, FILEATTR_NORMAL},
    {"FILEATTR_READ_USR", nullptr, FILEATTR_READ_USR},
    {"FILEATTR_WRITE_USR", nullptr, FILEATTR_WRITE_USR},
    {"FILEATTR_DELETE_USR", nullptr, FILEATTR_DELETE_USR},
    {"FILEATTR_EXECUTE_USR", nullptr, FILEATTR_EXECUTE_USR},
    {"FILEATTR_READ_GRP", nullptr, FILEATTR_READ_GRP},
    {"FILEATTR_WRITE_GRP", nullptr, FILEATTR_WRITE_GRP},
    {"FILEATTR_EXECUTE_GRP", nullptr, FILEATTR_EXECUTE_GRP},
    {"FILEATTR_READ_OTH", nullptr, FILEATTR_READ_OTH},
    {"FILEATTR_WRITE_OTH", nullptr, FILEATTR_WRITE_OTH},
    {"FILEATTR_EXECUTE_OTH", nullptr, FILEATTR_EXECUTE_OTH},
    {"FILEATTR_PURE", nullptr, 16},
    {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},
    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},
    {"FILEATTR_READONLY", nullptr, 32768},
    {"DOSTYPE_FILE", nullptr, 0},
    {"DOSTYPE_DIRECTORY", nullptr, 1},
    {"SEEK_BEGINNING", nullptr, SEEK_BEGINNING},
    {"SEEK_CURRENT", nullptr, SEEK_CURRENT},
    {"SEEK_END", nullptr, SEEK_END},
    {nullptr, nullptr, 0},
};
static_assert(std::size(kDosConstants) == 35 + 1);

}  // namespace

// Stops at the first error and does not undo the registrations already made.
int32_t OpenDosLib(VMState* L) {
  RegisterCommands(L, nullptr, kDosCommands, 0);
  if (int32_t error = RegisterCommandGroup(kDosCommands, "dos")) return error;
  RegisterConstants(L, kDosConstants, 0);
  if (int32_t error = RegisterObjectList(FileListHead())) return error;
  return RegisterObjectList(DirectoryListHead());
}

// Files are closed before the temporary ones are deleted, since some systems refuse to delete an
// open file.
void FreeAllDosObjects(VMState* L) {
  FreeAllFileObjects(L);
  FreeAllTempFiles();
  FreeAllDirectoryObjects(L);
}

int32_t AppendDosObject(VMState* L, ObjectHeader** list, ObjectHeader* header, int32_t type, const NewObjectID& id) {
  header->type = type;
  header->id_number = id.automatic ? 0 : id.number;
  // An automatic identifier is the record's own address, so the record must not move while it is
  // listed.
  header->id_pointer = id.automatic ? header : nullptr;
  header->next = nullptr;
  while (*list != nullptr) list = &(*list)->next;
  *list = header;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, header);
  return 1;
}

int32_t CallDosCallback(VMState* L, int function) {
  VMPushValue(L, function);
  // Moves the function below the table, the order a call with one argument needs.
  VMInsert(L, -2);
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 1, RTATTR_END);
  const int32_t error = VMPCall(L, 1, 1, 0);
  // Reached after a failed callback too, because the protected call returns its error.
  SetRuntimeAttrs(L, RTATTR_CALLBACK_DEPTH, 0, RTATTR_END);
  return error;
}

}  // namespace ov
