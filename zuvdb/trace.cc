// The trace and the line count, both observers of one whole run: the run control tells them
// about every line, with its row in the listing and the line that comes next. The trace formats
// into one large buffer that goes out in big writes, with each line's "N: SHORT FORM | " prefix
// built once before the run.
#include "zuvdb/trace.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bitio/fd.h"
#include "control/describe.h"
#include "zuvdb/bytes.h"

namespace zuv::debugger {
namespace {

// A buffered writer on a descriptor that remembers its first failure. The tracer fills one
// block while a thread of its own writes the full ones, so that the system's work of taking
// the bytes overlaps the run's instead of adding to it.
class traceBuffer {
 public:
  static constexpr size_t kSize = 1 << 20;  // bytes of one block
  static constexpr size_t kBlocks = 4;
  static constexpr size_t kRoom = 512;  // bytes one trace line may need besides its prefix

  traceBuffer(int fd, const std::string& name) : fd_(fd), name_(name) {
    for (size_t i = 1; i < kBlocks; ++i) free_.emplace_back(kSize);
    current_.resize(kSize);
    // The writer takes no signal: the interrupt key is the run's, in this thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    writer_ = std::thread([this] { writeBlocks(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~traceBuffer() { finish(); }
  traceBuffer(const traceBuffer&) = delete;
  traceBuffer& operator=(const traceBuffer&) = delete;

  // Makes room for n more bytes and returns where they go.
  char* reserve(size_t n) {
    if (current_.size() - used_ < n) {
      handOff();
      if (n > current_.size()) current_.resize(n);
    }
    return current_.data() + used_;
  }
  void commit(char* end) { used_ = static_cast<size_t>(end - current_.data()); }

  // Whether a write has failed; the error comes from finish.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Writes what is left and waits for the writer: the first failure, if any.
  error finish() {
    if (writer_.joinable()) {
      handOff();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
      }
      ready_.notify_all();
      writer_.join();
    }
    return err_;
  }

 private:
  struct block {
    std::vector<char> bytes;
    size_t used;
  };

  // Queues the current block for the writer and takes an empty one, waiting for it if need be.
  void handOff() {
    std::unique_lock<std::mutex> lock(mutex_);
    full_.push_back({std::move(current_), used_});
    ready_.notify_all();
    emptied_.wait(lock, [&] { return !free_.empty(); });
    current_ = std::move(free_.back());
    free_.pop_back();
    current_.resize(std::max(current_.size(), kSize));
    used_ = 0;
  }

  void writeBlocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !full_.empty() || done_; });
      if (full_.empty()) return;
      block b = std::move(full_.front());
      full_.pop_front();
      lock.unlock();
      if (!failed()) write(b);
      lock.lock();
      free_.push_back(std::move(b.bytes));
      emptied_.notify_all();
    }
  }

  void write(const block& b) {
    const char* p = b.bytes.data();
    size_t left = b.used;
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && bitio::AwaitReady(fd_, POLLOUT)) {
        continue;  // a non-blocking descriptor that is full
      } else {
        err_ = NewPathError("write", name_, n < 0 ? errno : ENOSPC);  // read after the join
        failed_.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }

  int fd_;
  const std::string& name_;
  std::vector<char> current_;
  size_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_, emptied_;  // a block to write; an empty block
  std::deque<block> full_;
  std::vector<std::vector<char>> free_;
  bool done_ = false;
  std::atomic<bool> failed_{false};
  error err_;
  std::thread writer_;
};

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* putState(char* p, const VariableState& s) {
  switch (s.kind) {
    case VariableState::Bit: *p++ = s.bit ? '1' : '0'; return p;
    case VariableState::Address: *p++ = '&'; return PutVariableName(p, s.address);
    case VariableState::Unassigned: break;
  }
  return put(p, "unassigned");
}

char* putByte(char* p, uint8_t b) { return put(p, ByteForm(b)); }

// Runs the whole run, or maxLines lines of it (0: no limit), until the observer stops it
// (`stopped` says so). A run that stops before its end says why: the line limit or the
// interrupt key.
template <class Stopped>
WholeRun runWhole(Execution& run, uint64_t maxLines, Stopped stopped) {
  WholeRun result;
  StopReasons why;
  for (;;) {
    const uint64_t left = maxLines == 0 ? 0 : maxLines - run.LinesExecuted();
    if (maxLines != 0 && left == 0) break;
    why = run.Continue(left);
    if (why.Over() || stopped() || why.Has(StopReason::Interrupt) || why.Has(StopReason::Budget)) break;
  }
  result.err = run.Err();
  if (result.err || run.Done() || stopped()) return result;
  result.interrupted = why.Has(StopReason::Interrupt);
  std::string text = result.interrupted ? "interrupted" : "stopped by --max-lines";
  text += " after ";
  AppendDecimal(text, run.LinesExecuted());
  text += run.LinesExecuted() == 1 ? " line, before line " : " lines, before line ";
  AppendDecimal(text, *run.CurrentLine());
  result.stopped = std::move(text);
  return result;
}

