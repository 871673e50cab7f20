/*
 * Merges three texts and compares two by handing them to libgit2 in memory, then turns its answers
 * into plain C++ values. The merge path first fits the line ends of the two generated texts to the
 * edited one, then lets libgit2 write a single text with conflict markers, and reads that text
 * back line by line to recover the conflicts. The diff path gathers hunks and changed lines
 * through callbacks and derives from them which unchanged lines correspond. A GitLibrary has to be
 * alive around both, and libgit2 failures leave as FatalError.
 */
#include "merge/three_way.h"

#include <git2.h>

#include <memory>

#include "text/fatal_error.h"

namespace qm {

namespace {

// The report of libgit2's last failure.
[[noreturn]] void throw_git_failure(const char* doing) {
  const git_error* error = git_error_last();
  throw FatalError(std::string(doing) + ": " +
                   (error != nullptr && error->message != nullptr ? error->message : "failed"));
}

bool has_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

// The text with every CR LF made a line feed alone.
std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped: "a\r\r\n" becomes "a\r\n",
    // and a lone one inside a line stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The input only points into text, so the caller keeps those bytes alive until the merge has run.
git_merge_file_input input_of(std::string_view text) {
  git_merge_file_input input;
  git_merge_file_input_init(&input, GIT_MERGE_FILE_INPUT_VERSION);
  input.ptr = text.data();
  input.size = text.size();
  return input;
}

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Copies libgit2's merged text, its marker lines ended like edited's lines,
// and notes each conflict.
void read_merged(std::string_view merged, bool crlf, ThreeWayMerge* out) {
  // Marker lines are recognised by comparing whole lines, so these strings must agree with the
  // labels merge_three_way passes in its options and with libgit2's marker length of seven.
  const std::string start = std::string(7, '<') + " " + kEditedLabel;
  const std::string base = std::string(7, '|') + " " + kBeforeLabel;
  const std::string middle(7, '=');
  const std::string end = std::string(7, '>') + " " + kNowLabel;
  enum class Part { Outside, Edited, Before, Now } part = Part::Outside;
  Conflict conflict;
  long line_number = 0;
  size_t at = 0;
  while (at < merged.size()) {
    size_t stop = merged.find('\n', at);
    stop = stop == std::string_view::npos ? merged.size() : stop + 1;
    const std::string_view line = merged.substr(at, stop - at);
    at = stop;
    ++line_number;
    const std::string_view bare = strip_line_end(line);
    bool marker = true;
    // A marker counts only in the part where it is expected; a line of seven equals signs outside
    // a conflict is therefore copied as program text.
    if (part == Part::Outside && bare == start) {
      conflict = Conflict{};
      conflict.marker_line = line_number;
      part = Part::Edited;
    } else if (part == Part::Edited && bare == base) {
      part = Part::Before;
    } else if ((part == Part::Before || part == Part::Edited) && bare == middle) {
      part = Part::Now;
    } else if (part == Part::Now && bare == end) {
      out->conflicts.push_back(std::move(conflict));
      part = Part::Outside;
    } else {
      marker = false;
      if (part == Part::Edited) conflict.edited.emplace_back(bare);
      if (part == Part::Before) conflict.before.emplace_back(bare);
      if (part == Part::Now) conflict.now.emplace_back(bare);
    }
    // A marker that already ends in CR LF is left alone. Otherwise "=======\n", 8 bytes, has '='
    // at index 6, so its first 7 bytes are kept and CR LF is added.
    if (marker && crlf && line.size() >= 2 && line[line.size() - 2] != '\r' &&
        line.back() == '\n') {
      out->text.append(line.substr(0, line.size() - 1)).append("\r\n");
    } else {
      out->text.append(line);
    }
  }
}

}  // namespace

std::string with_line_ends_of(std::string_view text, std::string_view model) {
  // One CR LF is enough for the model not to count as Unix text, and so is having no line feed at
  // all; in both cases text is returned unchanged.
  const bool model_lf = !has_crlf(model) && model.find('\n') != std::string_view::npos;
  return model_lf && has_crlf(text) ? without_carriage_returns(text) : std::string(text);
}

GitLibrary::GitLibrary() {
  // libgit2 counts its initialisations, so nested objects are fine as each one is paired with a
  // shutdown. When this throws, the destructor does not run.
  if (git_libgit2_init() < 0) throw_git_failure("libgit2");
}

GitLibrary::~GitLibrary() { git_libgit2_shutdown(); }

ThreeWayMerge merge_three_way(std::string_view before, std::string_view edited,
                              std::string_view now) {
  // A program saved with Unix line ends is merged as such; its own bytes
  // are never rewritten.
  const bool edited_crlf = has_crlf(edited) || edited.find('\n') == std::string_view::npos;
  // These two strings own the bytes that before and now view from here on, so they must outlive
  // the git_merge_file call.
  const std::string before_as_edited = with_line_ends_of(before, edited);
  const std::string now_as_edited = with_line_ends_of(now, edited);
  before = before_as_edited;
  now = now_as_edited;

  git_merge_file_options options;
  git_merge_file_options_init(&options, GIT_MERGE_FILE_OPTIONS_VERSION);
  options.ancestor_label = kBeforeLabel;
  options.our_label = kEditedLabel;
  options.their_label = kNowLabel;
  options.favor = GIT_MERGE_FILE_FAVOR_NORMAL;
  // The diff3 style adds the section of the old generated lines, from which Conflict::before is
  // filled.
  options.flags = GIT_MERGE_FILE_STYLE_DIFF3;

  const git_merge_file_input ancestor = input_of(before);
  const git_merge_file_input ours = input_of(edited);
  const git_merge_file_input theirs = input_of(now);
  git_merge_file_result result{};
  if (git_merge_file(&result, &ancestor, &ours, &theirs, &options) < 0) {
    throw_git_failure("merge");
  }
  // Frees libgit2's buffer on every way out, the throw below included; read_merged copies what it
  // needs before that.
  std::unique_ptr<git_merge_file_result, void (*)(git_merge_file_result*)> owner(
      &result, git_merge_file_result_free);
  // A null pointer with length 0 and no conflict is a valid empty result, and passes.
  if (result.ptr == nullptr && (result.len > 0 || !result.automergeable)) {
    throw FatalError("the program is no text (it holds NUL bytes): it cannot be merged");
  }
  ThreeWayMerge merge;
  read_merged(std::string_view(result.ptr != nullptr ? result.ptr : "", result.len), edited_crlf,
              &merge);
  return merge;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find('\n', at);
    if (stop == std::string_view::npos) stop = text.size();
    // For an unended last line the length reaches one past the text, which substr cuts back.
    // "a\nb" gives two lines, "a\n" one, and an empty text none. The views point into text.
    lines.push_back(strip_line_end(text.substr(at, stop + 1 - at)));
    at = stop + 1;
  }
  return lines;
}

