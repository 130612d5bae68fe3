// A shared library read as a file, without loading it: where the dynamic
// loader would find a library by the name given to dlopen, and whether
// dlsym on it would find a function. Loading the dialogs' libraries maps
// some fifty objects and runs their initialisers; reading the few files
// answers what the start-up must know of them at a fraction of that cost.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ov {

enum class LibraryFileState {
  FOUND,         // a library for this machine whose dynamic symbols can be read
  ABSENT,        // no file of that name on the search path
  NOT_LOADABLE,  // the first file the loader would take is no library
  UNKNOWN,       // cannot tell without loading it (a form not read here)
};

struct LibrarySearch;
struct ElfImage;

class LibraryFile {
 public:
  LibraryFileState state = LibraryFileState::UNKNOWN;
  std::string path;

  // Whether dlsym on the loaded library would find the name: in the
  // library itself or in one of the libraries it needs, directly or not,
  // in the loader's breadth-first order (read only when needed).
  bool Exports(const std::string& name);

  // The libraries the file names as its needs, in its own order (none when
  // it was not found).
  const std::vector<std::string>& Needs() const;

  // Looks the library up as dlopen would from the main program (its run
  // paths, LD_LIBRARY_PATH, the loader's cache, the system folders) and
  // reads the file it would take. A sibling inspected before lends its
  // reading of the search path.
  static LibraryFile Inspect(const std::string& file_name, const LibraryFile* sibling = nullptr);

 private:
  static LibraryFile Inspect(const std::string& file_name, const std::shared_ptr<LibrarySearch>& search);
  std::shared_ptr<LibrarySearch> search_;
  std::shared_ptr<ElfImage> image_;
  std::vector<LibraryFile> scope_;  // the needed libraries read so far
  std::vector<std::string> queue_;  // their names in load order, read or not
  size_t next_ = 0;                 // the first name of the queue not read yet
};

}  // namespace ov
