#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm {
namespace {

namespace fs = std::filesystem;

CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quellmark");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, ActionsAndNames) {
  using Action = CommandLine::Action;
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

TEST(CommandLine, OutputNames) {
  const struct {
    const char* template_name;
    const char* output;
  } cases[] = {
      {"t.txt", "t.CBL"},       {"a.b.txt", "a.b.CBL"},   {"plain", "plain.CBL"},
      {".hidden", ".hidden.CBL"}, {"d.x/t", "d.x/t.CBL"}, {"d.x/t.tpl", "d.x/t.CBL"},
      {"t.", "t.CBL"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_for_template(c.template_name), c.output);
  EXPECT_EQ(with_default_extension("P"), "P.CBL");
  EXPECT_EQ(with_default_extension("d.x/P"), "d.x/P");
  EXPECT_EQ(with_default_extension("P."), "P.");
}

TEST(CommandLine, TheDefaultSkeleton) {
  const fs::path home = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("qm-skeleton-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "inst/bin");
  fs::create_directories(dir / "inst/share/quellmark");
  fs::create_directories(dir / "work");
  const std::string program = (dir / "inst/bin/quellmark").string();
  const std::string installed = (dir / "inst/bin/../share/quellmark/RMCBL-I.QVX").string();
  fs::current_path(dir / "work");
  // Nothing anywhere: the bare name, whose opening reports it missing.
  EXPECT_EQ(default_skeleton(nullptr, program), "RMCBL-I.QVX");
  std::ofstream(dir / "inst/share/quellmark/RMCBL-I.QVX") << "A\r\n";
  EXPECT_EQ(default_skeleton(nullptr, program), installed);
  EXPECT_EQ(default_skeleton("", program), installed);
  EXPECT_EQ(default_skeleton("/elsewhere/S.QVX", program), "/elsewhere/S.QVX");
  std::ofstream("RMCBL-I.QVX") << "A\r\n";
  EXPECT_EQ(default_skeleton("/elsewhere/S.QVX", program), "RMCBL-I.QVX");
  fs::current_path(home);
  fs::remove_all(dir);
  EXPECT_FALSE(program_path().empty());
}

}  // namespace
}  // namespace qm
