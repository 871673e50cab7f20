#include "driver/headless_backend.h"

#include <unistd.h>

#include <cerrno>

#include "text/cp437.h"
#include "text/interrupt.h"

namespace qm {

namespace {

constexpr int kEndOfInput = -1;
constexpr int kInterrupted = -2;

KeyRead key_of(int code) {
  KeyRead read;
  read.kind = KeyRead::Kind::Key;
  read.key = std::string(1, static_cast<char>(code));
  return read;
}

// Length of a UTF-8 sequence from its first byte; 0 for a byte that cannot start one.
int sequence_length(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

HeadlessBackend::HeadlessBackend(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

bool HeadlessBackend::fill(bool* interrupted) {
  *interrupted = false;
  for (;;) {
    if (interrupt_signal != 0) {
      *interrupted = true;
      return true;
    }
    const ssize_t got = ::read(input_fd_, buffer_, kBufferSize);
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    input_ended_ = true;  // end of input, or input that cannot be read
    return false;
  }
}

int HeadlessBackend::next_byte() {
  if (begin_ == end_) {
    if (input_ended_) return kEndOfInput;
    bool interrupted = false;
    if (!fill(&interrupted)) return kEndOfInput;
    if (interrupted) return kInterrupted;
  }
  return static_cast<unsigned char>(buffer_[begin_++]);
}

KeyRead HeadlessBackend::read_key() {
  for (;;) {
    int byte = next_byte();
    KeyRead read;
    if (byte == kEndOfInput) {
      read.kind = KeyRead::Kind::InputEnded;
      return read;
    }
    if (byte == kInterrupted) {
      read.kind = KeyRead::Kind::Interrupted;
      read.signal = static_cast<int>(interrupt_signal);
      return read;
    }
    if (byte == 10) return key_of(13);
    if (byte == 127) return key_of(8);
    if (byte < 128) return key_of(byte);

    // A UTF-8 character: its continuation bytes are waited for, since they
    // belong to a key already begun.
    const int length = sequence_length(byte);
    if (length == 0) continue;  // a stray byte: dropped
    char32_t c = static_cast<char32_t>(byte & (0xFF >> (length + 1)));
    bool whole = true;
    for (int i = 1; i < length && whole; ++i) {
      if (begin_ == end_ && !input_ended_) {
        bool interrupted = false;
        if (!fill(&interrupted) || interrupted) whole = false;
      }
      if (!whole || begin_ == end_) {
        whole = false;
        break;
      }
      const auto next = static_cast<unsigned char>(buffer_[begin_]);
      if ((next & 0xC0) != 0x80) {
        whole = false;  // left in place: it starts the next key
        break;
      }
      ++begin_;
      c = (c << 6) | (next & 0x3F);
    }
    if (!whole) continue;
    // An overlong form (an ASCII character in three or four bytes) is no
    // character: it must not become a "/" or an Escape.
    if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000)) continue;
    const int code = unicode_to_cp437(c);
    if (code >= 0) return key_of(code);
  }
}

std::string screen_dump(const ScreenModel& model) {
  std::string out;
  out.reserve(kConsoleRows * (kConsoleColumns + 1));
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (char byte : model.row_codes(row)) {
      const auto code = static_cast<unsigned char>(byte);
      if (code >= 32 && code <= 126) {
        out.push_back(byte);
      } else {
        append_utf8(out, cp437_to_unicode(code));
      }
    }
    out.push_back('\n');
  }
  return out;
}

void HeadlessBackend::finish(const ScreenModel& model) {
  if (finished_) return;
  finished_ = true;
  const std::string dump = screen_dump(model);
  size_t done = 0;
  while (done < dump.size()) {
    const ssize_t wrote = ::write(output_fd_, dump.data() + done, dump.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // nowhere left to show the screen
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace qm
