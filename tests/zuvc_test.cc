// zuvc: its messages (exact texts, every error of a file), its command line as a user runs it,
// the run-time errors of compiled programs under zuv, the examples against the reference
// evaluator, and a sample of the random-program differential.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/source_map.h"
#include "nib_programs.h"
#include "zuvc/compiler.h"

namespace {

namespace fs = std::filesystem;

// Compiles the text from memory under the name t.nib, so expected messages begin with that name,
// and returns the whole report as one string. A source that draws no diagnostics gives the empty
// string, which LongChainsCompile relies on.
std::string Messages(const std::string& source) {
  nib::CompileOptions o;
  return nib::Compile("t.nib", source, o)->Report();
}

// One source and its complete report. The two are compared for equality, so an extra warning, a
// missing note or a caret moved by one column fails the case.
struct MessageCase {
  const char* source;
  const char* messages;
};

// Each source with everything zuvc says about it.
const MessageCase kMessages[] = {
    {"fn main() {\n  x = 1;\n}\n", "t.nib:2:3: error: unknown name 'x'\n  x = 1;\n  ^\n"},
    {"fn main() {\n  var a: u8 = 1;\n  if a { put(a); }\n}\n",
     "t.nib:3:6: error: a condition must be a bit, not a u8: compare it, as in x != 0\n  if a { put(a); }\n  "
     "   ^\n"},
    {"fn main() {\n  var a: u8 = 300;\n}\n",
     "t.nib:2:15: error: constant 300 does not fit in u8 of 'a'\n  var a: u8 = 300;\n              ^\n"},
    {"fn f(a: u8) -> u8 { return a; }\nfn main() {\n  put(f(1, 2));\n}\n",
     "t.nib:3:7: error: 'f' takes 1 argument, not 2\n  put(f(1, 2));\n      ^\n"},
    // Every error of the file, in order, not only the first.
    {"fn main() {\n  var a: u8 = b;\n  a = c;\n  break;\n}\n",
     "t.nib:2:15: error: unknown name 'b'\n  var a: u8 = b;\n              ^\n"
     "t.nib:3:7: error: unknown name 'c'\n  a = c;\n      ^\n"
     "t.nib:4:3: error: 'break' outside a loop\n  break;\n  ^\n"},
    // After a syntax error the parser goes on with the next statement.
    {"fn main() {\n  var a: u8 = ;\n  a = 1 +;\n  put(a);\n}\n",
     "t.nib:2:15: error: expected an expression, found ';'\n  var a: u8 = ;\n              ^\n"
     "t.nib:3:10: error: expected an expression, found ';'\n  a = 1 +;\n         ^\n"},
    {"fn main() {\n  var a: u32 = 5;\n  var b: u8 = a;\n  put(b);\n}\n",
     "t.nib:3:15: warning: implicit truncation from u32 to u8 in 'b'; write u8(...) if it is meant\n"
     "  var b: u8 = a;\n              ^\n"},
    {"const N = 4;\nfn main() {\n  N = 5;\n}\n",
     "t.nib:3:3: error: cannot assign to constant 'N'\n  N = 5;\n  ^\n"},
    // A diagnostic of the whole file names no line.
    {"fn f() {}\n", "t.nib: error: the program has no function main\n"},
    {"var a: u8[4];\nfn main() {\n  a[4] = 1;\n}\n",
     "t.nib:3:5: error: index 4 is out of range for 'a' of 4 elements\n  a[4] = 1;\n    ^\n"},
    {"fn main() {\n  print(\"abc);\n}\n",
     "t.nib:2:9: error: unterminated string\n  print(\"abc);\n        ^\n"
     "t.nib:3:1: error: expected ')', found '}'\n}\n^\n"},
    {"import \"no/such.nib\";\nfn main() {}\n",
     "t.nib:1:8: error: cannot find module \"no/such.nib\"\nimport \"no/such.nib\";\n       ^\n"},
    // A path is quoted as zuv quotes texts: a line feed in it cannot split the message.
    {"import \"a\\nb\";\nfn main() {}\n",
     "t.nib:1:8: error: cannot find module \"a\\nb\"\nimport \"a\\nb\";\n       ^\n"},
    {"fn main() {\n  var x: u65 = 1;\n}\n",
     "t.nib:2:10: error: a word has 1 to 64 bits: 'u65' is no type\n  var x: u65 = 1;\n         ^\n"},
    {"fn f() -> u8 { put(1); }\nfn main() { f(); }\n",
     "t.nib:1:24: warning: control can reach the end of 'f' without a return; it returns 0 then\n"
     "fn f() -> u8 { put(1); }\n                       ^\n"},
    {"fn main() {\n  var a: u8 = 1;\n  var b: u8 = a << a;\n}\n",
     "t.nib:3:20: error: a shift's amount must be a constant\n  var b: u8 = a << a;\n                   ^\n"},
    {"fn main() {\n  if 1 < 2 < 3 {}\n}\n",
     "t.nib:2:12: error: comparisons do not chain: use && between them, or parentheses\n  if 1 < 2 < 3 {}\n"
     "           ^\n"},
    // In order of place, the token reader's errors among the parser's.
    {"fn main() {\n  var \xc3\xa9: u8 = 1;\n  print(\"abc\n}\n",
     "t.nib:2:7: error: unexpected character byte 0xc3\n  var \xc3\xa9: u8 = 1;\n      ^\n"
     "t.nib:2:8: error: expected name, found ':'\n  var \xc3\xa9: u8 = 1;\n       ^\n"
     "t.nib:3:9: error: unterminated string\n  print(\"abc\n        ^\n"
     "t.nib:4:1: error: expected ')', found '}'\n}\n^\n"},
    // The checker's too: a constant's error comes where the constant is.
    {"fn main() { put(x); }\nconst C: u8 = 300;\n",
     "t.nib:1:17: error: unknown name 'x'\nfn main() { put(x); }\n                ^\n"
     "t.nib:2:15: error: constant 300 does not fit in u8 of constant 'C'\nconst C: u8 = 300;\n              "
     "^\n"},
    // A note stays after its error.
    {"fn main() {}\nvar a: u8;\nvar a: u8;\n",
     "t.nib:3:5: error: 'a' is already defined\nvar a: u8;\n    ^\n"
     "t.nib:2:5: note: 'a' was defined here\nvar a: u8;\n    ^\n"},
    // Tabs, quotes and backslashes as written; control characters escaped.
    {"fn main() {\n\tprint(\"a\\n\x1b[2J\"); put(y);\n}\n",
     "t.nib:2:24: error: unknown name 'y'\n\tprint(\"a\\n\\x1b[2J\"); put(y);\n\t"
     "                         ^\n"},
};

TEST(ZuvcMessages, ExactTexts) {
  // EXPECT rather than ASSERT, so one changed message does not hide the others; the source is
  // printed to tell which case failed.
  for (const MessageCase& c : kMessages) EXPECT_EQ(Messages(c.source), c.messages) << c.source;
}

// A long source line is quoted only around the caret.
TEST(ZuvcMessages, ALongLineIsQuotedAroundTheCaret) {
  // "fn main() {" is 11 characters, so after 5000 blanks put( takes columns 5012 to 5015 and y
  // stands at 5016.
  const std::string before(5000, ' '), after(5000, ' ');
  const std::string m = Messages("fn main() {" + before + "put(y);" + after + "}\n");
  // The quoted part is 200 characters: 96 blanks and put( make 100 before the y, then y itself, );
  // and 97 blanks make another 100. The caret's line is indented by 103, the 100 characters before
  // y plus the three dots in front.
  EXPECT_EQ(m, "t.nib:1:5016: error: unknown name 'y'\n..." + std::string(96, ' ') + "put(y);" +
                   std::string(97, ' ') + "...\n" + std::string(103, ' ') + "^\n");
}

// Input nested far beyond the bound must come back as a diagnostic while the process survives. The
// texts are searched for rather than compared whole, since other messages may stand in the same
// report.
TEST(ZuvcMessages, DeepNestingIsAnErrorNotACrash) {
  std::string deep = "fn main() {\n  var a: u8 = ";
  for (int i = 0; i < 100000; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 100000; ++i) deep += ")";
  deep += ";\n}\n";
  EXPECT_NE(Messages(deep).find("error: nesting deeper than 200 levels"), std::string::npos);
  // The same bound for blocks, which nest as statements and not as expressions.
  std::string blocks = "fn main() ";
  for (int i = 0; i < 100000; ++i) blocks += "{";
  for (int i = 0; i < 100000; ++i) blocks += "}";
  EXPECT_NE(Messages(blocks).find("error: nesting deeper than 200 levels"), std::string::npos);
  // A chain of operators is as deep as it is long: refused past the bound, whatever the
  // operator, and the walks over the tree stay shallow.
  for (const char* op : {" + x", " && b", " - 1", " * x"}) {
    // The chain stands in the declaration of y, the fourth line of the source, hence the search
    // for t.nib:4: below. Some operators do not suit the operand types; other complaints about
    // them do not matter here, as the two searches ask just for the place and the depth message.
    std::string chain = "fn main() {\n  var x: u8 = get();\n  var b: bit = 1;\n  var y: u8 = u8(x";
    for (int i = 0; i < 30000; ++i) chain += op;
    chain += ");\n  put(y);\n}\n";
    EXPECT_NE(Messages(chain).find("t.nib:4:"), std::string::npos) << op;
    EXPECT_NE(
        Messages(chain).find(": error: an expression deeper than 200 levels (each operator counts one): "
                             "split it into several statements\n"),
        std::string::npos)
        << op;
  }
}

// Below the bound a chain compiles, and its program computes what the evaluator does; an
// else-if chain nests nothing, however long.
TEST(ZuvcMessages, LongChainsCompile) {
  // With 190 operators the sum stays under the bound of 200 that the test above runs into. Raising
  // the count past the bound would turn this into a program that does not compile.
  std::string sum = "fn main() {\n  var x: u8 = get();\n  var y: u8 = x";
  for (int i = 0; i < 190; ++i) sum += i % 2 ? " + x" : " ^ 5";
  sum += ";\n  put(y);\n}\n";
  nibtest::Verdict v = nibtest::Differ(sum, "\x07");
  // A skipped comparison must not count as a pass, so both flags are checked.
  EXPECT_TRUE(v.same && !v.skipped) << v.detail;
  // Builds one branch for each value a u8 can have: 0 prints 1, and i prints i * 7 cut to eight
  // bits, so that the constant fits put. Input 0x80 prints 896 & 255 = 128 and input 0xff prints
  // 1785 & 255 = 249. The closing else is there for its syntax, as no value is left for it.
  std::string dispatch = "fn main() {\n  var c: u8 = get();\n  if c == 0 { put(1); }";
  for (int i = 1; i < 256; ++i)
    dispatch += " else if c == " + std::to_string(i) + " { put(" + std::to_string((i * 7) & 255) + "); }";
  dispatch += "\n  else { put(0); }\n}\n";
  // An empty report shows that 255 else-ifs in a row do not count towards the 200 levels, and that
  // no warning is given either.
  EXPECT_EQ(Messages(dispatch), "");
  for (const char* in : {"\x00", "\x01", "\x80", "\xff"}) {
    nibtest::Verdict d = nibtest::Differ(dispatch, in);
    EXPECT_TRUE(d.same && !d.skipped) << d.detail;
  }
}

// ---- The command, as a user runs it ----

class ZuvcCommand : public ::testing::Test {
 protected:
  // Gives each test its own new folder, so tests that use the same file names do not meet. The
  // pattern is an array and not a pointer to a literal because mkdtemp writes the chosen name over
  // the X's.
  void SetUp() override {
    char pattern[] = "/tmp/zuvc-test-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  // gtest calls this after a failed ASSERT too, so the folder goes away whatever the test's
  // result; to look at the files of a failure, keep it from running.
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces the file if it exists. The stream is a temporary, closed at the end of the statement,
  // so the text is on disk before a command runs. A subfolder in the name must already exist.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as the empty string, so an empty result does not prove that
  // a file exists; tests that care ask fs::exists.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs `command` in the folder with standard input from `in`; the exit status.
  int Run(const std::string& command, const std::string& in = "") {
    // The input goes through a file called stdin, and the outputs land in stdout and stderr beside
    // it. Each run overwrites all three, so Read must be called before the next Run if its output
    // matters.
    Write("stdin", in);
    // The shell splits the command at blanks, which is how "hi.nib -o out.zuv" becomes three
    // arguments; names with blanks or shell characters would need quoting. The cd happens in the
    // child, so the test's own working folder stays as it is, and a relative path to a binary
    // would be looked up in the temporary folder.
    std::string line = "cd " + dir_.string() + " && " + command + " <stdin >stdout 2>stderr";
    int status = std::system(line.c_str());
    // -1 stands for a shell that did not exit normally, and differs from the 0, 1 and 2 that the
    // tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int Compile(const std::string& args) { return Run(std::string(ZUVC_BINARY) + " " + args); }
  int Zuv(const std::string& program, const std::string& in) {
    return Run(std::string(ZUV_BINARY) + " " + program, in);
  }
  fs::path dir_;
};

TEST_F(ZuvcCommand, WritesTheProgramAndItsMap) {
  Write("hi.nib", "fn main() {\n  print(\"hi\\n\");\n}\n");
  ASSERT_EQ(Compile("hi.nib"), 0);
  EXPECT_EQ(Read("stderr"), "");
  EXPECT_TRUE(fs::exists(dir_ / "hi.zuv"));
  // The first 32 characters are the 11 of the version line, the 15 of the program line and the
  // word source. What follows depends on the source and is left out of the comparison.
  EXPECT_EQ(Read("hi.zuv.map").substr(0, 32), "zuvc-map\t1\nprogram\thi.zuv\nsource");
  ASSERT_EQ(Zuv("hi.zuv", ""), 0);
  EXPECT_EQ(Read("stdout"), "hi\n");
  // hi.zuv from the first compilation stays in place, since -o sends this one elsewhere; the last
  // check of the test reads it again.
  ASSERT_EQ(Compile("hi.nib -o out.zuv --no-map"), 0);
  EXPECT_TRUE(fs::exists(dir_ / "out.zuv"));
  EXPECT_FALSE(fs::exists(dir_ / "out.zuv.map"));
  // With - as its output the compiler writes the program to standard output, byte for byte what it
  // wrote to hi.zuv.
  ASSERT_EQ(Compile("hi.nib -o -"), 0);
  EXPECT_EQ(Read("stdout"), Read("hi.zuv"));
}

TEST_F(ZuvcCommand, ErrorsExitWithStatusOneAndWriteNothing) {
  Write("bad.nib", "fn main() {\n  put(y);\n}\n");
  EXPECT_EQ(Compile("bad.nib"), 1);
  EXPECT_EQ(Read("stderr"), "bad.nib:2:7: error: unknown name 'y'\n  put(y);\n      ^\n");
  // A failed compilation must not leave a program behind that a later step could run by mistake.
  EXPECT_FALSE(fs::exists(dir_ / "bad.zuv"));
  EXPECT_EQ(Compile("missing.nib"), 1);
  EXPECT_EQ(Read("stderr"), "zuvc: error: cannot read missing.nib: No such file or directory\n");
  EXPECT_EQ(Compile(""), 2);  // no file: a usage error
  // 300 fits a u9, whose largest value is 511, so the declaration is accepted; put then narrows
  // the value to a u8, which draws the warning. The same source exits with 0 as it is and with 1
  // under --Werror.
  Write("warn.nib", "fn main() {\n  var a: u9 = 300;\n  put(a);\n}\n");
  EXPECT_EQ(Compile("warn.nib"), 0);
  EXPECT_NE(Read("stderr").find("warning: implicit truncation from u9 to u8"), std::string::npos);
  EXPECT_EQ(Compile("warn.nib --Werror"), 1);
}

// Sources that cannot be read as one (an endless device, a folder) and outputs that would
// overwrite the source are refused, and the source is left as it was.
TEST_F(ZuvcCommand, RefusesWhatItCannotReadAndOutputsOverTheSource) {
  Write("a.nib", "fn main() { put(65); }\n");
  Write("m.zuv.map", "fn main() { put(65); }\n");  // its map would be itself
  fs::create_directory(dir_ / "folder");
  // A module past the bound is refused before it is read (a sparse file: no disk taken).
  Write("huge.nib", "");
  // One byte more than 64 MiB, the smallest size that must be refused.
  fs::resize_file(dir_ / "huge.nib", (size_t{64} << 20) + 1);
  Write("imports.nib", "import \"huge.nib\";\nfn main() { }\n");
  // Arguments, and the whole of what must then stand on standard error.
  const struct {
    std::string args, stderrText;
  } cases[] = {
      {"/dev/zero", "zuvc: error: cannot read /dev/zero: larger than 64 MiB, the most a source may be\n"},
      {"folder", "zuvc: error: cannot read folder: Is a directory\n"},
      {"a.nib -o a.nib", "zuvc: error: the output a.nib is the source itself\n"},
      {"a.nib -o ./a.nib", "zuvc: error: the output ./a.nib is the source itself\n"},
      {"m.zuv.map -o m.zuv", "zuvc: error: the output m.zuv.map is the source itself\n"},
      {"imports.nib",
       "imports.nib:1:8: error: module \"huge.nib\" is larger than 64 MiB, the most a source may be\n"
       "import \"huge.nib\";\n"
       "       ^\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compile(c.args), 1) << c.args;
    EXPECT_EQ(Read("stderr"), c.stderrText) << c.args;
    // Both sources are read again after every case, not once at the end, so that a case that
    // damaged one is named in the failure.
    EXPECT_EQ(Read("a.nib"), "fn main() { put(65); }\n") << c.args;
    EXPECT_EQ(Read("m.zuv.map"), "fn main() { put(65); }\n") << c.args;
  }
}

TEST_F(ZuvcCommand, ImportsFromTheFolderTheIncludePathAndTheLibrary) {
  fs::create_directory(dir_ / "lib");
  Write("lib/twice.nib", "fn twice(x: u8) -> u8 { return x + x; }\n");
  // twice.nib is imported a second time on purpose: the repeat must not define its function twice.
  Write("main.nib",
        "import \"twice.nib\";\nimport \"std/text.nib\";\nimport \"twice.nib\";\n"
        "fn main() { put(to_upper(twice(48))); }\n");
  // Without -I the module is not found, since it lies in lib and not beside main.nib. This failing
  // run shows that the option is what makes the next one succeed.
  EXPECT_EQ(Compile("main.nib"), 1);
  EXPECT_NE(Read("stderr").find("cannot find module \"twice.nib\""), std::string::npos);
  ASSERT_EQ(Compile("main.nib -I lib"), 0) << Read("stderr");
  ASSERT_EQ(Zuv("main.zuv", ""), 0);
  // 48 + 48 = 96 is the backquote, the character just before 'a' at 97, so to_upper must leave it
  // alone; a range that began one too low would show here.
  EXPECT_EQ(Read("stdout"), "`");
}

// What compiled programs do where they cannot go on: zuv's exit status 2 after their message.
TEST_F(ZuvcCommand, RunTimeErrors) {
  // The first two programs print their own error on standard output and then make zuv stop, which
  // adds its message on standard error. In the first, 500 nested calls pass the limit of 128 after
  // "go" is out; in the second, index 5 is outside 3 elements, so "ok" is not printed. The third
  // reads past its one byte of input and has no message of its own: the A already written stays,
  // and zuv reports EOF.
  struct Case {
    const char* source;
    const char* input;
    const char* out;
    const char* zuvMessageEnd;
  } cases[] = {
      {"fn f(n: u16) { if n != 0 { f(n - 1); } }\nfn main() { print(\"go\\n\"); f(500); }\n", "",
       "go\nerror: recursion deeper than 128 calls\n", "cannot assign to non-lvalue"},
      {"var a: u8[3];\nfn main() { var i: u8 = get(); a[i] = 1; print(\"ok\"); }\n", "\x05",
       "error: index out of range\n", "cannot assign to non-lvalue"},
      {"fn main() { put(get()); put(get()); }\n", "A", "A", "EOF"},
  };
  for (const Case& c : cases) {
    Write("p.nib", c.source);
    ASSERT_EQ(Compile("p.nib"), 0) << Read("stderr");
    EXPECT_EQ(Zuv("p.zuv", c.input), 2) << c.source;
    EXPECT_EQ(Read("stdout"), c.out) << c.source;
    std::string err = Read("stderr");
    // The line feed is part of the search, so the text must end a line of zuv's message; what zuv
    // writes before it is free to change.
    EXPECT_NE(err.find(std::string(c.zuvMessageEnd) + "\n"), std::string::npos) << err;
  }
}

// zuvdb finds the map beside the program and works at the source's level, the zuv level one
// command away.
TEST_F(ZuvcCommand, DebuggerAtSourceLevel) {
  Write("p.nib",
        "fn add(a: u8, b: u8) -> u8 {\n  var s: u8 = a + b;\n  return s;\n}\n"
        "fn main() {\n  var t: u8 = 40;\n  t = add(t, 2);\n  put(t);\n}\n");
  ASSERT_EQ(Compile("p.nib"), 0);
  const char* script =
      "break p.nib:3\nrun\np s\np a\nlist\ns\ns\np t\nrs\np s\nsi\nbreak p.nib:30\nbreak elsewhere.nib:1\n"
      "p v0\nquit\n";
  Run(std::string(ZUVDB_BINARY) + " p.zuv", script);
  const std::string out = Read("stdout"), err = Read("stderr");
  // Each text is looked for anywhere in the output, so their order is not checked. The zuv line
  // numbers after "set at line" and similar words are left out, since they change with the code
  // the compiler generates.
  for (const char* expected :
       {"Start at line 0 (p.nib:5): ", "Breakpoint 1 set at line ", " (p.nib:3 in add): ", "\ns = 42 (u8)\n",
        "\na = 40 (u8)\n", "=> *    3    return s;\n", "        2    var s: u8 = a + b;\n",
        " (p.nib:8 in main): ", "\nt = 42 (u8)\n", "Stepped back to line ", "Stepped to line "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
  // Compared whole: exactly the three refusals that the script provokes, in the script's order,
  // and nothing else on standard error.
  EXPECT_EQ(err,
            "zuvdb: s is a local of add, not visible in main\n"
            "zuvdb: no code at p.nib:30 or in the lines after it\n"
            "zuvdb: the program was not compiled from \"elsewhere.nib\"\n");
  EXPECT_NE(out.find("v0 = "), std::string::npos);  // zuv's own variables as ever
}

#ifdef ZUVLS_BINARY
// zuvls serves Nib documents from the compiler: its diagnostics, hover with the zuv lines a
// source line became, definition and completion.
TEST_F(ZuvcCommand, LanguageServerServesNib) {
  // The length counts the bytes of the body, without the header and the blank line, as the
  // protocol asks. A wrong count would make the server cut the stream in the wrong places and
  // misread every later message.
  auto message = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string uri = "file://" + (dir_ / "p.nib").string();
  // The doubled backslashes put the two characters \n into the text, because it is pasted into a
  // JSON string, where a real line feed is not allowed. The name y is undefined, which gives the
  // first diagnostic.
  const std::string text = "var total: u8;\\nfn main() {\\n  total = total + 1;\\n  put(y);\\n}\\n";
  std::string in =
      message(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})") +
      message(R"({"jsonrpc":"2.0","method":"initialized","params":{}})") +
      message(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":")" + uri +
              R"(","languageId":"nib","version":1,"text":")" + text + R"("}}})") +
      message(
          R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":")" +
          uri + R"("},"position":{"line":2,"character":11}}})") +
      message(
          R"({"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":{"textDocument":{"uri":")" +
          uri + R"("},"position":{"line":2,"character":2}}})") +
      message(
          R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" + uri +
          R"(","version":2},"contentChanges":[{"text":"var total: u8;\nfn main() {\n  total = total + 1;\n}\n"}]}})") +
      message(R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":")" +
              uri + R"("},"position":{"line":2,"character":3}}})") +
      message(R"({"jsonrpc":"2.0","id":5,"method":"shutdown"})") +
      message(R"({"jsonrpc":"2.0","method":"exit"})");
  // The protocol has a server exit with 0 if shutdown came before exit, so the order of the last
  // two messages matters.
  EXPECT_EQ(Run(ZUVLS_BINARY, in), 0) << Read("stderr");
  const std::string out = Read("stdout");
  for (
      const char* expected :
      {R"("message":"unknown name 'y'")", R"("source":"zuvc")",
       R"("range":{"end":{"character":7,"line":3},"start":{"character":6,"line":3}})",
       R"({"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":9,"line":0},"start":{"character":4,"line":0}})",
       R"("label":"print_dec")", R"("label":"total")", R"("diagnostics":[])",
       " zuv lines:\\n```zuv\\nLINE NUMBER "})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}
