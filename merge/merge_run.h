// One run of quellmark-merge: both generations in memory, the three-way merge, its report and the files written.
#pragma once

#include <string>

namespace qm {

struct MergeRequest {
  std::string from_template;  // --from: the old template; empty with --from-git
  std::string from_git;       // --from-git: the revision of the old template
  std::string from_skeleton;  // --from-skeleton; empty: as described at run_merge
  std::string skeleton;       // the new skeleton, found already
  std::string skeleton_looked;  // where it was looked for; empty when named
  std::string template_name;  // the new template
  std::string program;        // the edited program, merged in place
  bool dry_run = false;
  bool force = false;  // merge even when the program seems not to come from the old side
};

// Exit statuses of a merge.
inline constexpr int kMergeClean = 0;
inline constexpr int kMergeConflicts = 1;
inline constexpr int kMergeFailed = 2;  // also for a wrong command line

// Generates the program of the old template with the old skeleton (the base)
// and of the new template with the new skeleton, both in memory, and merges
// the change between them into the program, which is replaced (atomically,
// its previous bytes kept as PROGRAM.orig) unless request.dry_run, or when
// the merge changes nothing. The old skeleton is from_skeleton when given;
// else, with from_git, the skeleton as that revision holds it when it is
// tracked there; else the new one.
//
// *out receives the report: one line "PROGRAM:LINE: conflict: ..." for each
// conflict (the line of its "<<<<<<<" marker; in a dry run the line of the
// program as it stands) and a summary line. *err receives failures, as
// "quellmark-merge: FILE:LINE: MESSAGE", and the new template's entry
// messages. Returns one of the statuses above, or 128 + N when stopped by
// signal N; nothing is written unless the merge was made.
int run_merge(const MergeRequest& request, std::string* out, std::string* err);

}  // namespace qm
