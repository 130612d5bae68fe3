/*
 * Turns a script's formdata table into a list of upload parts, then measures and sends the
 * multipart body made from them. Reading checks each element and opens its file at once, so the
 * sizes are known before anything is sent. The body length is computed separately from the
 * sending, so the two must agree byte for byte; both take the part headers from one function for
 * that reason. The list owns the opened files until it is freed.
 */
#include "net/transfer_forms.h"

#include "net/net_receive.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "os/os_paths.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr size_t kFieldLimit = 255;

// The string at `key` of the table on top of the stack: 1 when present, 0
// when absent; ERR_STRINGEXPECTED for another type.
int32_t EntryString(VMState* L, const char* key, std::string* out, bool* present) {
  *present = false;
  VMPushString(L, key);
  // The key is now on top of the stack, so the table lies one below it.
  VMGetTable(L, -2);
  const int type = VMGetType(L, -1);
  if (type != VT_NIL) {
    if (type != VT_STRING) {
      VMPop(L, 1);
      return ERR_STRINGEXPECTED;
    }
    // Copied by length and before the pop, so zero bytes inside the string are kept.
    out->assign(VMToString(L, -1), VMStrLen(L, -1));
    *present = true;
  }
  VMPop(L, 1);
  return 0;
}

int32_t MissingField(const char* name) {
  SetErrorString(name);
  return ERR_MISSINGFIELD;
}

// One element of `formdata`, the table on top of the stack.
int32_t ReadEntry(VMState* L, FormEntry* entry) {
  bool has_name, has_file, has_data, has_mime, has_alias;
  std::string file_path, alias;
  if (int32_t e = EntryString(L, "name", &entry->name, &has_name)) return e;
  if (!has_name) return MissingField("Name");
  if (entry->name.empty() || entry->name.size() > kFieldLimit) return ERR_WRONGUSAGE;
  if (int32_t e = EntryString(L, "file", &file_path, &has_file)) return e;
  if (int32_t e = EntryString(L, "data", &entry->data, &has_data)) return e;
  if (int32_t e = EntryString(L, "mimetype", &entry->mime_type, &has_mime)) return e;
  if (int32_t e = EntryString(L, "filealias", &alias, &has_alias)) return e;
  if (has_mime && (entry->mime_type.empty() || entry->mime_type.size() > kFieldLimit)) return ERR_WRONGUSAGE;
  if (has_alias && alias.size() > kFieldLimit) return ERR_WRONGUSAGE;
  if (has_file) {
    if (has_data) return ERR_WRONGUSAGE;
    entry->file = FileOpen(file_path.c_str(), FILEMODE_READ, nullptr);
    if (!entry->file) {
      SetErrorString(file_path.c_str());
      return ERR_READFILE;
    }
    entry->size = FileSize64(entry->file);
    if (entry->size == -1) {
      SetErrorString(file_path.c_str());
      return ERR_FILESIZE;
    }
    if (entry->size <= 0) return ERR_WRONGUSAGE;
    entry->file_name = GetFilePart(file_path.c_str());
    if (entry->file_name.size() > kFieldLimit) return ERR_WRONGUSAGE;
    if (!has_mime) entry->mime_type = "application/octet-stream";
  } else {
    if (!has_data) return MissingField("Data");
    if (entry->data.empty()) return ERR_WRONGUSAGE;
    entry->size = static_cast<int64_t>(entry->data.size());
  }
  if (has_alias) entry->file_name = alias;
  // A data part needs a MIME type and an alias together, or neither for a plain field. A file part
  // has a type and a name by now, but an empty alias replaces that name and fails in the second
  // check.
  if (has_alias && entry->mime_type.empty()) return MissingField("MIMEType");
  if (!entry->mime_type.empty() && entry->file_name.empty()) return MissingField("FileAlias");
  return 0;
}

}  // namespace

// The boundary is written as given, so it must already carry the two dashes that start a multipart
// delimiter line.
std::string FormPartHeader(const FormEntry& entry, const std::string& boundary) {
  std::string header = boundary + "\r\nContent-Disposition: form-data; name=\"" + entry.name + "\"";
  if (!entry.mime_type.empty()) {
    header += "; filename=\"" + entry.file_name + "\"\r\nContent-Type: " + entry.mime_type + "\r\n";
  } else {
    header += "\r\n";
  }
  return header + "\r\n";
}

int32_t FormEntries::Read(VMState* L, int table) {
  VMPushString(L, "formdata");
  VMGetTable(L, table);
  if (VMGetType(L, -1) != VT_TABLE) {
    VMPop(L, 1);
    return ERR_WRONGUSAGE;
  }
  int32_t error = 0;
  // Elements count from 0 and end at the first nil: with 0, 1 and 3 set, two parts are read.
  for (int index = 0; error == 0; ++index) {
    VMRawGetI(L, -1, index);
    const int type = VMGetType(L, -1);
    if (type == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    if (type != VT_TABLE) {
      SetErrorString("formdata");
      error = ERR_TABEXPECTED2;
    } else {
      // Added before it is read, so that a file opened for an element that then fails is already
      // in the list for Free to close.
      entries_.emplace_back();
      error = ReadEntry(L, &entries_.back());
    }
    VMPop(L, 1);
  }
  VMPop(L, 1);
  if (error == 0 && entries_.empty()) error = ERR_WRONGUSAGE;
  return error;
}

void FormEntries::Free() {
  for (FormEntry& entry : entries_) {
    if (entry.file) FileClose(entry.file);
  }
  entries_.clear();
}

uint64_t FormEntries::BodyLength(const std::string& boundary) const {
  // The closing line adds "--" and CR LF, 4 bytes, to the boundary. For boundary "--X" and a plain
  // field a with data "hi", the header is 49 bytes, the part 49 + 2 + 2 = 53, and the body 53 + 7
  // = 60.
  uint64_t length = boundary.size() + 4;
  for (const FormEntry& entry : entries_) {
    length += FormPartHeader(entry, boundary).size() + static_cast<uint64_t>(entry.size) + 2;
  }
  return length;
}

int32_t FormEntries::SendBody(VMState* L, ConnectionNode* connection, const std::string& boundary) const {
  for (const FormEntry& entry : entries_) {
    const std::string header = FormPartHeader(entry, boundary);
    if (int32_t e = SendDataChecked(L, connection, header.data(), header.size())) return e;
    if (int32_t e = SendBlockOrFile(L, connection, entry.data.data(), entry.data.size(), entry.file, entry.size)) {
      return e;
    }
    if (int32_t e = SendDataChecked(L, connection, "\r\n", 2)) return e;
  }
  const std::string end = boundary + "--\r\n";
  return SendDataChecked(L, connection, end.data(), end.size());
}

}  // namespace ov
