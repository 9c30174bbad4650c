// Byte streams over files named by path, which the stream opens, owns and closes: the input
// and output files of a debugging session, opened again for each run. Bytes go one per call,
// through FdSource and FdSink. A source that may have to wait (a terminal, a pipe) can read
// its next byte ahead while another descriptor is watched, so that a front end's interrupt
// key stops the wait before the READ that needs the byte runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <zuv/errors/error.h>
#include <zuv/bitio/fd.h>
#include <zuv/bitio/interface.h>

namespace zuv::bitio {

class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens path, in place of the file open before; an empty path: no input at all (the end at
  // once). The error is "open PATH: REASON".
  error Open(const std::string& path);
  error ReadByte(uint8_t& byte) override;

  // Whether a read may have to wait: the input is no regular file.
  bool MayWait() const { return mayWait_; }
  // Reads the next byte ahead, waiting until it comes or wakeFd (when not -1) is readable; false
  // in the second case, with wakeFd drained and nothing read. The byte, or the read's failure,
  // is what the next ReadByte gives.
  bool Prefetch(int wakeFd);

 private:
  int fd_ = -1;
  std::unique_ptr<FdSource> in_;
  bool mayWait_ = false;
  std::optional<uint8_t> ahead_;
  error aheadErr_;
};

class FileSink final : public ByteSink {
 public:
  FileSink() = default;
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates or empties path, in place of the file open before; an empty path: the bytes are
  // only counted. The error is "open PATH: REASON".
  error Open(const std::string& path);
  // Closes the file: "close PATH: REASON".
  error Close();
  error WriteByte(uint8_t byte) override;
  // The bytes accepted since the last Open.
  uint64_t Written() const { return written_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<FdSink> out_;
  uint64_t written_ = 0;
};

}  // namespace zuv::bitio
