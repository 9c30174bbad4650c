// The language server's latency as an editor sees it: a built zuvls is started and driven over
// its standard input and output, as a client drives it, on generated programs of 10,000 and
// 100,000 lines. It prints medians and 99th percentiles of
//   - keystroke to published diagnostics, for keystrokes that break a keyword and mend it again
//     in a program that parses (each one changes the set the server publishes), and for a new
//     line typed and taken away again a character at a time in a program with an error near
//     its end, which every insertion or deletion before it moves;
//   - hover, completion and definition, each answered on the program as opened;
// and the server's resident memory against the size of the text after opening it, after
// 1,000 edits and after closing it, and the time of one change notification of 1,000 changes.
// Last, the parse as zuv reads a program (ParseFile) against `wc -w` on the same file.
//
// Usage: zuvls_latency [ZUVLS] [LINES...] [--keystrokes N] [--seed S] [--parse]; ZUVLS is the
// zuvls of this build unless given; --parse measures the parse alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lex.h"
#include "tests/numerals.h"

namespace {

using nlohmann::json;
using zuv::testing::Numeral;
using clock_type = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "zuvls_latency: %s\n", why.c_str());
  std::exit(1);
}

// A program of `lines` numbered lines in order, as programs are written: assignments of NAND
// expressions to bit variables (0 to 31), pointer work on address variables (32 to 63), some
// input and output; each line goes on to the next, some by a test of the jump register that may
// also jump back. It parses, and its only diagnostics are its few kinds of variable.
std::string program(size_t lines, std::mt19937_64& rng) {
  const auto bitVar = [&] { return "VARIABLE " + Numeral(rng() % 32); };
  const auto addrVar = [&] { return "VARIABLE " + Numeral(32 + rng() % 32); };
  std::string out;
  for (size_t n = 0; n < lines; ++n) {
    out += "LINE NUMBER " + Numeral(n) + " CODE ";
    switch (rng() % 10) {
      case 0: out += "READ"; break;
      case 1: out += rng() % 2 ? "PRINT ONE" : "PRINT ZERO"; break;
      case 2: out += "THE JUMP REGISTER EQUALS " + bitVar() + " NAND " + bitVar(); break;
      case 3: out += addrVar() + " EQUALS THE ADDRESS OF " + bitVar(); break;
      case 4: out += "THE VALUE AT " + addrVar() + " EQUALS " + bitVar() + " NAND ONE"; break;
      default:
        out += bitVar() + " EQUALS " + bitVar() + " NAND OPEN PARENTHESIS " + bitVar() + " NAND " + bitVar() +
               " CLOSE PARENTHESIS";
    }
    if (n + 1 < lines) {
      if (rng() % 5 == 0)
        out += " GOTO " + Numeral(n + 1) + " IF THE JUMP REGISTER IS ZERO GOTO " + Numeral(rng() % (n + 1)) +
               " IF THE JUMP REGISTER IS ONE";
      else
        out += " GOTO " + Numeral(n + 1);
    }
    out += '\n';
  }
  return out;
}

// The server, spoken to over two pipes.
class server {
 public:
  explicit server(const char* path) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe");
    pid_ = ::fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(path, path, "--stdio", static_cast<char*>(nullptr));
      std::perror(path);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~server() {
    if (to_ >= 0) ::close(to_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

  void send(const json& message) {
    const std::string body = message.dump();
    const std::string bytes = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(to_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) die("the server stopped reading");
      done += static_cast<size_t>(n);
    }
  }

  // The next message from the server.
  json receive() {
    for (;;) {
      const size_t headerEnd = buf_.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const size_t at = buf_.find("Content-Length: ");
        if (at == std::string::npos || at > headerEnd) die("a message without Content-Length");
        const size_t length = std::strtoul(buf_.c_str() + at + 16, nullptr, 10);
        if (buf_.size() >= headerEnd + 4 + length) {
          json message = json::parse(buf_.substr(headerEnd + 4, length));
          buf_.erase(0, headerEnd + 4 + length);
          return message;
        }
      }
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) die("the server ended");
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The response to request id (messages before it are dropped).
  json response(int64_t id) {
    for (;;) {
      json m = receive();
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
  }
  // The diagnostics published for version.
  void diagnosticsOf(int64_t version) {
    for (;;) {
      const json m = receive();
      if (m.value("method", "") == "textDocument/publishDiagnostics" &&
          m["params"].value("version", -1) == version)
        return;
    }
  }

  // Resident memory in bytes.
  size_t resident() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
      if (key == "VmRSS:") {
        size_t kib;
        status >> kib;
        return kib * 1024;
      }
      status.ignore(1 << 20, '\n');
    }
    return 0;
  }

