#include "merge/git_revision.h"

#include <git2.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "text/fatal_error.h"

namespace qm {

namespace {

std::string git_message() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "failed";
}

// The absolute path of an existing file, links resolved; empty when it
// cannot be resolved.
std::string resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string result = real;
  std::free(real);
  return result;
}

std::string directory_of(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

bool has_crlf(std::string_view text) { return text.find("\r\n") != std::string_view::npos; }

// True when the file's first bytes hold a CR LF.
bool file_has_crlf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string start(64 * 1024, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(file.gcount()));
  return has_crlf(start);
}

// A text whose line ends the repository normalises, as the file of the work
// tree has them: a checkout may give line feeds alone (text=auto with the
// platform's line ends) where the work tree, which git holds to be the same
// text, has CR LF; the template and skeleton need CR LF.
std::string with_work_tree_line_ends(std::string data, const std::string& work_tree_file) {
  if (has_crlf(data) || data.find('\n') == std::string::npos || !file_has_crlf(work_tree_file)) {
    return data;
  }
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) out.push_back('\r');
    out.push_back(data[i]);
  }
  return out;
}

}  // namespace

struct GitRevision::Handles {
  git_repository* repository = nullptr;
  git_tree* tree = nullptr;
  ~Handles() {
    git_tree_free(tree);
    git_repository_free(repository);
  }
};

GitRevision::GitRevision(const std::string& file, const std::string& revision)
    : handles_(std::make_unique<Handles>()), revision_(revision) {
  const std::string directory = directory_of(file);
  if (git_repository_open_ext(&handles_->repository, directory.c_str(), 0, nullptr) < 0) {
    throw FatalError("no git repository holds " + directory + " (" + git_message() + ")", file);
  }
  const char* work_tree = git_repository_workdir(handles_->repository);
  if (work_tree == nullptr) throw FatalError("the git repository has no work tree", file);
  work_tree_ = resolved(work_tree);
  if (work_tree_.empty()) work_tree_ = work_tree;
  if (work_tree_.back() != '/') work_tree_ += '/';
  git_object* object = nullptr;
  if (git_revparse_single(&object, handles_->repository, revision.c_str()) < 0) {
    throw FatalError("no revision " + revision + " (" + git_message() + ")");
  }
  const int peeled = git_object_peel(reinterpret_cast<git_object**>(&handles_->tree), object,
                                     GIT_OBJECT_TREE);
  git_object_free(object);
  if (peeled < 0) throw FatalError("revision " + revision + " holds no files (" + git_message() + ")");
}

GitRevision::~GitRevision() = default;

std::string GitRevision::path_in_tree(const std::string& file) const {
  const std::string path = resolved(file);
  if (path.size() <= work_tree_.size() || path.compare(0, work_tree_.size(), work_tree_) != 0) {
    return {};
  }
  return path.substr(work_tree_.size());
}

std::optional<std::string> GitRevision::read(const std::string& path_in_tree) const {
  git_tree_entry* entry = nullptr;
  const int found = git_tree_entry_bypath(&entry, handles_->tree, path_in_tree.c_str());
  if (found == GIT_ENOTFOUND) return std::nullopt;
  if (found < 0) throw FatalError(git_message(), name(path_in_tree));
  git_object* object = nullptr;
  const int looked_up = git_tree_entry_to_object(&object, handles_->repository, entry);
  git_tree_entry_free(entry);
  if (looked_up < 0) throw FatalError(git_message(), name(path_in_tree));
  if (git_object_type(object) != GIT_OBJECT_BLOB) {
    git_object_free(object);
    return std::nullopt;
  }
  git_blob* blob = reinterpret_cast<git_blob*>(object);
  git_buf filtered = GIT_BUF_INIT;
  git_blob_filter_options options;
  git_blob_filter_options_init(&options, GIT_BLOB_FILTER_OPTIONS_VERSION);
  std::string data;
  if (git_blob_filter(&filtered, blob, path_in_tree.c_str(), &options) == 0) {
    data.assign(filtered.ptr, filtered.size);
  } else {
    data.assign(static_cast<const char*>(git_blob_rawcontent(blob)),
                static_cast<size_t>(git_blob_rawsize(blob)));
  }
  git_buf_dispose(&filtered);
  const bool text = treated_as_text(blob, path_in_tree);
  git_object_free(object);
  if (text) data = with_work_tree_line_ends(std::move(data), work_tree_ + path_in_tree);
  return data;
}

bool GitRevision::treated_as_text(git_blob* blob, const std::string& path_in_tree) const {
  // The line-end filter is loaded for a path only when the repository
  // normalises its line ends (text, text=auto on a text file, eol,
  // core.autocrlf).
  git_filter_list* filters = nullptr;
  if (git_filter_list_load(&filters, handles_->repository, blob, path_in_tree.c_str(),
                           GIT_FILTER_TO_WORKTREE, GIT_FILTER_DEFAULT) < 0) {
    return false;
  }
  const bool text = filters != nullptr && git_filter_list_contains(filters, "crlf") == 1;
  git_filter_list_free(filters);
  return text;
}

std::string GitRevision::name(const std::string& path_in_tree) const {
  return revision_ + ":" + path_in_tree;
}

}  // namespace qm
