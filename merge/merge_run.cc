#include "merge/merge_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "driver/run_driver.h"
#include "driver/text_console.h"
#include "merge/changes.h"
#include "merge/git_revision.h"
#include "merge/three_way.h"
#include "check/template_check.h"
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
  SilentBackend backend;
  TextConsole console(backend);
  std::string program;
  const RunResult result = run_in_memory(console, side.template_data, side.template_name,
                                         side.skeleton_data, side.skeleton_name, &program, kTool);
  if (tell_messages) {
    for (int row = 1; row <= kConsoleRows; ++row) {
      const std::string text = console.model().row_codes(row);
      if (!text.empty()) *err += std::string(kTool) + ": " + side.template_name + ": " + text + "\n";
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

struct ReportLine {
  long line;
  std::string text;
};

int merge(const MergeRequest& request, std::string* out, std::string* err) {
  GitLibrary git;
  Side now;
  now.template_name = request.template_name;
  now.template_data = read_whole_file(request.template_name);
  now.skeleton_name = request.skeleton;
  now.skeleton_data = read_whole_file(request.skeleton);
  const Side before = old_side(request, now);
  check_distinct(request.program, {request.template_name, request.skeleton, request.from_template,
                                   request.from_skeleton});
  const std::string edited = read_whole_file(request.program);

  const std::string base = generate(before, false, err);
  const std::string regenerated = generate(now, true, err);
  const std::string& program = request.program;
  if (base == regenerated) {
    *out += std::string(kTool) + ": " + program +
            ": nothing to merge: the template and skeleton generate what they generated before\n";
    return kMergeClean;
  }

  const TemplateCheck old_check = check_template(before.template_data, before.template_name);
  const TemplateCheck new_check = check_template(now.template_data, now.template_name);
  const Changes changes = find_changes(
      SideFiles{&old_check, before.skeleton_name, before.skeleton_data},
      SideFiles{&new_check, now.skeleton_name, now.skeleton_data});

  const ThreeWayMerge merged = merge_three_way(base, edited, regenerated);
  const LineDiff hand = diff_lines(base, edited);
  const LineDiff generated = diff_lines(base, regenerated);
  const LineDiff result = diff_lines(edited, merged.text);

  // In a dry run the lines are those of the program as it stands.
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
    const std::string hand = conflict.edited.empty()
                                 ? "lines removed by hand"
                                 : "hand edit (" + plural(conflict.edited.size(), "line") + ")";
    const std::string generation =
        conflict.now.empty() ? "removes " + plural(conflict.before.size(), "line")
                             : "changes " + plural(conflict.before.size(), "line") + " into " +
                                   std::to_string(conflict.now.size());
    reports.push_back(ReportLine{line, "conflict: " + hand + " where the generation " +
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

  if (merged.text == edited) {
    *out += std::string(kTool) + ": " + program +
            ": already holds every change of the generation; nothing to write\n";
    return kMergeClean;
  }
  if (!request.dry_run) {
    write_whole_file(program + ".orig", edited);
    write_whole_file(program, merged.text);
  }
  for (const ReportLine& report : reports) {
    *out += program + ":" + std::to_string(report.line) + ": " + report.text + "\n";
  }
  const std::string hand_edits = plural(hand.hunks.size(), "hand edit");
  const std::string hunks = plural(generated.hunks.size(), "generated hunk") + " changed";
  std::string summary = std::string(kTool) + ": " + program + ": ";
  if (reports.empty()) {
    summary += std::string(request.dry_run ? "would merge" : "merged") + " cleanly: " +
               hand_edits + " kept, " + hunks;
  } else {
    summary += plural(reports.size(), "conflict") + " to resolve" +
               " (" + hand_edits + ", " + hunks + ")";
  }
  summary += request.dry_run ? "; dry run, nothing written"
                             : "; the previous program is " + program + ".orig";
  *out += summary + "\n";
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
