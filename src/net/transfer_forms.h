// The parts of a multipart/form-data upload: read from the `formdata`
// option, measured, and sent with their files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

struct VMState;
struct FileHandle;
struct ConnectionNode;

struct FormEntry {
  std::string name;
  std::string mime_type;  // empty: none
  std::string file_name;  // empty: none
  std::string data;       // used when there is no file
  FileHandle* file = nullptr;
  int64_t size = 0;
};

class FormEntries {
 public:
  FormEntries() = default;
  FormEntries(const FormEntries&) = delete;
  FormEntries& operator=(const FormEntries&) = delete;
  ~FormEntries() { Free(); }

  // Reads `formdata` of the option table at `table`; 0 or an ERR_ code.
  int32_t Read(VMState* L, int table);
  // Closes the files and forgets the entries.
  void Free();
  // The bytes SendBody sends: every part and the closing boundary.
  uint64_t BodyLength(const std::string& boundary) const;
  int32_t SendBody(VMState* L, ConnectionNode* connection, const std::string& boundary) const;

  const std::vector<FormEntry>& entries() const { return entries_; }

 private:
  std::vector<FormEntry> entries_;
};

// The header of one part, from the boundary line to the blank line.
std::string FormPartHeader(const FormEntry& entry, const std::string& boundary);

}  // namespace ov
