// ovsweep TABLE OUT.ovs: turns a table of command calls with argument
// markers into a test script that calls each command once per hostile value
// of each marked argument.
//
// A table line is one of:
//   -- comment                 (and blank lines) ignored
//   > statements               copied into the script as they are: set-up
//                              that the cases after it rely on
//   statements @kind ...       a case
// A marker is @KIND or @KIND=DEFAULT (DEFAULT runs to the next ",", ")",
// "}" or blank). For every marker in turn each value of its kind stands in
// its place while every other marker takes its default: the values are
// chosen per kind of argument, not combined. A case without markers is
// called once.
//
// Every call runs as a ForEachI callback, so that an error raised by an
// argument check comes back as ForEachI's error; with ExitOnError off the
// script goes on. Before each call the script prints the call, and at the
// end "done" and the number of calls: a run that stops early (a crash, a
// signal, a memory or time bound) ends without that line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Kind {
  std::string_view name;
  std::string_view fallback;  // the default when the marker names none
  std::vector<std::string_view> values;
};

// Script expressions: `inf` and `nan` are locals of the generated script.
const std::vector<Kind> kKinds = {
    // Any number: counts, levels, indices, speeds, angles, colours, ids.
    {"n", "1",
     {"nil", "0", "-1", "0.5", "2147483647", "-2147483648", "4294967296", "1e300", "-1e300", "inf", "-inf", "nan"}},
    // Positions: the same, and the special coordinates at their ends.
    {"xy", "0",
     {"nil", "-1", "2147483647", "-2147483648", "1e300", "-1e300", "inf", "-inf", "nan", "#CENTER + 4999",
      "#RIGHTOUT - 4999"}},
    // Sizes: numbers, and percentages given as texts.
    {"size", "32",
     {"nil", "0", "-1", "0.5", "100000", "2147483647", "-2147483648", "1e300", "-1e300", "inf", "nan",
      "\"1e300%\"", "\"-5%\"", "\"nan%\""}},
    // Small numbers where a large one is a documented wait or a legal
    // amount of work (frame counts, delays, steps): the edges of the range
    // without the far ends.
    {"small", "1", {"nil", "0", "-1", "0.5", "-2147483648", "-1e300", "-inf", "nan"}},
};

const Kind* FindKind(std::string_view name) {
  for (const Kind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

struct Marker {
  size_t begin = 0, end = 0;  // the marker's text in the line
  const Kind* kind = nullptr;
  std::string fallback;
};

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Finds the markers of a case; an unknown kind is an error of the table.
bool ParseMarkers(const std::string& line, std::vector<Marker>& out, std::string& error) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (quoted || line[i] != '@') continue;
    Marker m;
    m.begin = i;
    size_t j = i + 1;
    while (j < line.size() && IsNameChar(line[j])) ++j;
    m.kind = FindKind(std::string_view(line).substr(i + 1, j - i - 1));
    if (m.kind == nullptr) {
      error = "unknown kind in \"" + line.substr(i) + "\"";
      return false;
    }
    m.fallback = std::string(m.kind->fallback);
    if (j < line.size() && line[j] == '=') {
      size_t k = ++j;
      int depth = 0;
      while (k < line.size()) {
        const char c = line[k];
        if (c == '(') ++depth;
        if ((c == ')' || c == ',' || c == '}' || c == ' ') && depth == 0) break;
        if (c == ')') --depth;
        ++k;
      }
      m.fallback = line.substr(j, k - j);
      j = k;
    }
    m.end = j;
    out.push_back(m);
    i = j - 1;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// The line with marker `chosen` replaced by `value` and the others by their
// defaults.
std::string Expand(const std::string& line, const std::vector<Marker>& markers, size_t chosen,
                   std::string_view value) {
  std::string out;
  size_t at = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    out += line.substr(at, markers[i].begin - at);
    out += i == chosen ? std::string(value) : markers[i].fallback;
    at = markers[i].end;
  }
  return out + line.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ovsweep TABLE OUT.ovs\n";
    return 2;
  }
  const char* table_path = argv[1];
  const char* script_path = argv[2];
  std::ifstream table(table_path);
  if (!table) {
    std::cerr << "ovsweep: cannot read " << table_path << "\n";
    return 2;
  }
  std::ostringstream script;
  script << "-- Written by ovsweep from " << table_path << ".\n"
         << "ExitOnError(False)\n"
         << "local inf = 1e300 * 1e300\n"
         << "local nan = inf - inf\n"
         << "local calls = 0\n"
         << "local function try(call, f)\n"
         << "  DebugPrint(call)\n"
         << "  calls = calls + 1\n"
         << "  ForEachI({0}, f)\n"
         << "end\n";
  std::string line;
  int number = 0;
  while (std::getline(table, line)) {
    ++number;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    line.erase(0, first);
    if (line[0] == '>') {
      script << line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1) << "\n";
      continue;
    }
    std::vector<Marker> markers;
    std::string error;
    if (!ParseMarkers(line, markers, error)) {
      std::cerr << table_path << ":" << number << ": " << error << "\n";
      return 2;
    }
    const auto emit = [&](const std::string& call) {
      script << "try(" << Quote(call) << ", function() " << call << " end)\n";
    };
    if (markers.empty()) emit(line);
    for (size_t i = 0; i < markers.size(); ++i)
      for (std::string_view value : markers[i].kind->values) emit(Expand(line, markers, i, value));
  }
  script << "DebugPrint(\"done\", calls)\n";
  std::ofstream out(script_path);
  out << script.str();
  if (!out.flush()) {
    std::cerr << "ovsweep: cannot write " << script_path << "\n";
    return 2;
  }
  return 0;
}
