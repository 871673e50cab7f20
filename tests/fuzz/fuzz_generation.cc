// Fuzz target: arbitrary bytes as a template and a skeleton, through the four
// template passes and the skeleton dispatch, with files and console in memory.
//
// The input is the template, the separator below and the skeleton; without
// the separator it is the template alone and a fixed skeleton that uses
// every directive is read. A FatalError is an ordinary end of a run; any
// other exception, a crash, a sanitizer report or a hang is a fault.
//
// Every input runs twice: once from texts in memory, and once from real
// descriptors with padding lines in front of both files, so that the end of
// the first 64 KiB read falls inside the fuzzed bytes. Both runs must end
// with the same report, and on success with the same output after the
// padding: the buffered and bulk-copy paths of the files may not change a
// byte.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "generate/generate.h"
#include "job/console_screen.h"
#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace {

constexpr std::string_view kSeparator = "<<<SKELETON>>>";

// The output program may grow far beyond the input (a block over thousands
// of fields); past this size the write fails with "Disk full", as a real
// disk would, so that one input cannot need more than a bounded time.
constexpr rlim_t kOutputLimit = 8 << 20;  // bytes

constexpr std::string_view kFixedSkeleton =
    "       IDENTIFICATION DIVISION.\r\n"
    "       PROGRAM-ID. &A&.\r\n"
    "P\r\n"
    "B\r\n"
    "1\r\n"
    "       01 &I&  PIC &E&.\r\n"
    "?? key &I& &B&\r\n"
    "N\r\n"
    "X1\r\n"
    "  &s& &l&,&m& &p&,&q&\r\n"
    "X\r\n"
    "C\r\n"
    "      MOVE &Z& TO &I& &V& &H& &J& &F&\r\n"
    "9\r\n"
    "Z\r\n"
    "      &R& &C& &S& &1&&2&&3&&4&&5& &P& &Y&\r\n"
    "N\r\n"
    "XC\r\n"
    "  &s&\r\n"
    "XC\r\n"
    "       &A\r\n";

int output_fd = -1;  // the output of the run from memory
int padded_output_fd = -1;
int input_fds[2] = {-1, -1};  // the padded template and skeleton

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The reports a run of the passes and the dispatch may end with.
bool expected_report(std::string_view message) {
  for (const char* known : {qm::kIllegalFunctionCall, qm::kTypeMismatch, qm::kOverflow,
                            qm::kInputPastEnd, qm::kDiskFull}) {
    if (message == known) return true;
  }
  return starts_with(message, "Too many ") || starts_with(message, "Field without closing @") ||
         message == "Field block longer than 55 lines";
}

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_generation: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

void empty_file(int fd) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

std::string file_bytes(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && pread(fd, bytes.data(), bytes.size(), 0) != size) std::abort();
  return bytes;
}

// Whole lines of one filler character, pad bytes in all (at least 2): lines
// the passes skip (";" comments) or the dispatch copies as they stand.
std::string padding(size_t pad, char filler) {
  std::string bytes;
  while (pad > 1001) {
    bytes.append(998, filler).append("\r\n");
    pad -= 1000;
  }
  bytes.append(pad - 2, filler).append("\r\n");
  return bytes;
}

// How a run ended: the report (empty on success).
struct Outcome {
  std::string report;
  bool skeleton_at_end = false;
};

