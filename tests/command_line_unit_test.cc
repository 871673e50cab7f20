/*
 * Checks how command words become an action with its names, how an output name is completed or
 * refused, and in which order the places for a skeleton are tried. The parsing cases need no
 * files. The other two tests build files and directories in a scratch directory and use names
 * relative to the current directory, so what exists there at each call decides the result.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The words are taken by value because argv needs writable, NUL-terminated strings that live
// through the call. The program name goes in before any pointer is taken, since an insertion may
// move the strings.
CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quellmark");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null pointer is not counted in the argument count, which comes from words, just as
  // main receives them.
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, ActionsAndNames) {
  using Action = CommandLine::Action;
  // Some rows fix an order or a boundary: "--help" wins over the unknown word after it, "--" turns
  // "-t" into a template name, and "--vers" is enough for the version. An output name without an
  // extension gains one (P gives P.CBL), while P.cob stays.
  const struct {
    std::vector<std::string> words;
    Action action;
    std::string template_name, output_name, skeleton;
    bool verbose;
  } cases[] = {
      {{}, Action::Dialogue, "", "", "", false},
      {{"--skeleton", "s.QVX"}, Action::Dialogue, "", "", "s.QVX", false},
      {{"t.txt"}, Action::Generate, "t.txt", "t.CBL", "", false},
      {{"t.txt", "-o", "P", "--verbose"}, Action::Generate, "t.txt", "P.CBL", "", true},
      {{"--skeleton=x/s.QVX", "-oP.cob", "t.txt"}, Action::Generate, "t.txt", "P.cob", "x/s.QVX",
       false},
      {{"--", "-t"}, Action::Generate, "-t", "-t.CBL", "", false},
      {{"--help", "--bogus"}, Action::Help, "", "", "", false},
      {{"--vers"}, Action::Version, "", "", "", false},
      {{"--bogus"}, Action::Usage, "", "", "", false},
      {{"a", "b"}, Action::Usage, "", "", "", false},
      {{"-o", "P"}, Action::Usage, "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, c.action);
    // For a usage error only the presence of a complaint is checked; the name columns of those
    // rows are not compared.
    if (c.action == Action::Usage) {
      EXPECT_FALSE(line.complaint.empty());
      continue;
    }
    EXPECT_EQ(line.template_name, c.template_name);
    EXPECT_EQ(line.output_name, c.output_name);
    EXPECT_EQ(line.skeleton, c.skeleton);
    EXPECT_EQ(line.verbose, c.verbose);
  }
}

// A scratch directory, made the current one while the test runs.
using InScratchDirectory = qm::test::ScratchDirectory;

using OutputNames = InScratchDirectory;

TEST_F(OutputNames, FromTheTemplateTheOptionAndTheDialogue) {
  fs::create_directories("rel.1");
  fs::create_directories("out.d");
  // Lets the name "dir" be refused: the option rule first makes it dir.CBL, and that is what turns
  // out to be a directory.
  fs::create_directories("dir.CBL");
  std::ofstream("exists") << "x";
  // A pipe and a link to a missing target show that a name already taken by something other than a
  // regular file also stays without an extension.
  ASSERT_EQ(::mkfifo("ff", 0600), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  const struct {
    const char* name;
    const char* from_template;  // the name as a template's
    const char* from_option;    // as -o names it
    const char* refusal;        // of the option's name
  } cases[] = {
      {"t.txt", "t.CBL", "t.txt", ""},
      {"a.b.txt", "a.b.CBL", "a.b.txt", ""},
      {"plain", "plain.CBL", "plain.CBL", ""},
      {".hidden", ".hidden.CBL", ".hidden", ""},
      {"t.", "t.CBL", "t.", ""},
      {"d.x/t.tpl", "d.x/t.CBL", "d.x/t.tpl", ""},
      // The point of a directory does not count.
      {"rel.1/prog", "rel.1/prog.CBL", "rel.1/prog.CBL", ""},
      // An existing file of any kind is used as it is.
      {"exists", "exists.CBL", "exists", ""},
      {"ff", "ff.CBL", "ff", ""},
      {"dangling", "dangling.CBL", "dangling", ""},
      {"/dev/null", "/dev/null.CBL", "/dev/null", ""},
      {"out.d", "out.CBL", "out.d", "is a directory"},
      {"outdir/", "outdir/.CBL", "outdir/", "is a directory"},
      {"dir", "dir.CBL", "dir.CBL", "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What exists on disk does not matter here: "exists" still gives exists.CBL, and "out.d" gives
    // out.CBL although out.d is a directory.
    EXPECT_EQ(output_for_template(c.name), c.from_template);
    const std::string output = output_for_option(c.name);
    EXPECT_EQ(output, c.from_option);
    // The refusal is asked of the completed name, not of the name as typed.
    EXPECT_EQ(output_refusal(output), c.refusal);
  }
  // The dialogue keeps its rule: a point anywhere in the name counts.
  EXPECT_EQ(with_default_extension("P"), "P.CBL");
  // The point in the directory part is enough to leave this name alone, whereas the option rule
  // above turns rel.1/prog into rel.1/prog.CBL.
  EXPECT_EQ(with_default_extension("d.x/P"), "d.x/P");
  EXPECT_EQ(with_default_extension("exists"), "exists.CBL");
}

using SkeletonLookups = InScratchDirectory;

TEST_F(SkeletonLookups, HereThenTheEnvironmentThenTheInstallation) {
  fs::create_directories("inst/bin");
  fs::create_directories("inst/share/quellmark");
  fs::create_directories("work");
  const std::string program = (dir_ / "inst/bin/quellmark").string();
  const std::string installed = (dir_ / "inst/share/quellmark/RMCBL-I.QVX").string();
  // From here a bare file name means one in work, so the installed copy can be found only through
  // the program's path.
  fs::current_path("work");
  // Nothing anywhere: the bare name, and every place looked at.
  SkeletonLookup lookup = find_skeleton(nullptr, program);
  EXPECT_EQ(lookup.path, "RMCBL-I.QVX");
  EXPECT_FALSE(lookup.found);
  EXPECT_EQ(lookup.looked,
            "the skeleton was looked for as RMCBL-I.QVX in the current directory, then in "
            "QUELLMARK_SKELETON (not set), then as the installed " +
                installed);
  std::ofstream(dir_ / "inst/share/quellmark/RMCBL-I.QVX") << "A\r\n";
  // The cast gives both elements one type, without which the braced list could not be deduced.
  for (const char* environment : {static_cast<const char*>(nullptr), ""}) {
    lookup = find_skeleton(environment, program);
    EXPECT_EQ(lookup.path, installed);  // normalised: no bin/.. in it
    EXPECT_TRUE(lookup.found);
  }
  // A variable that names a file is followed, whether the file is there or not.
  lookup = find_skeleton("/elsewhere/S.QVX", program);
  // The installed copy exists by now, so this also shows that the variable's name is not passed
  // over for it when its own file is missing.
  EXPECT_EQ(lookup.path, "/elsewhere/S.QVX");
  EXPECT_FALSE(lookup.found);
  EXPECT_NE(lookup.looked.find("then as /elsewhere/S.QVX, which QUELLMARK_SKELETON names"),
            std::string::npos);
  // Written into work, the current directory, this file must win over both the variable, still
  // given, and the installed copy.
  std::ofstream("RMCBL-I.QVX") << "A\r\n";
  lookup = find_skeleton("/elsewhere/S.QVX", program);
  EXPECT_EQ(lookup.path, "RMCBL-I.QVX");
  EXPECT_TRUE(lookup.found);
  EXPECT_FALSE(program_path().empty());
}

}  // namespace
}  // namespace qm
