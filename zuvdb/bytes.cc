// The text forms of bytes and bits.
#include "zuvdb/bytes.h"

#include <cstdio>

#include "control/describe.h"

namespace zuv::debugger {

// Turns bytes, bits and recorded writes into display text, each function building its own string
// with no shared state. Dump offsets start at `base`, and bytes outside printable ASCII show as
// dots.
std::string HexDump(std::string_view bytes, uint64_t base) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t row = 0; row < bytes.size(); row += 16) {
    std::string_view part = bytes.substr(row, 16);
    char offset[32];
    snprintf(offset, sizeof offset, "  %06llx  ", static_cast<unsigned long long>(base + row));
    out += offset;
    for (size_t i = 0; i < 16; ++i) {
      if (i < part.size()) {
        // Where char is signed, a byte from 0x80 up would otherwise give a negative index into
        // kHex.
        const auto b = static_cast<unsigned char>(part[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
        out += ' ';
      } else {
        // As wide as two digits and a space, so the text column of a short last row stays aligned.
        out += "   ";
      }
    }
    out += " |";
    for (char c : part) out += c >= 0x20 && c < 0x7f ? c : '.';
    out += "|\n";
  }
  return out;
}

std::string ByteForm(uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out{kHex[b >> 4], kHex[b & 15]};
  if (b >= 0x20 && b < 0x7f) {
    out += " \"";
    if (b == '"' || b == '\\') out += '\\';
    out += static_cast<char>(b);
    out += '"';
  }
  return out;
}

std::string BitsForm(uint8_t bits, unsigned count) {
  std::string out;
  // Highest bit first: bits 6 with count 4 gives "0110", and count 0 gives an empty string.
  for (unsigned i = count; i-- > 0;) out += (bits >> i) & 1 ? '1' : '0';
  return out;
}

std::string Counted(uint64_t n, const char* what) {
  std::string out;
  AppendDecimal(out, n);
  return out + " " + what + (n == 1 ? "" : "s");
}

std::string ChangeForm(const Write& w) {
  std::string text = StateForm(w.before) + " -> " + StateForm(w.after);
  if (w.kind == Write::Marked) text += " (read while unassigned)";
  // The input position counts bits, so 19 reads as byte 2 bit 3.
  if (w.kind == Write::Read) text += ", input byte " + Decimal(w.input / 8) + " bit " + Decimal(w.input % 8);
  return text;
}

}  // namespace zuv::debugger
