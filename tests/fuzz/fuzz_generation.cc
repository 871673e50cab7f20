// Fuzz target: arbitrary bytes as a template and a skeleton, through the four
// template passes and the skeleton dispatch, with files and console in memory.
//
// The input is the template, the separator below and the skeleton; without
// the separator it is the template alone and a fixed skeleton that uses
// every directive is read. A FatalError is an ordinary end of a run; any
// other exception, a crash, a sanitizer report or a hang is a fault.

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

#include "driver/text_console.h"
#include "generate/generate.h"
#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace {

constexpr std::string_view kSeparator = "<<<SKELETON>>>";

// The output program may grow far beyond the input (a block over thousands
// of fields); past this size the write fails with "Disk full", as a real
// disk would, so that one input cannot need more than a bounded time.
constexpr rlim_t kOutputLimit = 32 << 20;  // bytes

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

class NullBackend : public qm::ConsoleBackend {
 public:
  qm::KeyRead read_key(bool) override { return qm::KeyRead{qm::KeyRead::Kind::InputEnded, {}, 0}; }
  void show(const qm::ScreenModel&) override {}
  void bell() override {}
  void finish(const qm::ScreenModel&) override {}
};

int output_fd = -1;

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output_fd = memfd_create("quellmark-output", 0);
  if (output_fd < 0) std::abort();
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

  if (ftruncate(output_fd, 0) != 0 || lseek(output_fd, 0, SEEK_SET) != 0) std::abort();
  auto template_file = qm::InputLineFile::from_text(std::string(template_text), "t.txt");
  auto skeleton = qm::InputLineFile::from_text(std::string(skeleton_text), "RMCBL-I.QVX");
  qm::OutputLineFile output(dup(output_fd), "OUT.CBL");
  NullBackend backend;
  qm::TextConsole console(backend);
  auto state = std::make_unique<qm::GeneratorState>();
  try {
    qm::read_screen_layout(state.get(), *template_file);
    qm::read_field_list(state.get(), *template_file);
    qm::classify_fields(state.get());
    qm::read_entries(state.get(), *template_file, console);
    if (state->literal_count < 0 || state->literal_count > qm::kLiteralCapacity ||
        state->field_count < 0 || state->field_count > qm::kFieldCapacity ||
        state->screen_field_count < 0 || state->screen_field_count > qm::kFieldCapacity ||
        state->second_name_count < 0 || state->second_name_count > qm::kSecondNameCapacity) {
      fault("a table count outside its table", "");
    }
    qm::dispatch_skeleton(state.get(), *skeleton, output);
    output.close();
  } catch (const qm::FatalError& error) {
    if (!expected_report(error.message())) fault("unexpected report", error.message());
    return 0;
  }

  // Every line written ends with CR LF, and the skeleton was read to its end.
  if (!skeleton->at_end()) fault("skeleton not read to its end", "");
  const off_t written = lseek(output_fd, 0, SEEK_END);
  if (written > 0) {
    char tail[2];
    if (pread(output_fd, tail, 2, written - 2) != 2 || tail[0] != '\r' || tail[1] != '\n') {
      fault("output does not end with a line end", "");
    }
  }
  return 0;
}