#endif

// ---- The source map, through the one reader the tools share ----

TEST(ZuvcSourceMap, ReadsBackWhatTheCompilerWrote) {
  const char* source =
      "var total: u16 = 7;\nvar buf: u8[4];\n"
      "fn add(x: u16) -> u16 {\n  var y: u16 = x + 1;\n  return total + y;\n}\n"
      "fn main() {\n  var i: u8 = get();\n  total = add(u16(i));\n  buf[i & 3] = i;\n  "
      "print_dec(total);\n}\n";
  nib::CompileOptions o;
  auto c = nib::Compile("m.nib", source, o);
  ASSERT_TRUE(c->ok()) << c->Report();
  zuv::SourceMap map;
  std::string err;
  ASSERT_TRUE(zuv::ParseSourceMap(nib::SourceMap(*c, "m.zuv"), map, err)) << err;
  EXPECT_EQ(map.program, "m.zuv");
  // The index 0 is passed to Entries below, so a different one must stop the test here.
  ASSERT_EQ(map.File("m.nib"), 0);
  // Each statement of main has an entry; a line of no statement has no record.
  for (int line : {8, 9, 10, 11}) EXPECT_FALSE(map.Entries(0, line).empty()) << line;
  EXPECT_TRUE(map.Entries(0, 2).empty());
  // ASSERT, because the next statement takes the first entry. Entries goes from a source line to
  // zuv lines, and At goes back from a zuv line to its record.
  ASSERT_FALSE(map.Entries(0, 5).empty());
  const zuv::SourceMap::Line* l = map.At(map.Entries(0, 5)[0]);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(map.scopes[l->scope], "add");
  // Looks the name up as seen from a function: x is found from add and gives null from main, while
  // total, asked for from main, is found as a global, whose scope is the empty string.
  const zuv::SourceMap::Var* x = map.Find("x", "add");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->width, 16);
  EXPECT_EQ(map.Find("x", "main"), nullptr);
  const zuv::SourceMap::Var* total = map.Find("total", "main");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->scope, "");
  const zuv::SourceMap::Var* buf = map.Find("buf", "");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(buf->length, 4u);
  // The first and third bits make 1 + 4 = 5, from whichever end they are read.
  EXPECT_EQ(zuv::WordValue({true, false, true}), 5u);

  // Texts the reader must refuse, with the exact reason: nothing at all, another version in the
  // header, a line record with two numbers instead of six, and a complete line record in a map
  // that lists no source. Lines of the map count from 1, the header being the first.
  struct Bad {
    const char* text;
    const char* err;
  } bad[] = {
      {"", "the source map is empty"},
      {"zuvc-map\t2\n", "line 1 of the source map: not a zuvc source map of version 1"},
      {"zuvc-map\t1\nline\t0\t0\n", "line 2 of the source map: a line record needs six numbers"},
      {"zuvc-map\t1\nline\t0\t3\t1\t1\t0\t1\n", "a line of the source map names no source"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(zuv::ParseSourceMap(b.text, map, err)) << b.text;
    EXPECT_EQ(err, b.err);
  }
}

