#include "zuvls/json_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "text/quote.h"
#include "text/utf8.h"

namespace zuv::ls {
namespace {

using nlohmann::json;
constexpr size_t npos = std::string_view::npos;

// JSON's white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The closing quote of the string that opens at `open`: the first quote after it that no
// backslash escapes (one behind an even run of backslashes), or npos.
size_t stringEnd(std::string_view text, size_t open) {
  for (size_t from = open + 1;;) {
    const size_t quote = text.find('"', from);
    if (quote == npos) return npos;
    size_t backslashes = 0;
    while (quote - backslashes > open + 1 && text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    from = quote + 1;
  }
}

bool hex4(const char* p, const char* end, uint32_t& value) {
  if (end - p < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  return true;
}

// Whether the eight bytes hold a control character, a quote, a backslash or a byte of a
// multi-byte character: anything but a character that stands for itself.
bool special(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x; };
  const uint64_t below20 = (w - kOnes * 0x20) & ~w;
  return ((below20 | w | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\'))) & kHighs) != 0;
}

// The value of the string written between p and end (its quotes excluded), appended to out;
// false when it is no JSON string: a control character, a bad escape, a lone surrogate or
// invalid UTF-8, as nlohmann's reader refuses them.
bool decodeString(const char* p, const char* const end, std::string& out) {
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    const char* const run = p;
    uint64_t word;
    while (end - p >= 8 && (std::memcpy(&word, p, 8), !special(word))) p += 8;
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++p;
    }
    out.append(run, p);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const utf8::decoded d =
          utf8::Decode(reinterpret_cast<const unsigned char*>(p), static_cast<size_t>(end - p));
      if (d.invalid()) return false;
      out.append(p, static_cast<size_t>(d.size));
      p += d.size;
      continue;
    }
    if (c != '\\' || end - p < 2) return false;  // a control character (or a quote, never here)
    const char escaped = p[1];
    p += 2;
    switch (escaped) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t unit;
        if (!hex4(p, end, unit)) return false;
        p += 4;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate first
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          uint32_t low;
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, low) || low < 0xDC00 ||
              low > 0xDFFF)
            return false;
          p += 6;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUTF8(out, unit);
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Builds the value from nlohmann's events as json::parse does, and gives the string values
// that were read here beforehand (their text emptied) their values: `lifted[k]` belongs to the
// string value numbered `at[k]`, counting the text's string values from 0 in text order.
class builder {
 public:
  builder(json& root, std::vector<std::string>& lifted, const std::vector<size_t>& at)
      : root_(root), lifted_(lifted), at_(at) {}

  bool null() { return value(nullptr); }
  bool boolean(bool b) { return value(b); }
  bool number_integer(json::number_integer_t n) { return value(n); }
  bool number_unsigned(json::number_unsigned_t n) { return value(n); }
  bool number_float(json::number_float_t n, const json::string_t&) { return value(n); }
  bool string(json::string_t& s) {
    const size_t k = next_;
    if (k < at_.size() && at_[k] == values_++) {
      ++next_;
      return value(std::move(lifted_[k]));
    }
    return value(std::move(s));
  }
  bool binary(json::binary_t& b) { return value(json::binary(std::move(b))); }
  bool start_object(size_t) { return open(json::object()); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(size_t, const std::string&, const Exception&) {
    errored_ = true;
    return false;
  }

  bool Errored() const { return errored_; }

 private:
  template <class Value>
  bool value(Value&& v) {
    put(std::forward<Value>(v));
    return true;
  }
  // The new value's place: the root, the end of the array or the member named by the key.
  template <class Value>
  json* put(Value&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(v));
      return &root_;
    }
    json& in = *open_.back();
    if (in.is_array()) {
      in.get_ref<json::array_t&>().emplace_back(std::forward<Value>(v));
      return &in.get_ref<json::array_t&>().back();
    }
    json& member = in.get_ref<json::object_t&>()[key_];
    member = json(std::forward<Value>(v));
    return &member;
  }
  bool open(json container) {
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<std::string>& lifted_;
  const std::vector<size_t>& at_;
  std::vector<json*> open_;  // the containers being filled, innermost last
  std::string key_;
  size_t values_ = 0, next_ = 0;
  bool errored_ = false;
};

}  // namespace

json ReadJson(std::string_view text, size_t longString) {
  // The string values, counted in text order, and the long ones among them. A string is a key
  // when a colon follows it; nlohmann reports a text in which that misleads as malformed.
  std::vector<std::pair<size_t, size_t>> spans;  // the long ones: opening and closing quote
  std::vector<size_t> at;                        // their numbers among the string values
  size_t values = 0;
  for (size_t open = text.find('"'); open != npos;) {
    const size_t close = stringEnd(text, open);
    if (close == npos) break;  // unterminated: nlohmann's reader says so
    size_t after = close + 1;
    while (after < text.size() && isSpace(text[after])) ++after;
    if (after == text.size() || text[after] != ':') {
      if (close - open - 1 >= longString) {
        spans.emplace_back(open, close);
        at.push_back(values);
      }
      ++values;
    }
    open = text.find('"', close + 1);
  }
  if (spans.empty()) return json::parse(text, nullptr, false);

  std::vector<std::string> lifted(spans.size());
  std::string rest;  // the text with the long strings emptied
  size_t from = 0;
  for (size_t k = 0; k < spans.size(); ++k) {
    const auto [open, close] = spans[k];
    if (!decodeString(text.data() + open + 1, text.data() + close, lifted[k]))
      return json::parse(text, nullptr, false);
    rest.append(text.substr(from, open + 1 - from));
    from = close;
  }
  rest.append(text.substr(from));

  json result;
  builder b(result, lifted, at);
  json::sax_parse(rest, &b);
  if (b.Errored()) return json(json::value_t::discarded);
  return result;
}

}  // namespace zuv::ls
