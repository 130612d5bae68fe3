// ovsweep TABLE OUT.ovs: turns a table of command calls with argument
// markers into a test script that calls each command once per hostile value
// of each marked argument.
//
// A table line is one of:
//   -- comment                 (and blank lines) ignored
//   > statements               copied into the script as they are: set-up
//                              that the cases after it rely on
//   statements                 a case: calls with markers at the arguments
//                              to sweep, or a call of its own without any
//   ! statements               a case without markers that runs at the top
//                              level of the script, for the commands that a
//                              callback may not call
// A marker is @KIND or @KIND=DEFAULT (DEFAULT runs to the next ",", ")",
// "}" or blank outside parentheses). For every marker in turn each value of
// its kind stands in its place while every other marker takes its default:
// the values are chosen per kind of argument, not combined.
//
// Every call runs as a ForEachI callback under an error handler of the
// script's own (RaiseOnError), which records the first error of the call and
// lets the script go on. Before each call the script prints the call, after
// it the error it met, and at the end "done" and the number of calls: a run
// that stops early (a crash, a signal, a memory or time bound) ends without
// that line.
//
// A case whose every call is refused before its marked value is read tests
// nothing. So the script also makes the ordinary call of each case, every
// marker at its default, before and after the hostile ones, and both must go
// through without an error: the one before shows that the set-up lets the
// command reach its arguments, the one after that no hostile call broke that
// for the calls after it. A case without markers is its own ordinary call.
// A case that ends in "=> #ERR_NAME" expects its ordinary call to be refused
// with that error instead: where the refusal is the point of a case without
// markers, or where nothing here can let the command succeed (no joystick).
// An error in a set-up line fails the run as well. Each fault is printed as a
// line that starts with "tests nothing:" or "set-up fails:", and the run
// then ends with "faults" and their number instead of "done". These lines
// start on a line of their own even after a console requester's prompt.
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
    // Lengths that a command allocates whole before it reads into them
    // (ReadString): every value of the number kind that leads to another
    // block. 4294967296, 1e300 and inf convert to the same 2^31-1 bytes as
    // 2147483647, and under AddressSanitizer each such block costs ten
    // seconds and more of shadow memory.
    {"bytes", "1", {"nil", "0", "-1", "0.5", "2147483647", "-2147483648", "-1e300", "-inf", "nan"}},
    // Delays and waits: a large one is a documented wait of days (Wait,
    // WaitTimer, the frame delay of an anim played to its end), so only the
    // low end of the range.
    {"wait", "1", {"nil", "0", "-1", "0.5", "-2147483648", "-1e300", "-inf", "nan"}},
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

// The script's start: its error handler and the runners of calls.
constexpr std::string_view kPrologue = R"(ExitOnError(True)
local inf = 1e300 * 1e300
local nan = inf - inf
local calls, faults = 0, 0
local inside, failure, failed = False, Nil, 0
RaiseOnError(function(code, message, command, line)
  message = code .. " " .. command .. ": " .. ReplaceStr(message, "\n", " ")
  if inside then
    if failure == Nil then failure, failed = message, code end
  else
    faults = faults + 1
    DebugPrint("\nset-up fails: sweep.ovs:" .. line .. ": " .. message)
  end
end)
local function start(call)
  DebugPrint(call)
  calls = calls + 1
  inside, failure, failed = True, Nil, 0
end
local function finish()
  inside = False
  if failure ~= Nil then DebugPrint("  refused: " .. failure) end
  return failed
end
local function try(call, f)
  start(call)
  ForEachI({0}, f)
  return finish()
end
local function check(at, when, expected, code)
  if code == expected then return end
  faults = faults + 1
  local what = "the ordinary call is refused" .. when .. ": " .. failure
  if code == 0 then
    what = "the ordinary call goes through" .. when .. " instead of being refused with " .. expected
  elseif expected ~= 0 then
    what = "the ordinary call is refused" .. when .. " with " .. failure .. " instead of " .. expected
  end
  DebugPrint("\ntests nothing: " .. at .. ": " .. what)
end
)";

constexpr std::string_view kEpilogue = R"(if faults > 0 then
  DebugPrint("\nfaults", faults)
else
  DebugPrint("\ndone", calls)
end
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ovsweep TABLE OUT.ovs\n";
    return 2;
  }
  const std::string table_path = argv[1];
  const char* script_path = argv[2];
  std::ifstream table(table_path);
  if (!table) {
    std::cerr << "ovsweep: cannot read " << table_path << "\n";
    return 2;
  }
  const std::string table_name = table_path.substr(table_path.find_last_of('/') + 1);
  std::ostringstream script;
  script << "-- Written by ovsweep from " << table_path << ".\n" << kPrologue;
  std::string line;
  int number = 0;
  while (std::getline(table, line)) {
    ++number;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    line.erase(0, first);
    const std::string at = table_name + ":" + std::to_string(number);
    if (line[0] == '>') {
      script << line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1) << "  -- " << at << "\n";
      continue;
    }
    const bool top_level = line[0] == '!';
    if (top_level) line.erase(0, line.find_first_not_of(" \t", 1));
    std::string expected = "0";
    if (const size_t arrow = line.rfind("=> #ERR_"); arrow != std::string::npos) {
      expected = line.substr(arrow + 3);
      line.erase(line.find_last_not_of(' ', arrow - 1) + 1);
    }
    std::vector<Marker> markers;
    std::string error;
    if (!ParseMarkers(line, markers, error)) {
      std::cerr << at << ": " << error << "\n";
      return 2;
    }
    if (top_level && !markers.empty()) {
      std::cerr << at << ": a case at the top level has no markers: an argument error would end the script\n";
      return 2;
    }
    const auto ordinary = [&](std::string_view when) {
      const std::string call = Expand(line, markers, markers.size(), "");
      const std::string check = "check(" + Quote(at) + ", " + Quote(when) + ", " + expected + ", ";
      if (top_level)
        script << "start(" << Quote(call) << ")\n" << call << "\n" << check << "finish())\n";
      else
        script << check << "try(" << Quote(call) << ", function() " << call << " end))\n";
    };
    if (markers.empty()) {
      ordinary("");
      continue;
    }
    ordinary(" before its calls");
    for (size_t i = 0; i < markers.size(); ++i)
      for (std::string_view value : markers[i].kind->values) {
        const std::string call = Expand(line, markers, i, value);
        script << "try(" << Quote(call) << ", function() " << call << " end)\n";
      }
    ordinary(" after its calls");
  }
  script << kEpilogue;
  std::ofstream out(script_path);
  out << script.str();
  if (!out.flush()) {
    std::cerr << "ovsweep: cannot write " << script_path << "\n";
    return 2;
  }
  return 0;
}