// Writes one trace line for every line the run executes.
class tracer final : public Observer {
 public:
  tracer(const Listing& listing, traceBuffer& out) : rows_(listing.Rows()), out_(out) {
    prefixes_.reserve(rows_.size());
    for (const auto& r : rows_) {
      std::string p;
      AppendDecimal(p, r.number);
      p += ": " + r.shortForm + " | ";
      prefixes_.push_back(std::move(p));
    }
  }

  bool WantsEffects() const override { return false; }

  // True, to stop the run, once the trace cannot be written.
  bool AfterLine(const Execution& run, const LineEffects& fx) override {
    const Stmt& stmt = *rows_[fx.index].l->stmt;
    const std::string& prefix = prefixes_[fx.index];
    char* p = out_.reserve(prefix.size() + traceBuffer::kRoom);
    p = put(p, prefix);
    if (fx.failed) {
      p = put(p, "failed: ");
      const error& err = run.Err();
      const auto* located = dynamic_cast<const ProgramError*>(err.get());
      std::string cause = located ? located->Err->Error() : err->Error();
      if (cause.size() > traceBuffer::kRoom / 2) cause.resize(traceBuffer::kRoom / 2);
      std::replace(cause.begin(), cause.end(), '\n', ' ');  // one event, one line
      p = put(p, cause);
      *p++ = '\n';
      out_.commit(p);
      return out_.failed();
    }
    switch (stmt.kind) {
      case StmtKind::AssignStmt:
        if (fx.assigned) {
          p = PutVariableName(p, *fx.assigned);
          *p++ = '=';
          p = putState(p, run.Variable(*fx.assigned));
        }
        break;
      case StmtKind::JumpRegisterStmt: p = put(p, run.Jump() ? "jump=1" : "jump=0"); break;
      case StmtKind::PrintStmt: {
        // Only a PRINT changes the byte being built, so before this one it held what the last
        // one left.
        const bool bit = static_cast<const PrintStmt&>(stmt).Bit();
        p = put(p, bit ? "out 1" : "out 0");
        if (pending_.bits == 7) {
          p = put(p, ", byte ");
          p = putByte(p, static_cast<uint8_t>(pending_.byte << 1 | (bit ? 1 : 0)));
        }
        pending_ = run.PendingOutputBits();
        break;
      }
      case StmtKind::ReadStmt:
        p = put(p, run.Jump() ? "in 1, jump=1" : "in 0, jump=0");
        if (run.BytesRead() != bytesRead_) {
          bytesRead_ = run.BytesRead();
          p = put(p, ", byte ");
          p = putByte(p, run.CurrentInputByte().byte);
        }
        break;
    }
    p = put(p, " -> ");
    if (fx.next) {
      p = PutDecimal(p, *fx.next);
    } else {
      p = put(p, "end");
    }
    *p++ = '\n';
    out_.commit(p);
    return out_.failed();
  }

 private:
  const std::vector<Listing::row>& rows_;
  traceBuffer& out_;
  std::vector<std::string> prefixes_;
  PartialByte pending_;  // the output byte being built, as the last PRINT left it
  uint64_t bytesRead_ = 0;
};

}  // namespace

WholeRun Trace(Execution& run, const Listing& listing, uint64_t maxLines, int fd, const std::string& name) {
  traceBuffer out(fd, name);
  tracer t(listing, out);
  run.SetObserver(&t);
  WholeRun result = runWhole(run, maxLines, [&] { return out.failed(); });
  run.SetObserver(nullptr);
  // A trace that could not be written is the failure to report, before the run's own.
  if (error err = out.finish()) {
    result.err = err;
    result.stopped.reset();
  }
  return result;
}

WholeRun Count(Execution& run, const Listing& listing, uint64_t maxLines, std::string& report) {
  const auto& rows = listing.Rows();
  LineCounter counter(run.Program());
  run.SetObserver(&counter);
  WholeRun result = runWhole(run, maxLines, [] { return false; });
  run.SetObserver(nullptr);
  std::vector<uint64_t> counts;  // by row: the listing's rows are the lines by number too
  for (const auto& [number, count] : counter.Counts()) counts.push_back(count);

  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
  uint64_t total = 0;
  size_t countWidth = 5, lineWidth = 4;
  for (size_t i = 0; i < rows.size(); ++i) {
    total += counts[i];
    countWidth = std::max(countWidth, std::to_string(counts[i]).size());
    lineWidth = std::max(lineWidth, std::to_string(rows[i].number).size());
  }
  countWidth = std::max(countWidth, std::to_string(total).size());
  auto pad = [](const std::string& s, size_t width) {
    return std::string(width - std::min(width, s.size()), ' ') + s;
  };
  report = pad("count", countWidth) + "  " + pad("line", lineWidth) + "  statement\n";
  for (size_t i : order) {
    report += pad(std::to_string(counts[i]), countWidth) + "  " +
              pad(std::to_string(rows[i].number), lineWidth) + "  " + rows[i].shortForm + "\n";
  }
  report += pad(std::to_string(total), countWidth) + "  lines run in all\n";
  return result;
}

}  // namespace zuv::debugger