namespace {

struct DiffCollector {
  LineDiff* diff;
  std::vector<bool> removed;  // [old line]
  std::vector<bool> added;    // [new line]
};

int on_hunk(const git_diff_delta*, const git_diff_hunk* hunk, void* payload) {
  auto* collector = static_cast<DiffCollector*>(payload);
  collector->diff->hunks.push_back(
      Hunk{hunk->old_start, hunk->old_lines, hunk->new_start, hunk->new_lines});
  // Any other value would make libgit2 stop the diff.
  return 0;
}

int on_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line,
            void* payload) {
  auto* collector = static_cast<DiffCollector*>(payload);
  // Notes about a missing final line feed come with origins of their own and match neither branch.
  if (line->origin == GIT_DIFF_LINE_DELETION && line->old_lineno > 0 &&
      static_cast<size_t>(line->old_lineno) < collector->removed.size()) {
    collector->removed[static_cast<size_t>(line->old_lineno)] = true;
  } else if (line->origin == GIT_DIFF_LINE_ADDITION && line->new_lineno > 0 &&
             static_cast<size_t>(line->new_lineno) < collector->added.size()) {
    collector->added[static_cast<size_t>(line->new_lineno)] = true;
  }
  return 0;
}

}  // namespace

LineDiff diff_lines(std::string_view old_text, std::string_view new_text) {
  LineDiff diff;
  const size_t old_count = split_lines(old_text).size();
  const size_t new_count = split_lines(new_text).size();
  // One slot more than there are lines, since libgit2 numbers lines from 1.
  DiffCollector collector{&diff, std::vector<bool>(old_count + 1), std::vector<bool>(new_count + 1)};
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.context_lines = 0;
  options.interhunk_lines = 0;
  // Without this flag, content that looks binary would yield no hunks or lines.
  options.flags = GIT_DIFF_FORCE_TEXT;
  if (git_diff_buffers(old_text.data(), old_text.size(), nullptr, new_text.data(),
                       new_text.size(), nullptr, &options, nullptr, nullptr, on_hunk, on_line,
                       &collector) < 0) {
    throw_git_failure("diff");
  }
  diff.old_to_new.assign(old_count + 1, 0);
  diff.new_to_old.assign(new_count + 1, 0);
  size_t i = 1, j = 1;
  while (i <= old_count || j <= new_count) {
    if (i <= old_count && collector.removed[i]) {
      ++i;
    } else if (j <= new_count && collector.added[j]) {
      ++j;
    } else if (i <= old_count && j <= new_count) {
      diff.old_to_new[i] = static_cast<long>(j);
      diff.new_to_old[j] = static_cast<long>(i);
      ++i;
      ++j;
    } else {
      break;  // the two counts disagree with the diff: leave the rest unmatched
    }
  }
  return diff;
}

}  // namespace qm
