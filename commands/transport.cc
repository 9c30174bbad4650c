#include "commands/transport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "bitio/fd.h"

namespace zuv::commands {

// Overwrites the buffer from its start, so call it only when pos_ == end_. End of input and
// failure both return false and leave the buffer empty.
bool Transport::fill() {
  for (;;) {
    const ssize_t n = ::read(in_, buf_, sizeof buf_);
    if (n > 0) {
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && bitio::AwaitReady(in_, POLLIN)) continue;
    return false;
  }
}

int Transport::next() {
  if (pos_ == end_ && !fill()) return -1;
  // Through unsigned char, byte 0xFF comes back as 255 and not as the -1 that means the end.
  return static_cast<unsigned char>(buf_[pos_++]);
}

bool Transport::InputWaiting() {
  // poll knows nothing of bytes already moved into buf_, so these are checked first.
  if (pos_ < end_) return true;
  pollfd p{in_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

Transport::Got Transport::Read(std::string& body) {
  // What is left of a refused body goes first, unread.
  while (skip_ > 0) {
    if (pos_ == end_ && !fill()) return Got::End;
    const size_t n = std::min(skip_, end_ - pos_);
    pos_ += n;
    skip_ -= n;
  }
  // The header: lines up to an empty one. A line is at most a few hundred bytes in practice;
  // a longer one is cut, so that a header never grows without bound.
  constexpr size_t kLineLimit = 1024;
  bool sawField = false, malformed = false, unknownLength = false;
  std::optional<uint64_t> length;  // saturated at UINT64_MAX
  for (;;) {
    std::string line;
    int c;
    while ((c = next()) != -1 && c != '\n')
      if (line.size() < kLineLimit) line += static_cast<char>(c);
    if (c == -1) return Got::End;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (resync_) {
      // After a header whose body could not be found: nothing counts before the next
      // Content-Length, which may follow the unread body on its line.
      const size_t at = lower(line).find("content-length:");
      if (at == std::string::npos) continue;
      line.erase(0, at);
      resync_ = false;
    }
    if (line.empty()) {
      if (!sawField) continue;  // blank lines between messages
      break;
    }
    sawField = true;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      malformed = true;
      continue;
    }
    if (lower(std::string_view(line).substr(0, colon)) != "content-length") continue;
    std::string_view value = std::string_view(line).substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    uint64_t n = 0;
    bool digits = !value.empty();
    for (char ch : value) {
      if (ch < '0' || ch > '9') {
        digits = false;
        break;
      }
      n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + static_cast<uint64_t>(ch - '0');
    }
    // Two lengths that differ leave the body's end unknown, as a length that is no number does.
    if (!digits || (length && *length != n)) unknownLength = true;
    if (digits) length = n;
  }
  if (unknownLength || !length) {
    resync_ = true;
    return Got::BadHeader;
  }
  if (*length > kLimit) {
    skip_ = static_cast<size_t>(std::min<uint64_t>(*length, SIZE_MAX));
    return Got::TooLarge;
  }
  if (malformed) {
    // The body's size is known: it is passed over, and the next message is read as it comes.
    skip_ = static_cast<size_t>(*length);
    return Got::BadHeader;
  }
  body.clear();
  body.reserve(*length);
  while (body.size() < *length) {
    if (pos_ == end_ && !fill()) return Got::End;
    const size_t n = std::min(static_cast<size_t>(*length) - body.size(), end_ - pos_);
    body.append(buf_ + pos_, n);
    pos_ += n;
  }
  return Got::Message;
}

bool Transport::Write(std::string_view body) {
  std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  message += body;
  std::string_view rest = message;
  while (!rest.empty()) {
    const ssize_t n = ::write(out_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && bitio::AwaitReady(out_, POLLOUT)) continue;
    return false;
  }
  return true;
}

}  // namespace zuv::commands
