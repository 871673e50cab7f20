// Fuzz target: arbitrary bytes as the keys of a whole run, through the field
// editor and the run driver, in a directory of its own that holds a small
// template "t" and the skeleton.
//
// Every byte is a key; a 0 byte and the byte after it make an extended key.
// A "/" is never passed on, so that every name typed stays a bare name in
// the run's directory (the run creates whatever output file it is told to).
// The same bytes then go through the headless backend, as from a pipe;
// there the bytes 0xE0 and 0xF0 are taken out too, since they lead the only
// (invalid) UTF-8 forms of a "/" that a decoder could be fooled by, and no
// code page 437 character needs them.
// Checked besides crashes and sanitizer reports: every run ends with an
// exit status of 0 or 1 and a report exactly when it is 1; the template and
// the skeleton are never changed; a failed run never shows its closing line;
// the field editor keeps the screen model consistent.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/field_editor.h"
#include "driver/headless_backend.h"
#include "driver/run_driver.h"
#include "driver/text_console.h"

namespace {

namespace fs = std::filesystem;

const std::string kTemplate =
    "Customer file\r\n"
    "Code: @9999@  Name: @XXXXXXXXXX@\r\n"
    "$\r\n"
    "NCUST-CODE\r\n"
    "XThe customer's number\r\n"
    "NCUST-NAME\r\n"
    "$\r\n"
    "A:CUSTOMERS\r\n"
    "P:1\r\n"
    "Z:\r\n";
const std::string kSkeleton =
    "       IDENTIFICATION DIVISION.\r\n"
    "       PROGRAM-ID. &A&.\r\n"
    "P\r\n"
    "B\r\n"
    "1\r\n"
    "       01 &I& PIC &E&.\r\n"
    "?? key &I&\r\n"
    "N\r\n"
    "X1\r\n"
    "  &s&\r\n"
    "X\r\n";

class KeyBackend : public qm::ConsoleBackend {
 public:
  explicit KeyBackend(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '/') continue;
      if (bytes[i] == '\0' && i + 1 < bytes.size()) {
        keys_.push_back(std::string(bytes.substr(i, 2)));
        ++i;
      } else {
        keys_.push_back(std::string(1, bytes[i]));
      }
    }
  }
  qm::KeyRead read_key() override {
    qm::KeyRead read;
    if (next_ == keys_.size()) {
      read.kind = qm::KeyRead::Kind::InputEnded;
      return read;
    }
    read.kind = qm::KeyRead::Kind::Key;
    read.key = keys_[next_++];
    return read;
  }
  void show(const qm::ScreenModel&) override {}
  void bell() override {}
  void finish(const qm::ScreenModel&) override {}

  size_t used() const { return next_; }
  size_t count() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
  size_t next_ = 0;
};

fs::path run_dir;
int key_fd = -1;   // the headless backend's input
int null_fd = -1;  // and where it shows the screen

[[noreturn]] void fault(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz_keys: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Back to the template and the skeleton alone.
void tidy_directory() {
  for (const auto& entry : fs::directory_iterator(run_dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "t" && name != qm::kSkeletonName) fs::remove_all(entry.path());
  }
}

void check_screen(const qm::ScreenModel& model) {
  if (model.cursor_row < 1 || model.cursor_row > qm::kConsoleRows || model.cursor_column < 1 ||
      model.cursor_column > qm::kConsoleColumns + 1) {
    fault("cursor outside the screen");
  }
}

// Typed names stand from column 23 on; the closing line from column 1.
bool shows_closing_line(const qm::ScreenModel& model) {
  for (int row = 1; row <= qm::kConsoleRows; ++row) {
    if (model.row_codes(row) == qm::kGeneratedLine) return true;
  }
  return false;
}

// The field editor alone, at any row and width it may be given.
void fuzz_field(std::string_view bytes) {
  if (bytes.size() < 2) return;
  const int row = 1 + static_cast<unsigned char>(bytes[0]) % 23;
  const int width = 2 + static_cast<unsigned char>(bytes[1]) % 40;
  KeyBackend backend(bytes.substr(2));
  qm::TextConsole console(backend);
  const qm::FieldResult result = qm::edit_field(console, row, 23, width);
  check_screen(console.model());
  if (result.outcome == qm::FieldResult::Outcome::Entered &&
      result.text.size() > static_cast<size_t>(width - 1)) {
    fault("field text longer than the field");
  }
  if (result.outcome == qm::FieldResult::Outcome::Interrupted) fault("interrupted without signal");
}

// One whole run on the backend, and the checks of its end; the directory
// is tidied afterwards.
// keys: the scripted backend, to tell whether all its keys were used.
void run_and_check(qm::ConsoleBackend& backend, const KeyBackend* keys) {
  qm::TextConsole console(backend);
  const qm::RunResult result = qm::run_generator(console);
  backend.finish(console.model());
  check_screen(console.model());
  if (result.exit_status != 0 && result.exit_status != qm::kExitFailure) {
    fault("exit status", std::to_string(result.exit_status));
  }
  if ((result.exit_status != 0) != !result.report.empty()) fault("report", result.report);
  if (result.exit_status != 0 && shows_closing_line(console.model())) {
    fault("a failed run shows its closing line", result.report);
  }
  if (result.report == "quellmark: keyboard input ended" && keys != nullptr &&
      keys->used() != keys->count()) {
    fault("input ended before its end");
  }
  if (read_file(run_dir / "t") != kTemplate) fault("the template was changed", result.report);
  if (read_file(run_dir / qm::kSkeletonName) != kSkeleton) {
    fault("the skeleton was changed", result.report);
  }
  tidy_directory();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  run_dir = fs::temp_directory_path() / ("quellmark-fuzz-keys-" + std::to_string(getpid()));
  fs::remove_all(run_dir);
  fs::create_directories(run_dir);
  fs::current_path(run_dir);
  key_fd = memfd_create("quellmark-keys", 0);
  null_fd = open("/dev/null", O_WRONLY);
  if (key_fd < 0 || null_fd < 0) std::abort();
  write_file(run_dir / "t", kTemplate);
  write_file(run_dir / qm::kSkeletonName, kSkeleton);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(run_dir, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_field(bytes);

  KeyBackend backend(bytes);
  run_and_check(backend, &backend);

  std::string piped;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '/' && byte != 0xE0 && byte != 0xF0) piped.push_back(c);
  }
  if (ftruncate(key_fd, 0) != 0 || pwrite(key_fd, piped.data(), piped.size(), 0) !=
                                        static_cast<ssize_t>(piped.size())) {
    std::abort();
  }
  const int input = open(("/proc/self/fd/" + std::to_string(key_fd)).c_str(), O_RDONLY);
  if (input < 0) std::abort();
  {
    qm::HeadlessBackend headless(input, null_fd);
    run_and_check(headless, nullptr);
  }
  close(input);
  return 0;
}
