// The playground's module: a Session (session.h) behind a few C functions, which api.js wraps
// for JavaScript. A session holds one program and one run of it over bytes in memory; the run
// goes forward in slices of lines (zuv_continue), so that a worker stays responsive between
// slices and can stop a run there. Every message is the text the zuv command prints.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <string_view>

#include "debugging.h"
#include "session.h"

using zuv::web::Session;

extern "C" {

EMSCRIPTEN_KEEPALIVE Session* zuv_session_new() { return new (std::nothrow) Session; }
EMSCRIPTEN_KEEPALIVE void zuv_session_free(Session* s) { delete s; }

// Parses the program text and prepares its run over the input bytes, in place of whatever the
// session held; mode 1: a run that can go back, 3: one that also counts its lines. Returns
// `running` when the run is ready for zuv_continue, or `failed` with the parse failure.
EMSCRIPTEN_KEEPALIVE int zuv_load(Session* s, const char* text, size_t textSize, const uint8_t* input,
                                  size_t inputSize, int mode) {
  return s->Load(std::string_view(text, textSize), input, inputSize, (mode & 1) != 0, (mode & 2) != 0);
}

// Runs up to maxLines more lines (0: to the end). Returns `running` while the run goes on. A
// budget that is no count of lines (NaN, negative) runs nothing.
EMSCRIPTEN_KEEPALIVE int zuv_continue(Session* s, double maxLines) { return s->Continue(maxLines); }

// Whether the next loads may run through the WebAssembly tier; and how many lines it ran.
EMSCRIPTEN_KEEPALIVE void zuv_set_tier(Session* s, int on) { s->SetTier(on != 0); }
EMSCRIPTEN_KEEPALIVE double zuv_tier_lines(const Session* s) { return static_cast<double>(s->LinesInTier()); }

EMSCRIPTEN_KEEPALIVE double zuv_lines_executed(const Session* s) {
  return static_cast<double>(s->LinesExecuted());
}
EMSCRIPTEN_KEEPALIVE double zuv_bytes_read(const Session* s) { return static_cast<double>(s->BytesRead()); }

// The output written since zuv_output_clear.
EMSCRIPTEN_KEEPALIVE const uint8_t* zuv_output(const Session* s) { return s->Output().data(); }
EMSCRIPTEN_KEEPALIVE size_t zuv_output_size(const Session* s) { return s->Output().size(); }
EMSCRIPTEN_KEEPALIVE void zuv_output_clear(Session* s) { s->ClearOutput(); }

// The output byte being built: its bit count times 256 plus its bits (first bit highest).
EMSCRIPTEN_KEEPALIVE int zuv_pending_bits(const Session* s) { return s->PendingBits(); }

EMSCRIPTEN_KEEPALIVE const char* zuv_message(const Session* s) { return s->Message().data(); }
EMSCRIPTEN_KEEPALIVE size_t zuv_message_size(const Session* s) { return s->Message().size(); }
EMSCRIPTEN_KEEPALIVE int zuv_failure_kind(const Session* s) { return s->Kind(); }
EMSCRIPTEN_KEEPALIVE double zuv_failure_line(const Session* s) { return static_cast<double>(s->Line()); }
EMSCRIPTEN_KEEPALIVE double zuv_failure_column(const Session* s) { return static_cast<double>(s->Column()); }
EMSCRIPTEN_KEEPALIVE double zuv_failure_offset(const Session* s) { return static_cast<double>(s->Offset()); }

// ---- Debugging: answers as JSON text, which api.js reads from zuv_answer ----

EMSCRIPTEN_KEEPALIVE const char* zuv_answer() { return zuv::web::Answer().data(); }

// Sets the breakpoints to the line numbers in text (decimal, separated by spaces).
EMSCRIPTEN_KEEPALIVE void zuv_set_breakpoints(Session* s, const char* text, size_t size) {
  s->SetBreakpoints(zuv::web::DecimalList(std::string_view(text, size)));
}
EMSCRIPTEN_KEEPALIVE int zuv_at_breakpoint(const Session* s) { return s->AtBreakpoint(); }

// The state between slices, how often each line ran, and what the language knows of a
// program's text: sizes of the JSON answers.
EMSCRIPTEN_KEEPALIVE size_t zuv_state(const Session* s) { return zuv::web::StateAnswer(*s); }
EMSCRIPTEN_KEEPALIVE size_t zuv_line_counts(const Session* s) { return zuv::web::LineCountsAnswer(*s); }
EMSCRIPTEN_KEEPALIVE size_t zuv_analyze(const char* text, size_t size) {
  return zuv::web::AnalysisAnswer(std::string_view(text, size));
}

// Going back in the run.
EMSCRIPTEN_KEEPALIVE int zuv_can_step_back(const Session* s) { return s->CanStepBack(); }
EMSCRIPTEN_KEEPALIVE int zuv_step_back(Session* s, double lines) { return s->StepBack(lines); }
EMSCRIPTEN_KEEPALIVE int zuv_reverse_continue(Session* s) { return s->ReverseContinue(); }
// The run's status now (a reverse continue answers whether it stopped at a breakpoint instead).
EMSCRIPTEN_KEEPALIVE int zuv_status(const Session* s) { return s->State(); }

// ---- Time, history and origins: subjects are a variable's number in decimal, or "jump" ----

EMSCRIPTEN_KEEPALIVE double zuv_history_start(const Session* s) {
  return static_cast<double>(s->HistoryStart());
}
EMSCRIPTEN_KEEPALIVE double zuv_frontier(const Session* s) { return static_cast<double>(s->Frontier()); }
EMSCRIPTEN_KEEPALIVE int zuv_goto_time(Session* s, double t) { return s->GoToTime(t); }

namespace {

// A moment from JavaScript: `when` when it is one, else now.
uint64_t momentOr(const Session* s, double when) {
  return when >= 0 && when < 0x1p64 ? static_cast<uint64_t>(when) : s->LinesExecuted();
}

}  // namespace

// The latest write of the subject before `before` (negative: now), or the earliest at or after
// `from`: a JSON write or null.
EMSCRIPTEN_KEEPALIVE size_t zuv_previous_write(Session* s, const char* subject, size_t size, double before) {
  const auto which = zuv::web::SubjectOf(std::string_view(subject, size));
  zuv::History* h = s->Writes();
  return zuv::web::WriteAnswer(*s, which && h ? h->Previous(*which, momentOr(s, before)) : std::nullopt);
}
EMSCRIPTEN_KEEPALIVE size_t zuv_next_write(Session* s, const char* subject, size_t size, double from) {
  const auto which = zuv::web::SubjectOf(std::string_view(subject, size));
  zuv::History* h = s->Writes();
  return zuv::web::WriteAnswer(*s, which && h ? h->Next(*which, momentOr(s, from)) : std::nullopt);
}

// A listing of the subject's writes in [from, to) (negative: the known past's ends), at most
// `most` of them (0: no limit): its number, 0 when there is none.
EMSCRIPTEN_KEEPALIVE double zuv_history_begin(Session* s, const char* subject, size_t size, double from,
                                              double to, double most) {
  const auto which = zuv::web::SubjectOf(std::string_view(subject, size));
  if (!which) return 0;
  const zuv::TimeSpan span{from >= 0 && from < 0x1p64 ? static_cast<uint64_t>(from) : s->HistoryStart(),
                           to >= 0 && to < 0x1p64 ? static_cast<uint64_t>(to) : s->Frontier()};
  return s->StartListing(*which, span, most >= 1 && most < 0x1p63 ? static_cast<size_t>(most) : 0);
}
// The writes the listing finds in about `lines` more lines of the past run again (0: all).
EMSCRIPTEN_KEEPALIVE size_t zuv_history_next(Session* s, double number, double lines) {
  zuv::HistoryScan* listing =
      number >= 1 && number < 0x1p32 ? s->Listing(static_cast<uint32_t>(number)) : nullptr;
  uint64_t budget = 0;
  if (!listing || !zuv::web::LineBudget(lines, budget)) return zuv::web::ListingAnswer(*s, {}, listing);
  const auto found = listing->More(budget);
  return zuv::web::ListingAnswer(*s, found, listing);
}

// Why the subject holds its value at moment `at` (negative: now), followed `depth` steps deep
// and `most` steps in all; a moment outside the known past is refused: { refused }.
EMSCRIPTEN_KEEPALIVE size_t zuv_origin(Session* s, const char* subject, size_t size, double at, double depth,
                                       double most) {
  const auto which = zuv::web::SubjectOf(std::string_view(subject, size));
  zuv::History* h = s->Writes();
  zuv::OriginLimits limits;
  if (depth >= 0 && depth <= 64) limits.depth = static_cast<size_t>(depth);
  if (most >= 1 && most <= 65536) limits.most = static_cast<size_t>(most);
  if (!which || !h) return zuv::web::OriginAnswer(*s, {});
  const uint64_t moment = momentOr(s, at);
  if (const std::string outside = h->Travel().OutsideTheKnownPast(moment); !outside.empty())
    return zuv::web::RefusalAnswer(outside);
  return zuv::web::OriginAnswer(*s, zuv::FindOrigin(*h, *which, moment, limits));
}

}  // extern "C"
