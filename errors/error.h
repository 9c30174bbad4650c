// Error values shared by every part of zuv: the bit streams, the front end and the interpreter.
// An error is a reference to an immutable object with a message; "no error" is the empty reference.
// Fixed errors are single objects made once at start-up and recognised by identity (==).
#pragma once

#include <memory>
#include <string>

namespace zuv {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  // The message text: lower case, no final period.
  virtual std::string Error() const = 0;
};

using error = std::shared_ptr<const ErrorValue>;

// A new error whose message is exactly `message`.
error NewError(std::string message);

// The end of a byte or character stream: "EOF".
extern const error ErrEndOfInput;
// A stream that ended in the middle of something: "unexpected EOF".
extern const error ErrUnexpectedEndOfInput;

// The error of a failed system call on a named file, as "OP PATH: reason" (reason from errno).
error NewPathError(const std::string& op, const std::string& path, int errnum);

}  // namespace zuv
