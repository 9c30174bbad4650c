// The session's commands that look at the run or change it between stops: info, print,
// display, x, set, list, output and input. None of them runs a line.
#include <algorithm>

#include "control/describe.h"
#include "text/quote.h"
#include "zuvdb/arguments.h"
#include "zuvdb/bytes.h"
#include "zuvdb/session.h"

namespace zuv::debugger {

// ---- Looking at the run -------------------------------------------------------------------

void Session::infoCommand(std::string_view arg) {
  // With no argument, info sums up where the run stands. CurrentLine is empty once the run has
  // ended, and Err then tells a failure from a normal end.
  if (arg.empty()) {
    if (!run_) return say("The program is not running (\"run\" or \"start\" starts it)");
    Execution& run = *run_;
    if (auto n = run.CurrentLine()) {
      say("At " + where(*n));
    } else if (run.Err()) {
      say("Failed: " + run.Err()->Error());
    } else {
      say("Ended normally");
    }
    say(Counted(run.LinesExecuted(), "line") + " run, jump = " + (run.Jump() ? "1" : "0") + ", " +
        Counted(run.BytesRead(), "byte") + " read, " + Counted(run.BytesWritten(), "byte") + " written");
    return;
  }
  static constexpr const char* kBreakpoints[] = {"breakpoints", "b",       "break",
                                                 "watch",       "watches", "watchpoints"};
  for (const char* w : kBreakpoints) {
    if (arg == w) {
      infoBreakpoints();
      return;
    }
  }
  if (arg == "display" || arg == "displays") {
    displayCommand("");
    return;
  }
  if (arg == "registers" || arg == "reg" || arg == "r" || arg == "all-registers") {
    if (!run_) return complain("the program is not running (\"run\" or \"start\" starts it)");
    // The jump register, and where the input and the output stand, as gdb lists registers.
    const Execution& run = *run_;
    const PartialByte in = run.CurrentInputByte(), out = run.PendingOutputBits();
    // The bytes before the last one count in full, and the last counts by its used bits: 3 bytes
    // read with 5 bits used gives 2 * 8 + 5 = 21. The test for zero keeps BytesRead() - 1 from
    // wrapping around.
    const uint64_t read = run.BytesRead() == 0 ? 0 : (run.BytesRead() - 1) * 8 + in.bits;
    // With no byte read yet, or the last one used up, the next READ starts a new byte. After 3
    // bytes it takes bit 0 of byte 3, but with 5 bits used it takes bit 5 of byte 2, both counted
    // from 0.
    const bool fresh = run.BytesRead() == 0 || in.bits == 8;
    std::string text = std::string("jump    ") + (run.Jump() ? "1" : "0") + "\n";
    text += "input   " + Counted(read, "bit") + " read; the next READ takes bit " +
            Decimal(fresh ? 0 : in.bits) + " of byte " +
            Decimal(fresh ? run.BytesRead() : run.BytesRead() - 1) + "\n";
    text += "output  " + Counted(run.BytesWritten(), "byte") + " written";
    if (out.bits > 0 && !run.Done())
      text += ", and " + Counted(out.bits, "bit") + " of the next: " + BitsForm(out.byte, out.bits);
    text += "\ntime    " + Counted(run.LinesExecuted(), "line") + " run\n";
    say(text);
    return;
  }
  complain("unknown info " + Quote(arg) +
           ": \"info\", \"info breakpoints\", \"info display\" or \"info registers\"");
}

void Session::printCommand(std::string_view arg) {
  NumberBase base = NumberBase::decimal;
  if (!arg.empty() && arg[0] == '/') {  // print/x, print/t, print/d
    std::string_view rest = arg.substr(1);
    const std::string_view format = NextWord(rest);
    if (format == "x") {
      base = NumberBase::hex;
    } else if (format == "t") {
      base = NumberBase::binary;
    } else if (format != "d") {
      complain("print takes the formats /d (decimal), /x (hex) and /t (binary), not /" + std::string(format));
      return;
    }
    arg = rest;
  }
  // With a map, printSource gets the text first, after any format has been taken off. Only when it
  // returns false is the text parsed as an expression of the language.
  if (map_ && printSource(arg)) return;
  std::string why;
  const auto e = Expression::Parse(arg, why);
  if (!e) {
    complain(why);
    return;
  }
  // The parse comes before this check, so a mistake in the expression is reported even when
  // nothing is running.
  if (!run_) {
    complain("the program is not running (\"run\" or \"start\" starts it)");
    return;
  }
  const auto shown = e->Show(*run_, why, base);
  if (!shown) {
    complain(e->Text() + ": " + why);
    return;
  }
  say(*shown);
}

void Session::displayCommand(std::string_view arg) {
  if (arg.empty()) {
    if (displays_.empty()) {
      say("No displays");
      return;
    }
    showDisplays();
    return;
  }
  std::string why;
  auto e = Expression::Parse(arg, why);
  if (!e) {
    complain(why);
    return;
  }
  // The counter only moves on here, and undisplayCommand leaves it alone, so deleting display 2
  // does not free its number for the next one.
  displays_.push_back({nextDisplay_++, std::move(*e)});
  if (run_ && !run_->Done()) {
    // The expression was moved into the list, so it has to be read from there and no longer from
    // e. A display whose value fails now stays in the list, and its line shows the reason in place
    // of the value.
    const display& d = displays_.back();
    const auto shown = d.expr.Show(*run_, why);
    say(Decimal(static_cast<uint64_t>(d.number)) + ": " + (shown ? *shown : d.expr.Text() + ": " + why));
  }
}

void Session::undisplayCommand(std::string_view arg) {
  if (arg.empty()) {
    displays_.clear();
    return;
  }
  // Numbers are taken from left to right, and the first bad one ends the command without bringing
  // back those already deleted: with no display 9, "1 9 2" deletes 1 and keeps 2.
  while (!arg.empty()) {
    std::string why;
    const auto n = ParseNumber(NextWord(arg), "a display number", why);
    if (!n) {
      complain(why);
      return;
    }
    // erase_if returns how many entries it removed, so 0 means that no display has the number. A
    // number given twice fails the second time for the same reason.
    if (!std::erase_if(displays_, [&](const display& d) { return static_cast<uint64_t>(d.number) == *n; })) {
      complain("no display number " + Decimal(*n));
      return;
    }
  }
}

void Session::examineCommand(std::string_view arg) {
  uint64_t count = 8;
  char unit = 't';  // a variable's bit; b and x: a byte of eight variables, in hex
  if (!arg.empty() && arg[0] == '/') {
    std::string_view rest = arg.substr(1);
    std::string_view countText = NextWord(rest);
    // A final letter is the unit: "16b" is 16 bytes, and "b" alone keeps the count of 8. After 0x
    // a final b is a hex digit, so "0x1b" is 27 variables. Only t, which is no hex digit, can be
    // split off there, as in "0x10t".
    if (!countText.empty() &&
        (countText.back() == 'b' || countText.back() == 'x' || countText.back() == 't') &&
        !countText.starts_with("0x")) {
      unit = countText.back();
      countText.remove_suffix(1);
    } else if (countText.starts_with("0x") && countText.size() > 2 && (countText.back() == 't')) {
      unit = 't';
      countText.remove_suffix(1);
    }
    if (!countText.empty()) {
      std::string why;
      const auto n = ParseNumber(countText, "a count", why);
      if (!n) {
        complain(why + " (x/COUNT, x/COUNTb for bytes)");
        return;
      }
      // Both limits come to the same number of variables looked up, as 512 bytes of eight
      // variables are 4096.
      const uint64_t most = unit == 't' ? 4096 : 512;
      if (*n == 0 || *n > most) {
        complain("x shows from 1 to " + Decimal(most) + (unit == 't' ? " variables" : " bytes"));
        return;
      }
      count = *n;
    }
    arg = rest;
  }
  std::string why;
  const auto first = ParseVariable(arg, why);
  if (!first) {
    complain(why);
    return;
  }
  if (!run_) return;
  if (unit != 't') return examineBytes(*first, count);
  std::vector<std::string> addresses;
  // Each row holds up to 16 variables under the name of its first: 20 from v3 give a row at v3 and
  // one of four at v19.
  for (uint64_t row = 0; row < count; row += 16) {
    std::string text = VariableName(*first + row);
    // Short names are padded so that the columns line up. The max matters because resize with a
    // plain 8 would cut a longer name.
    text.resize(std::max<size_t>(text.size(), 8), ' ');
    for (uint64_t i = row; i < count && i < row + 16; ++i) {
      const uint64_t v = *first + i;  // wraps around past 2^64 - 1, as THE VALUE BEYOND does
      const VariableState s = run_->Variable(v);
      text += ' ';
      switch (s.kind) {
        case VariableState::Unassigned: text += '.'; break;
        case VariableState::Bit: text += s.bit ? '1' : '0'; break;
        // A cell is one character wide, so the address itself goes into a list that is printed
        // below the rows.
        case VariableState::Address:
          text += '&';
          addresses.push_back("  " + VariableName(v) + " = " + StateForm(s));
          break;
      }
    }
    say(text);
  }
  for (const std::string& a : addresses) say(a);
}

void Session::setCommand(std::string_view arg) {
  std::string_view rest = arg;
  const std::string_view first = NextWord(rest);
  // The word var may be left out: for "jump = 1" the first word is jump, and arg stays whole.
  if (first == "var" || first == "variable") arg = rest;
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos || arg.substr(eq, 2) == "==") {
    complain("set needs \"var VARIABLE = VALUE\" or \"jump = BIT\"");
    return;
  }
  std::string why;
  const auto left = Expression::Parse(arg.substr(0, eq), why);
  // The right side is parsed only when the left one was, so that why still holds the left side's
  // reason when that failed.
  const auto right = left ? Expression::Parse(arg.substr(eq + 1), why) : std::nullopt;
  if (!left || !right) {
    complain(why);
    return;
  }
  if (!running()) return;
  std::optional<uint64_t> variable;
  // A refused assignment leaves the run as it was, so this returns before Changed() and the way
  // back is kept.
  if (const auto failure = Assign(*run_, *left, *right, variable)) {
    complain(*failure);
    return;
  }
  tt_->Changed();  // going back stops here
  if (!variable) {
    say(std::string("jump = ") + (run_->Jump() ? "1" : "0"));
    return;
  }
  std::string shown;
  // The reply names the variable that Assign changed, not the target as typed: setting *v0 while
  // v0 points to v2 reports v2. Parsing the name again gives the form that print uses, and relies
  // on Parse accepting what VariableName writes.
  say(Expression::Parse(VariableName(*variable), why)->Show(*run_, shown).value_or(""));
}

