#include "merge/merge_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "job/console_screen.h"
#include "job/generation_job.h"
#include "merge/changes.h"
#include "merge/git_revision.h"
#include "merge/three_way.h"
#include "template/template_map.h"
#include "text/fatal_error.h"
#include "text/interrupt.h"
#include "text/line_file.h"

namespace qm {

namespace {

constexpr const char* kTool = "quellmark-merge";

// A template and a skeleton as one side of the merge reads them.
struct Side {
  std::string template_name;
  std::string template_data;
  std::string skeleton_name;
  std::string skeleton_data;
};

// A failure already reported in full (the generator's own report).
struct Reported {
  std::string report;
};

std::string plural(size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string failure_text(const FatalError& error) {
  std::string report = std::string(kTool) + ": ";
  if (error.has_place()) {
    report += error.file();
    if (error.line() > 0) report += ":" + std::to_string(error.line());
    report += ": ";
  }
  return report + error.message();
}

// The old side: files named on the command line, or the revision's.
Side old_side(const MergeRequest& request, const Side& now) {
  Side side;
  std::optional<GitRevision> revision;
  if (!request.from_git.empty()) {
    revision.emplace(request.template_name, request.from_git);
    const std::string path = revision->path_in_tree(request.template_name);
    if (path.empty()) {
      throw FatalError("lies outside the work tree of its git repository", request.template_name);
    }
    std::optional<std::string> data = revision->read(path);
    if (!data) throw FatalError(Failure::FileNotFound, kFileNotFound, revision->name(path));
    side.template_name = revision->name(path);
    side.template_data = std::move(*data);
  } else {
    side.template_name = request.from_template;
    side.template_data = read_whole_file(request.from_template);
  }
  if (!request.from_skeleton.empty()) {
    side.skeleton_name = request.from_skeleton;
    side.skeleton_data = read_whole_file(request.from_skeleton);
    return side;
  }
  if (revision) {
    const std::string path = revision->path_in_tree(request.skeleton);
    std::optional<std::string> data;
    if (!path.empty()) data = revision->read(path);
    if (data) {
      side.skeleton_name = revision->name(path);
      side.skeleton_data = std::move(*data);
      return side;
    }
  }
  side.skeleton_name = now.skeleton_name;
  side.skeleton_data = now.skeleton_data;
  return side;
}

// The program that a side generates, through the generator's own passes and
// dispatch. The new side's entry messages go to *err as the generator's
// command line passes them on.
std::string generate(const Side& side, bool tell_messages, std::string* err) {
  ConsoleScreen screen;
  std::string program;
  const RunResult result = run_in_memory(screen, side.template_data, side.template_name,
                                         side.skeleton_data, side.skeleton_name, &program, kTool);
  if (tell_messages) {
    for (const std::string& text : screen.text_rows()) {
      *err += std::string(kTool) + ": " + side.template_name + ": " + text + "\n";
    }
  }
  if (result.exit_status > 128) throw RunInterrupted{result.exit_status - 128};
  if (result.exit_status != 0) throw Reported{result.report};
  return program;
}

// The program must not be one of the files it is merged from.
void check_distinct(const std::string& program, const std::vector<std::string>& inputs) {
  struct stat mine;
  if (::stat(program.c_str(), &mine) != 0) return;
  for (const std::string& input : inputs) {
    struct stat info;
    if (!input.empty() && ::stat(input.c_str(), &info) == 0 && info.st_dev == mine.st_dev &&
        info.st_ino == mine.st_ino) {
      throw FatalError(kFileAlreadyOpen, program);
    }
  }
}

void write_whole_file(const std::string& name, std::string_view bytes) {
  LineFiles files;
  files.open_output(name, kOutputChannel);
  files.output(kOutputChannel).put_lines_raw(bytes, static_cast<long>(split_lines(bytes).size()));
  files.close_all();
}

// The sides of the merge as read, and the program as it stands.
struct Inputs {
  Side before;
  Side now;
  std::string edited;
};

Inputs read_inputs(const MergeRequest& request) {
  Inputs inputs;
  inputs.now.template_name = request.template_name;
  inputs.now.template_data = read_whole_file(request.template_name);
  inputs.now.skeleton_name = request.skeleton;
  inputs.now.skeleton_data = read_whole_file(request.skeleton);
  inputs.before = old_side(request, inputs.now);
  check_distinct(request.program, {request.template_name, request.skeleton, request.from_template,
                                   request.from_skeleton});
  inputs.edited = read_whole_file(request.program);
  return inputs;
}

// A program that still holds the markers of a conflict is refused: a merge
// into it would nest a new conflict in the old one, and its backup would
// lose the last program without markers.
void refuse_conflicted(const std::string& program, std::string_view edited) {
  const std::vector<std::string_view> lines = split_lines(edited);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const char marker : {'<', '>'}) {
      const std::string_view line = lines[i];
      if (line.size() >= 7 && line.find_first_not_of(marker) >= 7 &&
          (line.size() == 7 || line[7] == ' ')) {
        throw FatalError(
            "holds the marker of a conflict; resolve the conflicts in " + program + " first",
            program, static_cast<long>(i + 1));
      }
    }
  }
}

std::string percent(size_t part, size_t whole) {
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

size_t matched_lines(const LineDiff& diff) {
  size_t matched = 0;
  for (size_t j = 1; j < diff.new_to_old.size(); ++j) matched += diff.new_to_old[j] != 0;
  return matched;
}

// Why the program was probably not generated from the old side: most of it
// matches neither generation, or it lacks every mention of fields that both
// templates have. Empty when nothing speaks for it.
std::string wrong_base_evidence(const Inputs& inputs, const std::string& base,
                                const std::string& regenerated, const TemplateMap& old_check,
                                const TemplateMap& new_check) {
  std::vector<std::string> evidence;
  const std::string& edited = inputs.edited;
  const size_t lines = split_lines(edited).size();
  const size_t from_base = matched_lines(diff_lines(with_line_ends_of(base, edited), edited));
  const size_t from_now = matched_lines(diff_lines(with_line_ends_of(regenerated, edited), edited));
  if (lines > 0 && from_base * 2 < lines && from_now * 2 < lines) {
    evidence.push_back("only " + percent(from_base, lines) +
                       " of its lines match the generation from " + inputs.before.template_name +
                       ", and " + percent(from_now, lines) + " that from " +
                       inputs.now.template_name);
  }
  std::vector<std::string> missing;
  for (const SharedField& field : shared_fields(old_check, new_check)) {
    const Mark mark{{field.name}, true};
    const auto named_in = [&mark](std::string_view text) {
      for (std::string_view line : split_lines(text)) {
        if (mark_fits(mark, line)) return true;
      }
      return false;
    };
    if (!named_in(edited) && named_in(base) && named_in(regenerated)) {
      missing.push_back(field.description);
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& field : missing) list += (list.empty() ? "" : ", ") + field;
    evidence.push_back("it never names " + list + ", which both templates have");
  }
  std::string text;
  for (const std::string& piece : evidence) text += (text.empty() ? "" : "; ") + piece;
  return text;
}

// The conflicts and the hand edits that use a name the new generation lacks,
// each at its line (in a dry run the line of the program as it stands), in
// the order of the lines.
struct ReportLine {
  long line;
  std::string text;
};

std::vector<ReportLine> report_lines(const MergeRequest& request, const std::string& edited,
                                     const ThreeWayMerge& merged, const LineDiff& hand,
                                     const Changes& changes) {
  const LineDiff result = diff_lines(edited, merged.text);
  auto edited_line_at_or_after = [&](long merged_line) {
    for (long m = merged_line; m < static_cast<long>(result.new_to_old.size()); ++m) {
      if (result.new_to_old[static_cast<size_t>(m)] != 0) return result.new_to_old[static_cast<size_t>(m)];
    }
    return static_cast<long>(result.old_to_new.size());  // after the last line
  };
  std::vector<ReportLine> reports;
  for (const Conflict& conflict : merged.conflicts) {
    const long line = request.dry_run ? edited_line_at_or_after(conflict.marker_line + 1)
                                      : conflict.marker_line;
    const std::string by_hand = conflict.edited.empty()
                                    ? "lines removed by hand"
                                    : "hand edit (" + plural(conflict.edited.size(), "line") + ")";
    const std::string generation =
        conflict.now.empty() ? "removes " + plural(conflict.before.size(), "line")
                             : "changes " + plural(conflict.before.size(), "line") + " into " +
                                   std::to_string(conflict.now.size());
    reports.push_back(ReportLine{line, "conflict: " + by_hand + " where the generation " +
                                           generation + ": " +
                                           explain_conflict(conflict, changes)});
  }
  // A hand edit that merged cleanly may still use what the template took away.
  const std::vector<std::string_view> edited_lines = split_lines(edited);
  for (size_t j = 1; j < hand.new_to_old.size() && j <= edited_lines.size(); ++j) {
    if (hand.new_to_old[j] != 0) continue;
    const long merged_line = result.old_to_new[j];
    if (merged_line == 0) continue;  // inside a conflict, reported there
    const GoneName* gone = gone_name_used(edited_lines[j - 1], changes);
    if (gone == nullptr) continue;
    reports.push_back(ReportLine{request.dry_run ? static_cast<long>(j) : merged_line,
                                 "conflict: the hand edit uses " + gone->name +
                                     ", which the new generation no longer has: " +
                                     gone->description});
  }
  std::stable_sort(reports.begin(), reports.end(),
                   [](const ReportLine& a, const ReportLine& b) { return a.line < b.line; });
  return reports;
}

// The name for the copy of the program as it stood: PROGRAM.orig, unless an
// older one that differs from the program is there; that one is kept and the
// copy goes to the first free PROGRAM.orig.N.
std::string backup_name(const std::string& program, std::string_view edited) {
  const std::string orig = program + ".orig";
  struct stat info;
  if (::lstat(orig.c_str(), &info) != 0 || read_whole_file(orig) == edited) return orig;
  for (int n = 1;; ++n) {
    const std::string numbered = orig + "." + std::to_string(n);
    if (::lstat(numbered.c_str(), &info) != 0) return numbered;
  }
}

// Writes the copy of the program as it stood, with the program's permission
// bits from its first byte on, then the merged program.
void write_merge(const std::string& program, const std::string& backup, std::string_view edited,
                 std::string_view merged) {
  struct stat mine;
  if (::stat(program.c_str(), &mine) != 0)
    throw FatalError(Failure::FileNotFound, kFileNotFound, program);
  struct stat info;
  if (::lstat(backup.c_str(), &info) == 0) {
    if (read_whole_file(backup) != edited) write_whole_file(backup, edited);
  } else {
    // Made empty with the program's mode first, which its replacement then
    // keeps: the copy of a private program is never open to others.
    const int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw FatalError(kPermissionDenied, backup);
    const bool given = ::fchmod(fd, mine.st_mode & 07777) == 0;
    ::close(fd);
    try {
      if (!given) throw FatalError(kPermissionDenied, backup);
      write_whole_file(backup, edited);
    } catch (...) {
      ::unlink(backup.c_str());
      throw;
    }
  }
  write_whole_file(program, merged);
}

std::string summary_line(const MergeRequest& request, const std::string& backup, size_t reports,
                         const LineDiff& hand, const LineDiff& generated) {
  const std::string& program = request.program;
  const std::string hand_edits = plural(hand.hunks.size(), "hand edit");
  const std::string hunks = plural(generated.hunks.size(), "generated hunk") + " changed";
  std::string summary = std::string(kTool) + ": " + program + ": ";
  if (reports == 0) {
    summary += std::string(request.dry_run ? "would merge" : "merged") + " cleanly: " +
               hand_edits + " kept, " + hunks;
  } else {
    summary += plural(reports, "conflict") + " to resolve" + " (" + hand_edits + ", " + hunks + ")";
  }
  if (request.dry_run) return summary + "; dry run, nothing written";
  summary += "; the previous program is " + backup;
  if (backup != program + ".orig") summary += " (" + program + ".orig, which differs, is kept)";
  return summary;
}

int merge(const MergeRequest& request, std::string* out, std::string* err) {
  GitLibrary git;
  const Inputs inputs = read_inputs(request);
  const std::string& program = request.program;
  const std::string& edited = inputs.edited;
  refuse_conflicted(program, edited);

  const std::string base = generate(inputs.before, false, err);
  const std::string regenerated = generate(inputs.now, true, err);
  const TemplateMap old_check =
      map_template(inputs.before.template_data, inputs.before.template_name);
  const TemplateMap new_check = map_template(inputs.now.template_data, inputs.now.template_name);
  if (!request.force) {
    const std::string evidence =
        wrong_base_evidence(inputs, base, regenerated, old_check, new_check);
    if (!evidence.empty()) {
      *out += std::string(kTool) + ": " + program + ": probably not generated from " +
              inputs.before.template_name + " and " + inputs.before.skeleton_name + ": " +
              evidence + "; nothing written (--force merges all the same)\n";
      return kMergeConflicts;
    }
  }
  if (base == regenerated) {
    *out += std::string(kTool) + ": " + program +
            ": nothing to merge: the template and skeleton generate what they generated before\n";
    return kMergeClean;
  }

  const Changes changes =
      find_changes(SideFiles{&old_check, inputs.before.skeleton_name, inputs.before.skeleton_data},
                   SideFiles{&new_check, inputs.now.skeleton_name, inputs.now.skeleton_data});
  const ThreeWayMerge merged = merge_three_way(base, edited, regenerated);
  // Counted on the program's own line ends, so that a program saved with
  // Unix line ends has the hand edits of one saved with CR LF.
  const LineDiff hand = diff_lines(with_line_ends_of(base, edited), edited);
  const LineDiff generated = diff_lines(base, regenerated);
  const std::vector<ReportLine> reports = report_lines(request, edited, merged, hand, changes);

  if (merged.text == edited) {
    *out += std::string(kTool) + ": " + program +
            ": already holds every change of the generation; nothing to write\n";
    return kMergeClean;
  }
  const std::string backup = request.dry_run ? std::string() : backup_name(program, edited);
  if (!request.dry_run) write_merge(program, backup, edited, merged.text);
  for (const ReportLine& report : reports) {
    *out += program + ":" + std::to_string(report.line) + ": " + report.text + "\n";
  }
  *out += summary_line(request, backup, reports.size(), hand, generated) + "\n";
  return reports.empty() ? kMergeClean : kMergeConflicts;
}

}  // namespace

int run_merge(const MergeRequest& request, std::string* out, std::string* err) {
  try {
    return merge(request, out, err);
  } catch (const Reported& failure) {
    *err += failure.report + "\n";
  } catch (const FatalError& error) {
    *err += failure_text(error) + "\n";
    if (error.kind() == Failure::FileNotFound && error.file() == request.skeleton &&
        !request.skeleton_looked.empty()) {
      *err += std::string(kTool) + ": " + request.skeleton_looked + "\n";
    }
  } catch (const RunInterrupted& stop) {
    *err += std::string(kTool) + ": interrupted\n";
    return 128 + stop.signal;
  } catch (const std::bad_alloc&) {
    *err += std::string(kTool) + ": out of memory\n";
  }
  return kMergeFailed;
}

}  // namespace qm
