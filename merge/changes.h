// What changed between the old and the new template and skeleton, and which of those changes a conflict comes from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "merge/three_way.h"
#include "template/template_map.h"

namespace qm {

// A text that shows in the generated lines of a change: its pieces, in
// order, within one line. word: the last piece must not run on into a
// longer COBOL word ("CUST-NAME" is not found in "CUST-NAME-2").
struct Mark {
  std::vector<std::string> pieces;
  bool word = false;
};

// One change of the template or the skeleton, described for a person.
struct Change {
  std::string description;  // "field CUST-PHONE removed (old.txt:41)"
  std::vector<Mark> before;  // what shows of it in the lines generated before
  std::vector<Mark> now;     // ... in the lines generated now
};

// A COBOL name that the old generation defined and the new one does not: a
// hand edit that still uses it cannot compile.
struct GoneName {
  std::string name;
  std::string description;  // of the change that took it away
};

struct Changes {
  std::vector<Change> list;  // the template's changes first, in its order
  std::vector<GoneName> gone;
};

// A field that the old and the new template both have.
struct SharedField {
  std::string name;
  std::string description;  // "CUST-EMAIL (old.txt:34, new.txt:36)"
};

// The named fields of both templates, in the new template's order.
std::vector<SharedField> shared_fields(const TemplateMap& before, const TemplateMap& now);

// One side of the merge as read.
struct SideFiles {
  const TemplateMap* template_check = nullptr;
  std::string skeleton_name;
  std::string_view skeleton;
};

// Compares the two sides: the fields (by name), the drawn texts, the second
// names, the entries and the skeleton's lines. Needs a GitLibrary alive.
Changes find_changes(const SideFiles& before, const SideFiles& now);

// The changes that show in the conflict's lines, joined with "; ", or what
// is known when none does.
std::string explain_conflict(const Conflict& conflict, const Changes& changes);

// The first gone name that line uses as a COBOL word (case as COBOL takes
// it: any), or nullptr.
const GoneName* gone_name_used(std::string_view line, const Changes& changes);

// True when the mark shows in the line.
bool mark_fits(const Mark& mark, std::string_view line);

}  // namespace qm