void Session::examineBytes(uint64_t first, uint64_t count) {
  // Each byte eight variables, the first the most significant bit; an unassigned variable
  // counts as 0, a byte of eight unassigned ones shows as .., one with an address as &&.
  std::vector<std::string> addresses;
  for (uint64_t row = 0; row < count; row += 16) {
    // A row is 16 bytes, or 128 variables, so the rows after v0 start at v128, v256 and so on.
    std::string text = VariableName(first + row * 8);
    text.resize(std::max<size_t>(text.size(), 8), ' ');
    for (uint64_t i = row; i < count && i < row + 16; ++i) {
      uint8_t byte = 0;
      bool any = false, address = false;
      for (uint64_t k = 0; k < 8; ++k) {
        const uint64_t v = first + i * 8 + k;
        const VariableState s = run_->Variable(v);
        // Each variable shifts in from the right, so 0 1 0 0 0 0 0 1 becomes 0x41. An address
        // shifts in a 0 too, which does not show, since its byte prints as &&.
        byte = static_cast<uint8_t>(byte << 1 | (s.kind == VariableState::Bit && s.bit));
        // This tells eight variables that hold 0, shown as 00, from eight unassigned ones.
        any = any || s.kind != VariableState::Unassigned;
        if (s.kind == VariableState::Address) {
          address = true;
          addresses.push_back("  " + VariableName(v) + " = " + StateForm(s));
        }
      }
      text += ' ';
      text += address ? "&&" : !any ? ".." : ByteForm(byte).substr(0, 2);
    }
    say(text);
  }
  for (const std::string& a : addresses) say(a);
}

