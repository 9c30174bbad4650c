// The playground's module: the language library behind a few C functions, which api.js wraps
// for JavaScript. A session holds one program and one run of it over bytes in memory; the run
// goes forward in slices of lines (zuv_continue), so that a worker stays responsive between
// slices and can stop a run there. Every message is the text the zuv command prints.
#include <emscripten/emscripten.h>
#include <zuv/bitio/memory.h>
#include <zuv/execution.h>
#include <zuv/lex.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zuv::error;

// What zuv_load and zuv_continue return.
enum status : int { running = 0, done = 1, failed = 2 };

// Where a failure is: nowhere, at a position of the source, or on a numbered line.
enum failureKind : int { noFailure = 0, parseFailure = 1, runFailure = 2 };

struct session {
  std::vector<uint8_t> input;           // a copy of the caller's bytes
  zuv::bitio::MemorySource in;          // over input
  zuv::bitio::MemorySink out;           // the bytes written since the caller last took them
  std::unique_ptr<zuv::Execution> run;  // after in and out, which it uses

  status state = done;
  std::string message;  // the failure's message, as zuv prints it before the usage text
  failureKind kind = noFailure;
  int64_t line = 0, column = 0, offset = 0;  // source position of a failure (line only, for a run)

  void fail(const error& err) {
    state = failed;
    message = err->Error();
    kind = noFailure;
    if (auto* p = dynamic_cast<const zuv::ParseError*>(err.get())) {
      kind = parseFailure;
      line = p->Line;
      column = p->Column;
      offset = p->Offset;
    } else if (auto* r = dynamic_cast<const zuv::ProgramError*>(err.get())) {
      kind = runFailure;
      const zuv::line* failing = run ? run->program().Find(r->Line) : nullptr;
      line = failing ? failing->where.line : 0;  // the source line where that line begins
      column = 0;
      offset = 0;
    }
  }
  // The variables or the output outgrew the memory there is, as the command reports it.
  void outOfMemory() {
    run.reset();
    fail(zuv::NewError("zuv: out of memory"));
  }
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE session* zuv_session_new() { return new (std::nothrow) session; }
EMSCRIPTEN_KEEPALIVE void zuv_session_free(session* s) { delete s; }

// Parses the program text and prepares its run over the input bytes. Returns `running` when
// the run is ready for zuv_continue, or `failed` with the parse failure.
EMSCRIPTEN_KEEPALIVE int zuv_load(session* s, const char* text, size_t textSize, const uint8_t* input,
                                  size_t inputSize) {
  try {
    s->input.assign(input, input + inputSize);
    s->in = zuv::bitio::MemorySource(std::span<const uint8_t>(s->input));
    auto [prog, err] = zuv::ParseString(std::string_view(text, textSize));
    if (err) {
      s->fail(err);
      return s->state;
    }
    s->run = std::make_unique<zuv::Execution>(std::move(prog), s->in, s->out);
    s->state = running;
  } catch (const std::bad_alloc&) {
    s->outOfMemory();
  }
  return s->state;
}

// Runs up to maxLines more lines (0: to the end). Returns `running` while the run goes on.
EMSCRIPTEN_KEEPALIVE int zuv_continue(session* s, double maxLines) {
  if (s->state != running) return s->state;
  try {
    switch (s->run->Continue(static_cast<uint64_t>(maxLines))) {
      case zuv::StopReason::Ended: s->state = done; break;
      case zuv::StopReason::Failed: s->fail(s->run->Err()); break;
      default: break;  // a budget spent: the next slice goes on
    }
  } catch (const std::bad_alloc&) {
    s->outOfMemory();
  }
  return s->state;
}

EMSCRIPTEN_KEEPALIVE double zuv_lines_executed(const session* s) {
  return s->run ? static_cast<double>(s->run->LinesExecuted()) : 0;
}
EMSCRIPTEN_KEEPALIVE double zuv_bytes_read(const session* s) { return static_cast<double>(s->in.Position()); }

// The output written since zuv_output_clear.
EMSCRIPTEN_KEEPALIVE const uint8_t* zuv_output(const session* s) { return s->out.bytes().data(); }
EMSCRIPTEN_KEEPALIVE size_t zuv_output_size(const session* s) { return s->out.bytes().size(); }
EMSCRIPTEN_KEEPALIVE void zuv_output_clear(session* s) { s->out.Clear(); }

// The output byte being built: its bit count times 256 plus its bits (first bit highest).
EMSCRIPTEN_KEEPALIVE int zuv_pending_bits(const session* s) {
  if (!s->run || s->state != running) return 0;
  unsigned count = 0;
  const uint8_t bits = s->run->PendingOutputBits(count);
  return static_cast<int>(count << 8 | bits);
}

EMSCRIPTEN_KEEPALIVE const char* zuv_message(const session* s) { return s->message.data(); }
EMSCRIPTEN_KEEPALIVE size_t zuv_message_size(const session* s) { return s->message.size(); }
EMSCRIPTEN_KEEPALIVE int zuv_failure_kind(const session* s) { return s->kind; }
EMSCRIPTEN_KEEPALIVE double zuv_failure_line(const session* s) { return static_cast<double>(s->line); }
EMSCRIPTEN_KEEPALIVE double zuv_failure_column(const session* s) { return static_cast<double>(s->column); }
EMSCRIPTEN_KEEPALIVE double zuv_failure_offset(const session* s) { return static_cast<double>(s->offset); }

}  // extern "C"
