// The keys of the entries section: what each one holds and which macro codes give it.
#pragma once

#include <string_view>

#include "template/generator_state.h"

namespace qm {

// One row for each key, in the order the entries are listed to the user: the
// key, the Entries member that holds its text (null for "P", which holds a
// number, entry_P) and the macro codes that put that text in the program
// (none for "Y": its readers use its leading number; the "Y" macro code is a
// field's second name).
struct EntryKey {
  char key;
  Text Entries::*text;
  std::string_view macro_codes;
};

inline constexpr EntryKey kEntryKeys[] = {
    {'A', &Entries::entry_A, "A"},  {'R', &Entries::entry_R, "R"}, {'C', &Entries::entry_C, "C"},
    {'S', &Entries::entry_S, "S"},  {'F', &Entries::entry_F, "F"}, {'P', nullptr, ""},
    {'1', &Entries::entry_1, "1n"}, {'2', &Entries::entry_2, "2o"}, {'Y', &Entries::entry_Y, ""},
    {'3', &Entries::entry_3, "3"},  {'4', &Entries::entry_4, "4"}, {'5', &Entries::entry_5, "5"},
};

// The row of a key; null for a character that is no key.
constexpr const EntryKey* find_entry_key(char key) {
  for (const EntryKey& row : kEntryKeys) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// The row whose text a macro code gives; null for the codes of fields and
// for characters that are no code.
constexpr const EntryKey* entry_of_macro_code(char code) {
  for (const EntryKey& row : kEntryKeys) {
    if (row.macro_codes.find(code) != std::string_view::npos) return &row;
  }
  return nullptr;
}

}  // namespace qm