 private:
  pid_t pid_;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

// The client's copy of the text, for positions: lines end at line feeds only (the generated
// text is ASCII, so a column is a byte).
struct text {
  std::string bytes;
  json position(size_t offset) const {
    const size_t start = bytes.rfind('\n', offset == 0 ? std::string::npos : offset - 1);
    const size_t line = static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + offset, '\n'));
    return {{"line", line}, {"character", start == std::string::npos ? offset : offset - start - 1}};
  }
  json range(size_t begin, size_t end) const { return {{"start", position(begin)}, {"end", position(end)}}; }
};

const char* const kUri = "file:///bench/latency.zuv";

class session {
 public:
  session(const char* path, std::string program) : s_(path) {
    t_.bytes = std::move(program);
    s_.send({{"jsonrpc", "2.0"},
             {"id", ++id_},
             {"method", "initialize"},
             {"params", {{"capabilities", json::object()}}}});
    s_.response(id_);
    s_.send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", json::object()}});
  }

  double open() {
    const auto t0 = clock_type::now();
    s_.send({{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument",
                {{"uri", kUri}, {"languageId", "zuv"}, {"version", version_}, {"text", t_.bytes}}}}}});
    s_.diagnosticsOf(version_);
    return seconds(t0);
  }

  // Replaces [begin, end) with s; the seconds until its diagnostics are published.
  double change(size_t begin, size_t end, const std::string& s) {
    const json range = t_.range(begin, end);
    t_.bytes.replace(begin, end - begin, s);
    const auto t0 = clock_type::now();
    s_.send({{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", kUri}, {"version", ++version_}}},
               {"contentChanges", json::array({{{"range", range}, {"text", s}}})}}}});
    s_.diagnosticsOf(version_);
    return seconds(t0);
  }

  // Many changes in one notification, each replacing `from` by `to` at one of the offsets
  // (given in decreasing order, so that each stays where it was); the seconds to its diagnostics.
  double changes(const std::vector<size_t>& offsets, const std::string& from, const std::string& to) {
    json list = json::array();
    for (size_t at : offsets) {
      list.push_back({{"range", t_.range(at, at + from.size())}, {"text", to}});
      t_.bytes.replace(at, from.size(), to);
    }
    const auto t0 = clock_type::now();
    s_.send({{"jsonrpc", "2.0"},
             {"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", kUri}, {"version", ++version_}}},
               {"contentChanges", std::move(list)}}}});
    s_.diagnosticsOf(version_);
    return seconds(t0);
  }

  // A request with these params besides the document.
  double ask(const char* method, json params) {
    params["textDocument"] = {{"uri", kUri}};
    const json message = {
        {"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", std::move(params)}};
    const auto t0 = clock_type::now();
    s_.send(message);
    last_ = s_.response(id_);
    if (last_.contains("error")) die(std::string(method) + ": " + last_["error"].dump());
    return seconds(t0);
  }
  const json& last() const { return last_; }
  json range(size_t begin, size_t end) const { return t_.range(begin, end); }

  double request(const char* method, size_t offset) {
    const json message = {{"jsonrpc", "2.0"},
                          {"id", ++id_},
                          {"method", method},
                          {"params", {{"textDocument", {{"uri", kUri}}}, {"position", t_.position(offset)}}}};
    const auto t0 = clock_type::now();
    s_.send(message);
    const json r = s_.response(id_);
    if (r.contains("error")) die(std::string(method) + ": " + r["error"].dump());
    return seconds(t0);
  }

  void close() {
    s_.send({{"jsonrpc", "2.0"},
             {"method", "textDocument/didClose"},
             {"params", {{"textDocument", {{"uri", kUri}}}}}});
    // The empty set it publishes on closing, then a request answered after it.
    s_.send({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "zuv/none"}, {"params", json::object()}});
    s_.response(id_);
  }

  void stop() {
    s_.send({{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "shutdown"}});
    s_.response(id_);
    s_.send({{"jsonrpc", "2.0"}, {"method", "exit"}});
  }

  const std::string& bytes() const { return t_.bytes; }
  size_t resident() const { return s_.resident(); }

 private:
  static double seconds(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
  }

  server s_;
  text t_;
  int64_t id_ = 0, version_ = 1;
  json last_;
};

