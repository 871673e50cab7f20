// The COBOL rules that the check holds a template to: pictures and user-defined words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// How the generated program types, stores and shows a picture, as its
// skeleton declares it (docs/guide.md, "What a skeleton declares"). Symbols
// are capitals; "C" stands for CR and "D" for DB.
struct PictureRules {
  std::string refused;   // symbols the program cannot take a typed value for
  std::string inserted;  // symbols it puts in itself: typed without them
  std::string refused_in_text;  // symbols it cannot keep in a picture of text
  // In a plain number (a picture of 9s, S and V only), the symbols that take
  // a column of their own on the screen (S the sign, V the decimal point).
  // Empty: the field is as wide as COBOL stores it.
  std::string shown_in_plain;
};

// One picture symbol with its repetition count. CR and DB are kept as 'C'
// and 'D'.
struct PictureSymbol {
  char c;
  long count;
  size_t index;  // in the picture as written
};

// A COBOL picture as the generated program gets it after "PIC".
struct PictureCheck {
  std::string error;      // empty when the picture is sound
  size_t error_index = 0;  // index in the picture of the faulty character
  int width = 0;           // characters the field takes on the screen
  std::string shown;       // those characters: the symbols with their counts written out
  std::vector<PictureSymbol> symbols;  // of a sound picture
  bool plain_number = false;           // only 9, S and V
  bool text = false;                   // an X or an A: the field holds text
};
PictureCheck check_picture(std::string_view picture, const PictureRules& rules = {});

// A sound picture with its repetition counts written out: X(4)9 as XXXX9.
std::string written_out_picture(const PictureCheck& picture);

// The words a compiler reserves, in capitals and sorted, read from its
// listing (GnuCOBOL's "cobc --list-reserved"): the reserved words that are
// not context sensitive, the obsolete paragraph names and the registers.
// Context-sensitive words are left out: the compiler takes them as names
// outside their own statements.
std::vector<std::string> read_reserved_listing(std::string_view listing);
// The listing kept with the program (check/reserved_words.txt), for when the
// compiler is not there.
const std::vector<std::string>& fallback_reserved_words();
// The context-sensitive words of the kept listing, sorted: a few of them are
// reserved in statements the program has, which only the compile finds.
const std::vector<std::string>& context_sensitive_words();

// Why a text is not a COBOL user-defined word (empty when it is one), and the
// index of the character at fault. Blanks after the name are no fault: the
// generated program only ever follows the name with more blanks. reserved:
// a sorted list in capitals (the fallback list when null); a reserved word
// is refused unless allow_reserved (a program name).
struct WordCheck {
  std::string error;
  size_t error_index = 0;
  bool reserved = false;  // the fault is that the word is reserved
};
WordCheck check_cobol_word(std::string_view word, const std::vector<std::string>* reserved = nullptr,
                           bool allow_reserved = false);
// Compared without regard to case, as COBOL does.
bool is_reserved_word(std::string_view word, const std::vector<std::string>* reserved = nullptr);
// The name without the blanks after it.
std::string_view trimmed_name(std::string_view name);
// The word in capitals, as COBOL compares words.
std::string upper_case(std::string_view word);

}  // namespace qm