void Session::listCommand(std::string_view arg) {
  // As in printCommand, the source map has the first say, and the listing below is used when
  // sourceList returns false.
  if (map_ && sourceList(arg)) return;
  const auto& rows = listing_.Rows();
  std::optional<uint64_t> center;
  // A run that has failed has no current line, so the line it failed at takes the arrow and is the
  // default center.
  const auto current = !run_ ? std::nullopt : run_->CurrentLine() ? run_->CurrentLine() : run_->FailedLine();
  const auto& order = listing_.SourceOrder();
  auto show = [&](size_t first, size_t last) {  // rows of the source order
    size_t width = 1;
    // The widest number in the shown range sets the column: with 5 and 120 the width is 3, so 5
    // gets three blanks before it and 120 gets one.
    for (size_t k = first; k < last; ++k) width = std::max(width, Decimal(rows[order[k]].number).size());
    for (size_t k = first; k < last; ++k) {
      const auto& r = rows[order[k]];
      std::string text = current == r.number ? "=> " : "   ";
      const bool marked = std::any_of(points_.begin(), points_.end(), [&](const stopPoint& p) {
        return !p.watch && p.enabled && p.where == r.number;
      });
      text += marked ? '*' : ' ';
      const std::string number = Decimal(r.number);
      text += std::string(width - number.size() + 1, ' ') + number + "  ";
      const std::string source = listing_.SourceText(order[k]);
      text += source.empty() ? r.shortForm : source;
      say(text);
    }
  };
  if (const size_t comma = arg.find(','); comma != std::string_view::npos) {
    // list A,B: the lines from A to B (A, or B, alone: ten lines from A, or to B), in source order.
    std::optional<uint64_t> from, to;
    // Each end is written through its pointer. A side left blank keeps its optional empty, which
    // the code below reads as an open end.
    for (const auto& [text, end] :
         {std::pair{Trim(arg.substr(0, comma)), &from}, {Trim(arg.substr(comma + 1)), &to}}) {
      if (text.empty()) continue;
      *end = lineArgument(text);
      if (!*end) return;
    }
    if (!from && !to) {
      complain("list A,B needs A or B");
      return;
    }
    const auto place = [&](uint64_t n) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), listing_.Find(n)) - order.begin());
    };
    // These are positions in source order, not line numbers, and last is one past the final row. A
    // alone at position 4 shows 4 to 13, and B alone at position 12 shows 3 to 12, both cut at the
    // ends of the program.
    size_t first = from ? place(*from) : 0, last = to ? place(*to) + 1 : order.size();
    if (!to) last = std::min(order.size(), first + 10);
    if (!from) first = last >= 10 ? last - 10 : 0;
    // For lines of the program this holds only when both ends were given, since one end alone
    // leaves at least one row. That is why both can be dereferenced in the message.
    if (first >= last) {
      complain("line " + Decimal(*from) + " comes after line " + Decimal(*to) + " in the source");
      return;
    }
    show(first, last);
    return;
  }
  if (!arg.empty()) {
    center = lineArgument(arg);
    if (!center) return;
  } else {
    center = current;
    if (!center) {
      complain("the program is not running: give the line to list");
      return;
    }
  }
  const size_t row = listing_.Find(*center);
  const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), row) - order.begin());
  // Up to three rows on either side: position 10 shows 7 to 13, and position 1 shows 0 to 4. The
  // test keeps at - 3 from wrapping around.
  show(at >= 3 ? at - 3 : 0, std::min(order.size(), at + 4));
}