struct summary {
  double median, p99;
};
summary summarize(std::vector<double> v) {
  if (v.empty()) return {0, 0};
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  return {at(0.5), at(0.99)};
}

void print(const char* what, const std::vector<double>& samples) {
  const summary s = summarize(samples);
  std::printf("  %-44s median %8.3f ms  p99 %8.3f ms  (%zu)\n", what, s.median * 1e3, s.p99 * 1e3,
              samples.size());
}

// The offsets of the first letters of every keyword in [begin, end) of the text.
std::vector<size_t> letters(const std::string& t, const char* word) {
  std::vector<size_t> out;
  for (size_t at = t.find(word); at != std::string::npos; at = t.find(word, at + 1)) out.push_back(at);
  return out;
}

// ParseFile and `wc -w` on the same file, in turns, six rounds: the best time of each.
void parseAgainstWc(const std::string& source) {
  char path[] = "/tmp/zuvls_latency_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0 || ::write(fd, source.data(), source.size()) != static_cast<ssize_t>(source.size()))
    die("writing the program");
  ::close(fd);
  const auto seconds = [](clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double parse = 1e9, wc = 1e9;
  for (int round = 0; round < 6; ++round) {
    const auto t0 = clock_type::now();
    const zuv::ParseResult r = zuv::ParseFile(path);
    const auto t1 = clock_type::now();
    if (r.err) die("the program does not parse: " + r.err->Error());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* args[] = {const_cast<char*>("wc"), const_cast<char*>("-w"), path, nullptr};
    pid_t pid;
    const auto t2 = clock_type::now();
    if (posix_spawnp(&pid, "wc", &actions, nullptr, args, environ) != 0) die("wc");
    int status;
    ::waitpid(pid, &status, 0);
    const auto t3 = clock_type::now();
    posix_spawn_file_actions_destroy(&actions);
    parse = std::min(parse, seconds(t0, t1));
    wc = std::min(wc, seconds(t2, t3));
  }
  ::unlink(path);
  std::printf("  %-44s %8.1f ms, wc -w %.1f ms: %.2fx\n", "parse (ParseFile), best of 6", parse * 1e3,
              wc * 1e3, parse / wc);
}

void measure(const char* path, size_t lines, int keystrokes, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::string source = program(lines, rng);
  std::printf("%zu lines, %zu bytes\n", lines, source.size());
  session s(path, source);
  const size_t idle = s.resident();
  std::printf("  %-44s %8.3f s\n", "open to first diagnostics", s.open());
  const size_t opened = s.resident();
  // What an editor asks for once a document is open: the whole outline and all the tokens.
  std::printf("  %-44s %8.3f s\n", "document symbols", s.ask("textDocument/documentSymbol", json::object()));
  std::printf("  %-44s %8.3f s\n", "semantic tokens, whole",
              s.ask("textDocument/semanticTokens/full", json::object()));

  std::vector<double> hover, completion, definition, hints;
  const std::vector<size_t> gotos = letters(s.bytes(), "GOTO ");
  const std::vector<size_t> starts = letters(s.bytes(), "LINE");
  for (int i = 0; i < keystrokes; ++i) {
    // The inlay hints of what an editor shows: 60 lines from one of them.
    const size_t first = rng() % starts.size();
    const size_t last = std::min(starts.size() - 1, first + 60);
    hints.push_back(s.ask("textDocument/inlayHint", {{"range", s.range(starts[first], starts[last])}}));
    const size_t at = rng() % s.bytes().size();
    hover.push_back(s.request("textDocument/hover", at));
    // Completion where a keyword begins, as after typing a space.
    const size_t space = s.bytes().rfind(' ', at);
    completion.push_back(s.request("textDocument/completion", space == std::string::npos ? 0 : space + 1));
    definition.push_back(s.request("textDocument/definition", gotos[rng() % gotos.size()] + 5));
  }

  // A keyword broken by an X typed into it, then mended by deleting it: the set changes every
  // time. After each keystroke, the semantic tokens as an editor asks for them then: a delta
  // from the result it has.
  std::vector<double> mend, tokens;
  s.ask("textDocument/semanticTokens/full", json::object());
  std::string result = s.last()["result"]["resultId"];
  const std::vector<size_t> codes = letters(s.bytes(), "CODE ");
  for (int i = 0; i < keystrokes / 2; ++i) {
    const size_t at = codes[rng() % codes.size()] + 2;
    for (const bool typing : {true, false}) {
      mend.push_back(typing ? s.change(at, at, "X") : s.change(at, at + 1, ""));
      tokens.push_back(s.ask("textDocument/semanticTokens/full/delta", {{"previousResultId", result}}));
      result = s.last()["result"]["resultId"];
    }
  }

  // A line typed before another and taken away again, in a program whose last keyword is broken.
  const size_t end = s.bytes().size();
  s.change(end, end, "NANX");
  std::vector<double> typing;
  const std::string typed =
      "LINE NUMBER " + Numeral(lines + 7) + " CODE PRINT ONE GOTO " + Numeral(lines / 2) + "\n";
  while (static_cast<int>(typing.size()) < keystrokes) {
    const std::vector<size_t> starts = letters(s.bytes(), "\nLINE");
    const size_t at = starts[rng() % starts.size()] + 1;
    for (size_t k = 0; k < typed.size(); ++k) typing.push_back(s.change(at + k, at + k, typed.substr(k, 1)));
    for (size_t k = typed.size(); k > 0; --k) typing.push_back(s.change(at + k - 1, at + k, ""));
  }
  s.change(s.bytes().size() - 4, s.bytes().size(), "");

  print("keystroke to diagnostics, breaking and mending", mend);
  print("keystroke to diagnostics, typing a line", typing);
  print("semantic tokens after a keystroke (delta)", tokens);
  print("inlay hints of 60 lines", hints);
  print("hover", hover);
  print("completion", completion);
  print("definition", definition);

  // A rename as a client applies it: every GOTO's first digit in one notification, from the
  // last, with the end broken again so that the set it publishes changes.
  s.change(s.bytes().size(), s.bytes().size(), "NANX");
  std::vector<size_t> targets = letters(s.bytes(), "GOTO ONE ");
  if (targets.size() > 1000) targets.resize(1000);
  std::reverse(targets.begin(), targets.end());
  for (size_t& t : targets) t += 5;
  std::printf("  %-44s %8.3f ms  (%zu changes)\n", "one notification of many changes",
              s.changes(targets, "ONE", "ZERO") * 1e3, targets.size());

  const size_t edited = s.resident();
  // A thousand edits more: what the server holds must not grow with them.
  for (int i = 0; i < 500; ++i) {
    const size_t at = codes[rng() % codes.size()] + 2;
    s.change(at, at, "X");
    s.change(at, at + 1, "");
  }
  const size_t more = s.resident();
  s.close();
  const size_t closed = s.resident();
  // What the open document takes: the server's memory beyond what it held before the open.
  const auto share = [&](size_t rss) {
    return static_cast<double>(rss - std::min(rss, idle)) / static_cast<double>(source.size());
  };
  const double mib = 1 << 20;
  std::printf(
      "  %-44s %.1f MiB idle; open %.1f MiB (%.2fx the text), after the edits %.1f MiB (%.2fx), after 1,000\n"
      "  %-44s more %.1f MiB (%.2fx), closed %.1f MiB\n",
      "resident memory", static_cast<double>(idle) / mib, static_cast<double>(opened) / mib, share(opened),
      static_cast<double>(edited) / mib, share(edited), "", static_cast<double>(more) / mib, share(more),
      static_cast<double>(closed) / mib);
  s.stop();
  parseAgainstWc(source);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const char* path = argc > 1 && argv[1][0] != '-' && !std::isdigit(argv[1][0]) ? argv[1] : ZUVLS_BINARY;
  std::vector<size_t> sizes;
  int keystrokes = 400;
  uint64_t seed = 25;
  bool parseOnly = false;
  for (int i = path == argv[1] ? 2 : 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--keystrokes" && i + 1 < argc) {
      keystrokes = std::atoi(argv[++i]);
    } else if (a == "--parse") {
      parseOnly = true;
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  for (size_t lines : sizes) {
    if (parseOnly) {
      std::mt19937_64 rng(seed);
      const std::string source = program(lines, rng);
      std::printf("%zu lines, %zu bytes\n", lines, source.size());
      parseAgainstWc(source);
    } else {
      measure(path, lines, keystrokes, seed);
    }
  }
  return 0;
}
