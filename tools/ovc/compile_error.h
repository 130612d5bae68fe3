// The one error the compiler raises: a message with the line it belongs to.
#pragma once

#include <stdexcept>
#include <string>

namespace ov::ovc {

class CompileError : public std::runtime_error {
 public:
  CompileError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

}  // namespace ov::ovc