void Session::outputCommand(std::string_view arg) {
  if (!arg.empty()) {
    complain("output takes no arguments");
    return;
  }
  if (!run_) return;
  Execution& run = *run_;
  const auto [bits, count] = run.PendingOutputBits();
  std::string text = "Output: " + Counted(run.BytesWritten(), "byte");
  // After the end, what the writer holds is the completing 0 bits, which are never sent.
  if (count > 0 && !run.Done())
    text += ", and " + Counted(count, "bit") + " of the next: " + BitsForm(bits, count);
  // As the run stands, which may be back before what was written.
  const std::string last = tt_->OutputTail(kShownTail);
  if (last.size() < run.BytesWritten()) text += "; the last " + Decimal(last.size()) + ":";
  say(text);
  // The second argument is the place of the tail's first byte in the whole output: for the last 64
  // of 1000 bytes it is 936.
  if (!last.empty()) say(HexDump(last, run.BytesWritten() - last.size()));
  // The max keeps this mark from moving back.
  outputShown_ = std::max(outputShown_, output_.Written());
}

void Session::inputCommand(std::string_view arg) {
  if (!arg.empty()) {
    complain("input takes no arguments");
    return;
  }
  if (!run_) return;
  Execution& run = *run_;
  const auto [byte, used] = run.CurrentInputByte();
  std::string text = "Input: " + Counted(run.BytesRead(), "byte") + " read";
  // With 0 bits used nothing has been taken from a byte, and with 8 the byte is finished, so
  // neither is described as being read.
  if (used > 0 && used < 8) {
    // Bits are used from the most significant end, so the shift drops the unused ones: 0xA5 with 3
    // bits used gives 101.
    text += "; byte " + ByteForm(byte) + " is being read, " + Counted(used, "bit") +
            " of it used: " + BitsForm(static_cast<uint8_t>(byte >> (8 - used)), used);
  }
  const std::string last = tt_->InputTail(kShownTail);
  if (last.size() < run.BytesRead()) text += "; the last " + Decimal(last.size()) + ":";
  say(text);
  if (!last.empty()) say(HexDump(last, run.BytesRead() - last.size()));
}

}  // namespace zuv::debugger