Outcome generate(qm::InputLineFile& template_file, qm::InputLineFile& skeleton, int out_fd) {
  empty_file(out_fd);
  qm::OutputLineFile output(dup(out_fd), "OUT.CBL");
  qm::ConsoleScreen console;
  auto state = std::make_unique<qm::GeneratorState>();
  Outcome outcome;
  try {
    qm::read_screen_layout(state.get(), template_file);
    qm::read_field_list(state.get(), template_file);
    qm::classify_fields(state.get());
    qm::read_entries(state.get(), template_file, console);
    if (state->literal_count < 0 || state->literal_count > qm::kLiteralCapacity ||
        state->field_count < 0 || state->field_count > qm::kFieldCapacity ||
        state->screen_field_count < 0 || state->screen_field_count > qm::kFieldCapacity ||
        state->second_name_count < 0 || state->second_name_count > qm::kSecondNameCapacity) {
      fault("a table count outside its table", "");
    }
    qm::dispatch_skeleton(state.get(), skeleton, output);
    output.close();
  } catch (const qm::FatalError& error) {
    if (!expected_report(error.message())) fault("unexpected report", error.message());
    outcome.report = error.message();
    if (outcome.report.empty()) fault("empty report", "");
  }
  outcome.skeleton_at_end = skeleton.at_end();
  return outcome;
}

// A descriptor reading bytes from its start.
int reader(int fd, std::string_view bytes) {
  empty_file(fd);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  const int copy = dup(fd);
  if (copy < 0 || lseek(copy, 0, SEEK_SET) != 0) std::abort();
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output_fd = memfd_create("quellmark-output", 0);
  padded_output_fd = memfd_create("quellmark-padded-output", 0);
  input_fds[0] = memfd_create("quellmark-template", 0);
  input_fds[1] = memfd_create("quellmark-skeleton", 0);
  if (output_fd < 0 || padded_output_fd < 0 || input_fds[0] < 0 || input_fds[1] < 0) std::abort();
  rlimit limit{kOutputLimit, kOutputLimit};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Here rather than at the start, since libFuzzer installs its own handler
  // in between: a write beyond the limit must fail, not end the process.
  static const bool xfsz_ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  if (!xfsz_ignored) std::abort();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find(kSeparator);
  const std::string_view template_text = input.substr(0, cut);
  const std::string_view skeleton_text =
      cut == std::string_view::npos ? kFixedSkeleton : input.substr(cut + kSeparator.size());

  auto template_file = qm::InputLineFile::from_text(std::string(template_text), "t.txt");
  auto skeleton = qm::InputLineFile::from_text(std::string(skeleton_text), "RMCBL-I.QVX");
  const Outcome plain = generate(*template_file, *skeleton, output_fd);

  // The first read of a file takes 64 KiB: the padding puts its end a few
  // bytes into the fuzzed text, at a place that the input itself chooses.
  constexpr size_t kFirstRead = 64 * 1024;
  const size_t into_template = size == 0 ? 0 : data[0] % (template_text.size() + 1) % 4096;
  const size_t into_skeleton = size == 0 ? 0 : data[size - 1] % (skeleton_text.size() + 1) % 4096;
  const std::string skeleton_padding = padding(kFirstRead - into_skeleton, '*');
  qm::InputLineFile padded_template(
      reader(input_fds[0], padding(kFirstRead - into_template, ';') + std::string(template_text)),
      "t.txt");
  qm::InputLineFile padded_skeleton(
      reader(input_fds[1], skeleton_padding + std::string(skeleton_text)), "RMCBL-I.QVX");
  const Outcome padded = generate(padded_template, padded_skeleton, padded_output_fd);

  if (plain.report == qm::kDiskFull || padded.report == qm::kDiskFull) return 0;
  if (plain.report != padded.report) {
    fault("memory and file runs end differently", plain.report + " | " + padded.report);
  }
  if (!plain.report.empty()) return 0;

  // A run that ends well has read the whole skeleton, and every line it
  // wrote ends with CR LF.
  if (!plain.skeleton_at_end || !padded.skeleton_at_end) fault("skeleton not read to its end", "");
  const std::string written = file_bytes(output_fd);
  if (!written.empty() && written.substr(written.size() - 2) != "\r\n") {
    fault("output does not end with a line end", "");
  }
  if (file_bytes(padded_output_fd) != skeleton_padding + written) {
    fault("memory and file runs write different programs", "");
  }
  return 0;
}
