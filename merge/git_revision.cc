#include "merge/git_revision.h"

#include <git2.h>

#include <cstdlib>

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
  git_object_free(object);
  return data;
}

std::string GitRevision::name(const std::string& path_in_tree) const {
  return revision_ + ":" + path_in_tree;
}

}  // namespace qm
