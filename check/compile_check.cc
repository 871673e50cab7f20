// The compile check: generate, compile with the skeleton's command, and place each message at its origin.
#include "check/compile_check.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "check/cobol_rules.h"
#include "generate/generate.h"
#include "template/entry_keys.h"
#include "template/template_lines.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {
namespace {

// Compiles the program generated from a template and reports each compiler message at the template
// or skeleton line it came from. compile_generated leads the way: find the command, generate in
// memory while a log notes the origin of each line, run the command in a scratch directory, then
// place the messages by that log. The log and the compiled text must come from the same
// generation, or line numbers lead to wrong origins. A step that cannot be done leaves its reason
// in skipped_reason and ends the run. compiler_reserved_words uses the same search and scratch run
// to get a word list instead.
constexpr const char* kSourceName = "program.CBL";

// Reads a row or column number from template text: blanks before it are skipped and reading stops
// at the first character that is no digit, so "  12 " gives 12. Blank text or text without a
// number gives 0, which as a row leads to no line.
long place_number(const Text& text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? 0 : std::strtol(text.c_str() + start, nullptr, 10);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words a compiler message quotes or names as unexpected: the token at
// fault, often a value that came from the template.
std::vector<std::string> message_tokens(const std::string& message) {
  std::vector<std::string> tokens;
  // Quotes are taken in pairs: q moves on to the closing quote before the next search, so 'A' and
  // 'B' gives A and B but not the text between them. An empty pair gives no token, and a quote
  // without a partner ends the search.
  for (size_t q = message.find('\''); q != std::string::npos; q = message.find('\'', q + 1)) {
    const size_t end = message.find('\'', q + 1);
    if (end == std::string::npos) break;
    if (end > q + 1) tokens.push_back(message.substr(q + 1, end - q - 1));
    q = end;
  }
  const std::string unexpected = "unexpected ";
  const size_t u = message.find(unexpected);
  if (u != std::string::npos) {
    const size_t start = u + unexpected.size();
    // The token ends at the first comma or blank: "unexpected Identifier, expecting" gives
    // Identifier. Only the first "unexpected" of a message is read.
    const size_t end = message.find_first_of(", ", start);
    tokens.push_back(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return tokens;
}

struct Place {
  long line = 0;
  long column = 0;
  std::string value;
};

// Turns a field number, a literal number or a macro code into a place in the template. An item out
// of range gives an empty Place rather than an error. It keeps references, so the check and its
// state must outlive it.
class Placer {
 public:
  Placer(const TemplateCheck& check) : check_(check), state_(*check.state) {}

  Place field(int f) const {
    // Fields count from 1 and only those on the screen have a position; the row is a screen row,
    // which row_line turns into a line of the template file.
    if (f < 1 || f > state_.screen_field_count) return {};
    const ScreenField& field = state_.fields[f];
    return Place{row_line(place_number(field.row_text)), place_number(field.column_text), ""};
  }
  Place literal(int i) const {
    if (i < 1 || i > state_.literal_count) return {};
    const ScreenLiteral& literal = state_.literals[i];
    return Place{row_line(place_number(literal.row_text)), place_number(literal.column_text), literal.text};
  }
  // The template place of one macro code for field f.
  Place macro(char code, int f) const {
    // Codes that stand for an entry are tried first, as their place does not depend on the field.
    if (const EntryKey* entry = entry_of_macro_code(code)) {
      const char key = entry->key;
      const long n = check_.entry_lines[static_cast<unsigned char>(key)];
      // Only an entry line after the end of the list counts. With a positive list_end this also
      // keeps n - 1 a valid index below.
      if (n <= check_.list_end || check_.list_end == 0) return {};
      const Text& line = check_.lines[static_cast<size_t>(n - 1)];
      const std::optional<EntryLine> read = read_entry_line(line);
      const size_t colon = read ? read->colon : std::string::npos;
      // The colon's index counts from 0 and columns from 1, so +2 points just behind the colon: a
      // colon at index 1 gives column 3, where the value starts at index 2. Without a colon the
      // whole line is the value.
      return Place{n, colon == std::string::npos ? 1 : static_cast<long>(colon) + 2,
                   colon == std::string::npos ? line : line.substr(colon + 1)};
    }
    switch (code) {
      case 'I': return name(f);
      // H and J lead to the names of the fields before and after; for the first or last field,
      // name() finds the number out of its range and gives no place.
      case 'H': return name(f - 1);
      case 'J': return name(f + 1);
      case 'E': {
        Place p = field(f);
        if (p.line > 0) {
          // The picture is reported one column after the field's own position: a field at column 7
          // has its picture at 8. The test on the line has already proved f to be in range for the
          // lookup below.
          p.column += 1;
          p.value = state_.fields[f].picture;
        }
        return p;
      }
      case 'Y': {
        if (f < 1 || f >= static_cast<int>(check_.second_name_lines.size())) return {};
        return Place{check_.second_name_lines[static_cast<size_t>(f)], 2, state_.second_names[static_cast<size_t>(f)]};
      }
      // These places carry no value, so they never match a word of the message; they can only
      // serve as the first place found.
      case 'L': case 'P': case 'B': case 'X': return field(f);
      default: return {};
    }
  }

 private:
  // name_lines is indexed by field number, so slot 0 is no field and the size of the table is the
  // upper bound.
  Place name(int f) const {
    if (f < 1 || f >= static_cast<int>(check_.name_lines.size())) return {};
    return Place{check_.name_lines[static_cast<size_t>(f)], 2, state_.fields[f].name};
  }
  // Screen row to line of the template file; a row outside the table gives 0, which makes the
  // whole Place count as not found.
  long row_line(long row) const {
    return row >= 1 && row < static_cast<long>(check_.row_lines.size()) ? check_.row_lines[static_cast<size_t>(row)] : 0;
  }
  const TemplateCheck& check_;
  const GeneratorState& state_;
};

// Callback for nftw, which stops the walk at a result other than 0. The walk must run with
// FTW_DEPTH: a directory then comes after its contents and is empty when remove() reaches it.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

bool executable(const std::string& path) {
  struct stat info {};
  // Directories carry the execute permission too, so only a regular file is accepted.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Searches as a shell does: a name with a slash is taken as a path, and an empty part of PATH
// means the current directory, so "/usr/bin::/bin" tries /usr/bin, then ".", then /bin. The result
// is empty when nothing fits, and can be a relative path.
std::string on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    if (executable(dir + "/" + name)) return dir + "/" + name;
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", for which the slash itself has to be kept.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Runs the command in dir; its standard output and error into *output.
int run_command(const std::vector<std::string>& words, const std::string& dir, std::string* output) {
  // The result is -1 when the pipe or the process cannot be made, else the command's exit status.
  // Both output streams share one pipe, so their text arrives in the order it was written to it.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // With /dev/null as its input, a command that tries to read gets end of file instead of
    // waiting at the terminal.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    // The directory changes before execv, so a relative command path would be looked up in dir:
    // words[0] has to be absolute. A failure ends with 127, as in a shell, and _exit leaves the
    // buffers and exit handlers copied from the parent alone.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent had to close its own write end first, otherwise read would never report the end of
  // the output. All output is read before waitpid, since a child blocked on a full pipe would
  // never end.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by a signal gives 128 plus its number, as in a shell: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::vector<CompilerMessage> parse_compiler_output(const std::string& output,
                                                   const std::string& source_name) {
  std::vector<CompilerMessage> out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    const std::string prefix = source_name + ":";
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    char* after = nullptr;
    const long number = std::strtol(line.c_str() + prefix.size(), &after, 10);
    // The number must be there, be above 0 and be followed directly by a colon.
    if (after == line.c_str() + prefix.size() || number <= 0 || *after != ':') continue;
    std::string rest = after + 1;
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    CompilerMessage m;
    m.line = number;
    for (const auto& [word, severity] : {std::pair<const char*, Severity>{"error: ", Severity::Error},
                                         {"warning: ", Severity::Warning},
                                         {"note: ", Severity::Note}}) {
      if (rest.compare(0, std::strlen(word), word) == 0) {
        m.severity = severity;
        m.message = rest.substr(std::strlen(word));
        break;
      }
    }
    // Still empty when no known severity word came first, or when nothing followed it; both are
    // dropped.
    if (m.message.empty()) continue;
    out.push_back(std::move(m));
  }
  return out;
}

// Works back from a line of the program: the log gives its origin, and the origin leads to a
// template place where one can be found. Failing that, the message stands at the skeleton line,
// and without a logged origin at the generated line itself.
Diagnostic place_compiler_message(const CompilerMessage& message, const TemplateCheck& check,
                                  const std::string& skeleton_file,
                                  const std::vector<Text>& skeleton_lines,
                                  const std::vector<Text>& program_lines,
                                  const std::string& program_name, const ProvenanceLog& log) {
  const std::string text = "the compiler: " + message.message;
  Diagnostic generated = make_diagnostic(Severity::Note, program_name, program_lines, message.line, 0,
                                         "the generated line");
  LineOrigin origin;
  if (!log.find(message.line, &origin)) {
    return make_diagnostic(message.severity, program_name, program_lines, message.line, 0, text);
  }
  const Placer placer(check);
  Place place;
  // Literal and blanking lines carry the number of their item, so no macro has to be searched for.
  if (origin.kind == LineOrigin::Kind::Literal) {
    place = placer.literal(origin.item);
  } else if (origin.kind == LineOrigin::Kind::Blanking) {
    place = placer.field(origin.item);
  } else if (origin.skeleton_line >= 1 && origin.skeleton_line <= static_cast<long>(skeleton_lines.size())) {
    Text line = skeleton_lines[static_cast<size_t>(origin.skeleton_line - 1)];
    // The first two characters are blanked in this copy so that they are not read as part of a
    // macro; the length stays the same.
    if (origin.kind == LineOrigin::Kind::XBlock && line.size() >= 2) line[0] = line[1] = ' ';
    const bool plain = origin.kind == LineOrigin::Kind::Plain;
    // A plain line uses the field that was current when it was written, which is kept as a
    // floating number and so is rounded; other lines carry their field as the item.
    const int f = plain ? static_cast<int>(std::nearbyint(origin.current_field)) : origin.item;
    if (holds_macro(line, plain)) {
      const std::vector<std::string> tokens = message_tokens(message.message);
      Place first;
      // A macro is an ampersand, one code character and an ampersand. The search goes on at p + 3,
      // behind the closing one, so that it is not taken for the start of another: in "&I& LINE
      // &L&" it goes from index 0 to index 9.
      for (size_t p = line.find('&'); p != std::string::npos && p + 1 < line.size();) {
        const Place candidate = placer.macro(line[p + 1], f);
        if (candidate.line > 0) {
          if (first.line == 0) first = candidate;
          // With several macros on the line, the one whose value contains a word of the message
          // wins, without regard to case. If none does, the first macro that has a place is used.
          for (const std::string& token : tokens) {
            if (!token.empty() && lower(candidate.value).find(lower(token)) != std::string::npos) {
              place = candidate;
              break;
            }
          }
          if (place.line > 0) break;
        }
        if (p + 3 >= line.size()) break;
        p = line.find('&', p + 3);
      }
      if (place.line == 0) place = first;
    }
  }
  Diagnostic d;
  // A message placed in the template keeps two notes, the generated line and the skeleton line, so
  // that the whole path can be followed.
  if (place.line > 0) {
    d = make_diagnostic(message.severity, check.file, check.lines, place.line, place.column, text);
    d.notes.push_back(std::move(generated));
    d.notes.push_back(make_diagnostic(Severity::Note, skeleton_file, skeleton_lines, origin.skeleton_line, 0,
                                      "written from this skeleton line"));
  } else {
    d = make_diagnostic(message.severity, skeleton_file, skeleton_lines, origin.skeleton_line, 0, text);
    d.notes.push_back(std::move(generated));
  }
  return d;
}

namespace {

// The skeleton's compile command as a path: looked for beside the skeleton,
// then in extra_directory, then on the PATH; empty with *why set when it
// or a declared compiler is not there.
std::string find_compile_command(const SkeletonRules& rules, const std::string& skeleton_file,
                                 const std::string& extra_directory, std::string* why) {
  if (rules.compile.empty()) {
    *why = "the skeleton declares no compile command";
    return {};
  }
  const std::string& command = rules.compile.front();
  std::string found;
  // Only a bare name is looked for beside the skeleton; one with a slash goes straight to on_path,
  // which takes it as it stands.
  if (command.find('/') == std::string::npos) {
    for (const std::string& dir : {directory_of(skeleton_file), extra_directory}) {
      if (!dir.empty() && executable(dir + "/" + command)) {
        found = dir + "/" + command;
        break;
      }
    }
  }
  if (found.empty()) found = on_path(command);
  if (found.empty()) {
    *why = command + " was not found (beside the skeleton or on the PATH)";
    return {};
  }
  for (const std::string& compiler : rules.compilers) {
    if (on_path(compiler).empty()) {
      *why = "the compiler " + compiler + " was not found on the PATH";
      return {};
    }
  }
  // run_command changes into the scratch directory before it starts the command, so a relative
  // path has to be completed here, while the current directory is still the caller's.
  if (found[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) found = std::string(cwd) + "/" + found;
  }
  return found;
}

// The program generated from the template's state, with where each of its
// lines came from; false with *why set when the generation stops.
bool generate_program(const TemplateCheck& check, const std::string& skeleton_data,
                      const std::string& skeleton_file, std::string* program, ProvenanceLog* log,
                      std::string* why) {
  // Generation gets a copy of the state, because the check's own state is needed unchanged to
  // place the messages afterwards.
  GeneratorState state = *check.state;
  try {
    auto skeleton = InputLineFile::from_text(skeleton_data, skeleton_file);
    auto output = OutputLineFile::to_text(program, "program.CBL");
    dispatch_skeleton(&state, *skeleton, *output, log);
    output->close();
  } catch (const FatalError& error) {
    *why = std::string("the generation stopped (\"") + error.message() + "\")";
    return false;
  }
  return true;
}

// Runs the compile command in a temporary directory (removed again) that
// holds the source; the words {source} and {program} of the command stand
// for its file and the executable, extra words go after the command.
bool run_in_scratch(const std::string& command, const SkeletonRules& rules, const std::string& source_text,
                    const std::vector<std::string>& extra, CompileRun* run) {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp overwrites the X's with the name it chose, so the pattern must be a writable string
  // and is the directory's path afterwards. An empty TMPDIR counts as unset.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quellmark-check.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    run->skipped_reason = std::string("no temporary directory: ") + std::strerror(errno);
    return false;
  }
  const std::string dir = pattern;
  bool written = false;
  if (FILE* f = std::fopen((dir + "/" + kSourceName).c_str(), "wb")) {
    written = std::fwrite(source_text.data(), 1, source_text.size(), f) == source_text.size();
    // fclose is tested too, since buffered text may fail to reach the disk only then. It stands
    // first in the condition so that the file is closed even after a short write.
    written = std::fclose(f) == 0 && written;
  }
  if (written) {
    std::vector<std::string> words{command};
    // Starts at 1 because word 0 is replaced by the path that was found.
    for (size_t k = 1; k < rules.compile.size(); ++k) {
      const std::string& w = rules.compile[k];
      // Only a word that is exactly {source} or {program} is replaced; within a longer word it
      // stays as written.
      words.push_back(w == "{source}" ? kSourceName : w == "{program}" ? std::string("program") : w);
    }
    words.insert(words.end(), extra.begin(), extra.end());
    run->status = run_command(words, dir, &run->output);
    // Set whatever the status is: ran says that the command was tried, and success has to be read
    // from status.
    run->ran = true;
  } else {
    run->skipped_reason = "the program could not be written to " + dir;
  }
  ::nftw(dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  return run->ran;
}

// A compiler error at the N line of a field named with a context-sensitive
// word: the word is reserved in some statements, and the program uses one.
void note_context_sensitive_names(const TemplateCheck& check, std::vector<Diagnostic>* diagnostics) {
  const std::vector<std::string>& words = context_sensitive_words();
  for (Diagnostic& d : *diagnostics) {
    if (d.severity != Severity::Error || d.file != check.file) continue;
    // The index in name_lines is the field number, so a match in slot 0 is no field and is passed
    // over like no match.
    const auto at = std::find(check.name_lines.begin(), check.name_lines.end(), d.line);
    if (at == check.name_lines.end() || at == check.name_lines.begin()) continue;
    const int field = static_cast<int>(at - check.name_lines.begin());
    if (field > check.state->field_count) continue;
    const std::string name = upper_case(trimmed_name(check.state->fields[field].name));
    // The binary search needs the list sorted and in the same case as the name: both are in
    // capitals.
    if (!std::binary_search(words.begin(), words.end(), name)) continue;
    d.message += "; " + name +
                 " is a context-sensitive word of the compiler, reserved in some statements, and the "
                 "program has one of them: choose another name";
  }
}

// Each compiler message at its origin; a failed command without one message
// about the program is reported at the compile declaration.
void place_messages(const SkeletonRules& rules, const TemplateCheck& check, const std::string& skeleton_data,
                    const std::string& skeleton_file, const std::string& program, const ProvenanceLog& log,
                    CompileRun* run) {
  const std::vector<Text> skeleton_lines = read_lines(skeleton_data);
  const std::vector<Text> program_lines = read_lines(program);
  bool error_placed = false;
  for (const CompilerMessage& m : parse_compiler_output(run->output, kSourceName)) {
    run->diagnostics.push_back(place_compiler_message(m, check, skeleton_file, skeleton_lines, program_lines,
                                                      std::string("(generated) ") + kSourceName, log));
    if (m.severity == Severity::Error) error_placed = true;
  }
  // Folding goes first, so that the advice about a name is added once to the folded message and
  // not to every repetition of it.
  fold_repeated(&run->diagnostics);
  note_context_sensitive_names(check, &run->diagnostics);
  // Warnings do not explain a failed command, so only an error about the program holds back this
  // report. It shows at most the first 600 characters of the output.
  if (run->status != 0 && !error_placed) {
    std::string shown = run->output.substr(0, 600);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    run->diagnostics.push_back(make_diagnostic(
        Severity::Error, skeleton_file, skeleton_lines, rules.compile_line, 0,
        "the compile command ended with status " + std::to_string(run->status) +
            (shown.empty() ? std::string() : ": " + shown)));
  }
}

}  // namespace

// Joins messages of one severity at the same file, line and column, keeping the order in which the
// places first came up. For messages A, B, A at one place, A stays with B as a note and the ending
// "(3 messages about this place)"; for A, A it ends in "(2 times)". Messages without a line are
// never joined.
void fold_repeated(std::vector<Diagnostic>* diagnostics) {
  struct Group {
    Diagnostic first;
    int count = 1;
    bool all_same = true;
  };
  std::vector<Group> groups;
  for (Diagnostic& d : *diagnostics) {
    const auto same = std::find_if(groups.begin(), groups.end(), [&d](const Group& g) {
      return g.first.file == d.file && g.first.line == d.line && g.first.column == d.column &&
             g.first.severity == d.severity && d.line > 0;
    });
    if (same == groups.end()) {
      groups.push_back(Group{std::move(d)});
      continue;
    }
    ++same->count;
    if (d.message == same->first.message) continue;
    same->all_same = false;
    // Each further message once, as a note without its lines.
    constexpr std::string_view kPrefix = "the compiler: ";
    // The prefix is cut off so that the note does not name the compiler twice.
    const std::string also = "the compiler also says: " +
                             (d.message.rfind(kPrefix, 0) == 0 ? d.message.substr(kPrefix.size()) : d.message);
    const bool noted = std::any_of(same->first.notes.begin(), same->first.notes.end(),
                                   [&also](const Diagnostic& n) { return n.message == also; });
    if (!noted) {
      Diagnostic note;
      note.severity = Severity::Note;
      note.file = d.file;
      note.message = also;
      // Put in front, so these notes come before those on the generated and skeleton lines.
      same->first.notes.insert(same->first.notes.begin(), std::move(note));
    }
  }
  diagnostics->clear();
  for (Group& g : groups) {
    if (g.count > 1) {
      g.first.message += g.all_same ? " (" + std::to_string(g.count) + " times)"
                                    : " (" + std::to_string(g.count) + " messages about this place)";
    }
    diagnostics->push_back(std::move(g.first));
  }
}

// Moves a compiler message under an error the check already reported on the same line, so that one
// fault is not listed twice. The column and the compiler's severity play no part, so a warning
// moves too. Messages without such an error stay in *compiled, in their order.
void merge_compiler_messages(std::vector<Diagnostic>* compiled, std::vector<Diagnostic>* checked) {
  std::vector<Diagnostic> rest;
  for (Diagnostic& d : *compiled) {
    const auto same = std::find_if(checked->begin(), checked->end(), [&d](const Diagnostic& c) {
      return c.severity == Severity::Error && c.file == d.file && c.line == d.line && c.line > 0;
    });
    if (same == checked->end()) {
      rest.push_back(std::move(d));
      continue;
    }
    constexpr std::string_view kPrefix = "the compiler: ";
    std::string text = d.message;
    if (text.rfind(kPrefix, 0) == 0) text.erase(0, kPrefix.size());
    d.severity = Severity::Note;
    d.message = "the compiler fails here too: " + text;
    // The error it goes under already shows the place, so the message's own notes are dropped.
    d.notes.clear();
    same->notes.push_back(std::move(d));
  }
  *compiled = std::move(rest);
}

std::optional<std::vector<std::string>> compiler_reserved_words(const SkeletonRules& rules,
                                                                const std::string& skeleton_file,
                                                                const std::string& extra_directory) {
  // No list comes back when the skeleton declares no words for this, the command is missing or
  // fails, or its output holds no word.
  if (rules.reserved_words.empty()) return std::nullopt;
  std::string why;
  const std::string command = find_compile_command(rules, skeleton_file, extra_directory, &why);
  if (command.empty()) return std::nullopt;
  CompileRun run;
  // The source is empty here: the declared words follow the compile command, and its output is
  // read as the listing.
  if (!run_in_scratch(command, rules, "", rules.reserved_words, &run) || run.status != 0) return std::nullopt;
  std::vector<std::string> words = read_reserved_listing(run.output);
  // An empty list would make every name pass as not reserved, so it counts as no list at all.
  if (words.empty()) return std::nullopt;
  return words;
}

CompileRun compile_generated(const SkeletonRules& rules, const TemplateCheck& check,
                             const std::string& skeleton_data, const std::string& skeleton_file,
                             const std::string& extra_directory) {
  // On each early return ran stays false and skipped_reason tells why; a compile that ran and
  // failed goes on to have its messages placed.
  CompileRun run;
  const std::string command = find_compile_command(rules, skeleton_file, extra_directory, &run.skipped_reason);
  if (command.empty()) return run;
  std::string program;
  ProvenanceLog log;
  if (!generate_program(check, skeleton_data, skeleton_file, &program, &log, &run.skipped_reason)) return run;
  if (!run_in_scratch(command, rules, program, {}, &run)) return run;
  place_messages(rules, check, skeleton_data, skeleton_file, program, log, &run);
  return run;
}

}  // namespace qm
