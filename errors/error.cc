/*
 * Turns message texts into shared immutable error objects; each call makes a new one, so two
 * errors with equal text still differ under ==.
 */
#include "errors/error.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace zuv {
namespace {

class textError final : public ErrorValue {
 public:
  explicit textError(std::string text) : text_(std::move(text)) {}
  std::string Error() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

error NewError(std::string message) { return std::make_shared<const textError>(std::move(message)); }

const error ErrEndOfInput = NewError("EOF");
const error ErrUnexpectedEndOfInput = NewError("unexpected EOF");

error NewPathError(const std::string& op, const std::string& path, int errnum) {
  // The C library capitalises its descriptions; our messages begin in lower case.
  std::string reason = std::strerror(errnum);
  // An empty text has no first character to change, and tolower needs the cast because a negative
  // char is outside its domain.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return NewError(op + " " + path + ": " + reason);
}

}  // namespace zuv
