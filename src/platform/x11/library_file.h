// A shared library read as a file, without loading it: where the dynamic
// loader would find a library by the name given to dlopen, and which
// functions it exports. Loading the dialogs' libraries maps some fifty
// objects and runs their initialisers; reading the few files answers what
// the start-up must know of them at a fraction of that cost.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ov {

enum class LibraryFileState {
  FOUND,         // a library for this machine, its exported names read
  ABSENT,        // no file of that name on the search path: dlopen fails too
  NOT_LOADABLE,  // the first file the loader would take is no usable library
  UNKNOWN,       // cannot tell without loading it (its form is one not read here)
};

struct LibraryFile {
  LibraryFileState state = LibraryFileState::UNKNOWN;
  std::string path;
  std::unordered_set<std::string> exported;  // defined, visible dynamic symbols
  std::vector<std::string> needed;           // the libraries it names as its own needs
  // The files of its needs, read when a name is not found in it (see
  // Exports), breadth-first as the loader orders them.
  std::vector<LibraryFile> scope;
  bool scope_read = false;

  // Whether dlsym on the loaded library would find the name: in the
  // library itself or in one of the libraries it needs, directly or not.
  bool Exports(const std::string& name);
};

// Looks the library up as dlopen would from the main program (its run
// paths, LD_LIBRARY_PATH, the loader's cache, the system folders) and reads
// the dynamic symbol table of the file it would take.
LibraryFile InspectLibraryFile(const std::string& file_name);

}  // namespace ov
