// Files as a git revision holds them: the old template (and skeleton) of a merge.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct git_blob;

namespace qm {

// The repository that holds a file of the work tree, read at one revision.
// Needs a GitLibrary alive.
class GitRevision {
 public:
  // Opens the repository found from the directory of file (upwards, as git
  // does) and resolves revision there ("HEAD~1", a tag, a commit id...).
  // Throws FatalError: no repository, or a revision that names no commit.
  GitRevision(const std::string& file, const std::string& revision);
  ~GitRevision();
  GitRevision(const GitRevision&) = delete;
  GitRevision& operator=(const GitRevision&) = delete;

  // The file's path inside the work tree, as the revision names it
  // ("forms/customers.txt"); empty when the file lies outside the work tree.
  std::string path_in_tree(const std::string& file) const;
  // The file as the revision holds it, with the filters that a checkout
  // applies (line ends as .gitattributes and core.autocrlf ask for them);
  // a text whose line ends the repository normalises gets CR LF where the
  // checkout would give line feeds alone and the work tree's file has CR LF.
  // Nothing when the revision has no such file. Throws FatalError for any
  // other failure.
  std::optional<std::string> read(const std::string& path_in_tree) const;
  // How reports name the file of the revision: "REVISION:PATH".
  std::string name(const std::string& path_in_tree) const;

 private:
  bool treated_as_text(git_blob* blob, const std::string& path_in_tree) const;

  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string revision_;
  std::string work_tree_;  // with its final slash
};

}  // namespace qm
