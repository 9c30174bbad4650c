// The language server's JSON reader reads long strings itself: whatever it is given, valid or
// not, it must give what nlohmann::json::parse gives. Read here with every string counted as
// long, so that each text goes the reader's own way.
#include "zuvls/json_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zuv::ls {
namespace {

using nlohmann::json;

void expectAsNlohmann(const std::string& text, size_t longString = 0) {
  const json want = json::parse(text, nullptr, false);
  const json got = ReadJson(text, longString);
  ASSERT_EQ(got.is_discarded(), want.is_discarded()) << text;
  if (!want.is_discarded()) {
    EXPECT_EQ(got, want) << text;
    EXPECT_EQ(got.dump(), want.dump()) << text;  // the kinds of number too
  }
}

TEST(JsonReader, GivesWhatNlohmannGives) {
  const std::string texts[] = {
      // Values of every kind, strings in every place.
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.zuv","version":1,"text":"LINE NUMBER ONE CODE READ\n"}}})",
      R"(["", "a", {"": ""}, [["x"]], 1, -1, 18446744073709551615, 1.5e3, true, false, null])",
      R"("a lone string")",
      R"(  {"k" : "v" , "k2"	:	"v2"}  )",
      R"({"a":"1","a":"2"})",  // the last of two equal keys
      R"({"key": {"key": "key"}, "key2": ["key", "key"]})",
      // Escapes, surrogate pairs, characters of two to four bytes.
      R"(["\" \\ \/ \b \f \n \r \t", "\u0041\u00e9\u20AC\uD834\uDD1E", "\u0000", "é€𝄞", "a\\", "\\\"\\"])",
      R"({"text":"\\\\\"\\"})",
      // Malformed strings: the reader must refuse them as nlohmann does.
      "[\"a\x01\"]",  // a control character
      "[\"tab\there\"]",
      R"(["\x"])",
      R"(["\u12"])",
      R"(["\u12G4"])",
      R"(["\uD800"])",        // a high surrogate alone
      R"(["\uD800\u0041"])",  // followed by no low one
      R"(["\uDC00"])",        // a low surrogate first
      R"(["\uD800\uDBFF"])",
      "[\"\xff\"]",              // invalid UTF-8
      "[\"\xc0\xaf\"]",          // an overlong form
      "[\"\xed\xa0\x80\"]",      // an encoded surrogate
      "[\"\xe2\x82\"]",          // a sequence cut short
      "[\"\xf4\x90\x80\x80\"]",  // above U+10FFFF
      // Malformed around the strings.
      R"(["unterminated)",
      R"(["a" "b"])",
      R"({"a" "b"})",
      R"(["a": "b"])",
      R"({"a": "b",})",
      R"("a" "b")",
      R"({"a":"b"} x)",
      R"({"a":tru"b"})",
      "",
      "\"",
      R"(["a\"])",
  };
  for (const std::string& text : texts) {
    expectAsNlohmann(text);
    expectAsNlohmann(text, 2);
  }
}

TEST(JsonReader, RandomValuesAndTheirCorruptionsReadAsNlohmannReadsThem) {
  std::mt19937 random(5);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "\"",
                                "\\",
                                "/",
                                "\n",
                                "\t",
                                std::string(1, '\0'),
                                "\x7f",
                                "\xc3\xa9",
                                "\xe2\x82\xac",
                                "\xf0\x9d\x84\x9e",
                                "LINE NUMBER ONE"};
  auto randomString = [&] {
    std::string s;
    for (int n = pick(40); n > 0; --n) s += pieces[pick(static_cast<int>(std::size(pieces)))];
    return s;
  };
  // A value a few levels deep, through a work list of the containers still to fill.
  auto randomValue = [&] {
    json root = json::object();
    std::vector<json*> todo{&root};
    for (int made = 0; !todo.empty() && made < 40; ++made) {
      json& in = *todo.back();
      if (pick(3) == 0) {
        todo.pop_back();
        continue;
      }
      json v;
      switch (pick(6)) {
        case 0: v = randomString(); break;
        case 1: v = pick(1000) - 500; break;
        case 2: v = pick(2) == 0; break;
        case 3: v = nullptr; break;
        case 4: v = json::array(); break;
        default: v = json::object(); break;
      }
      json* placed;
      if (in.is_array()) {
        in.push_back(std::move(v));
        placed = &in.back();
      } else {
        placed = &(in[randomString()] = std::move(v));
      }
      if (placed->is_structured()) todo.push_back(placed);
    }
    return root;
  };
  for (int round = 0; round < 300; ++round) {
    const json value = randomValue();
    const bool ascii = pick(2) == 0;
    std::string text = value.dump(pick(2) == 0 ? -1 : 2, ' ', ascii);
    expectAsNlohmann(text, static_cast<size_t>(pick(8)));
    // The same text with a few bytes changed, dropped or doubled.
    for (int n = 1 + pick(3); n > 0 && !text.empty(); --n) {
      const auto at = static_cast<size_t>(pick(static_cast<int>(text.size())));
      switch (pick(3)) {
        case 0: text[at] = pieces[pick(static_cast<int>(std::size(pieces)))][0]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, text[at]); break;
      }
    }
    expectAsNlohmann(text, static_cast<size_t>(pick(8)));
  }
}

TEST(JsonReader, ALongTextOfEveryKindOfCharacter) {
  // Long enough for the reader's word-at-a-time path, with the characters that stop it at
  // every alignment.
  std::string text;
  const std::string pieces[] = {"LINE NUMBER ONE ", "\xc3\xa9", "\xe3\x80\x80", "\xf0\x9d\x92\xb5", "\n"};
  for (int i = 0; i < 5000; ++i) text += pieces[(i * 7 + i / 3) % std::size(pieces)];
  for (bool ascii : {false, true}) {
    const std::string message = json{{"params", {{"text", text}, {"uri", "file:///x"}}}}.dump(-1, ' ', ascii);
    expectAsNlohmann(message, kLongString);
    EXPECT_EQ(ReadJson(message)["params"]["text"], text);
  }
}

}  // namespace
}  // namespace zuv::ls