// ---- The examples, against the reference evaluator ----

TEST(ZuvcExamples, PrintWhatTheEvaluatorPrints) {
  // Counts the examples that were really compared, for the check at the end.
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(NIB_EXAMPLES)) {
    if (entry.path().extension() != ".nib") continue;
    // replace_extension changes the path in place, so the two names are made from copies.
    fs::path in = entry.path(), out = entry.path();
    in.replace_extension(".in");
    out.replace_extension(".out");
    // An example without an .in file is passed over and not counted.
    if (!fs::exists(in)) continue;
    auto slurp = [](const fs::path& p) {
      std::ifstream f(p, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      return ss.str();
    };
    nib::CompileOptions o;
    auto c = nib::Compile(entry.path().string(), slurp(entry.path()), o);
    ASSERT_TRUE(c->ok()) << c->Report();
    nib::Outcome want = nib::Evaluate(*c->program, slurp(in), o.stackDepth, 100'000'000);
    EXPECT_EQ(want.status, nib::Outcome::Ended) << entry.path();
    // The evaluator's output is held against the stored .out file; the zuv text of the compilation
    // is not run in this test. A missing .out reads as empty, and so fails for an example that
    // prints something.
    EXPECT_EQ(want.out, slurp(out)) << entry.path();
    ++checked;
  }
  // Without this a wrong or empty folder would pass, as the loop would check nothing. It must be
  // raised when an example with an .in file is added.
  EXPECT_EQ(checked, 5);
}

// ---- The differential, a sample ----

TEST(ZuvcDifferential, RandomProgramsPrintWhatTheEvaluatorPrints) {
  // The seeds are fixed, so a failure comes back on every run and its number is enough to find the
  // program again.
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    std::string program = nibtest::RandomProgram(seed * 1000003);
    std::string input;
    // From 0 to 8 bytes, each cut to its low eight bits: seed 2 gives 74 and 175, and seed 9 gives
    // no input at all, so programs also meet the end of their input.
    for (int i = 0; i < static_cast<int>(seed % 9); ++i) input += static_cast<char>(seed * 37 + i * 101);
    nibtest::Verdict v = nibtest::Differ(program, input);
    // Skipped comparisons are accepted here, unlike in LongChainsCompile. FAIL leaves the test at
    // the first difference, so a program is reduced at most once per run.
    if (!v.same)
      FAIL() << "seed " << seed << ": " << v.detail << "reduced:\n" << nibtest::Reduce(program, input);
  }
}

}  // namespace
