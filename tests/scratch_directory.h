// A test fixture whose tests each run in a scratch directory of their own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qm::test {

// Makes a fresh directory under the system's temporary one (named after the
// process and the test, so that parallel runs never share one), makes it the
// current directory for the test, and removes it afterwards.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("quellmark-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path home_;
  std::filesystem::path dir_;
};

}  // namespace qm::test
