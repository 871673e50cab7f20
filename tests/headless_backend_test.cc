#include "driver/headless_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace qm {
namespace {

// Feeds bytes to a backend through a real pipe, as a shell would.
class HeadlessBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(keys_), 0);
    ASSERT_EQ(::pipe(screen_), 0);
    backend_ = std::make_unique<HeadlessBackend>(keys_[0], screen_[1]);
  }
  void TearDown() override {
    for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void feed(const std::string& bytes) {
    ASSERT_EQ(::write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    ::close(keys_[1]);
    keys_[1] = -1;
  }
  // Every key until the end of input, each key's bytes joined.
  std::string all_keys() {
    std::string keys;
    for (;;) {
      const KeyRead read = backend_->read_key();
      if (read.kind == KeyRead::Kind::InputEnded) return keys;
      EXPECT_EQ(read.kind, KeyRead::Kind::Key);
      EXPECT_EQ(read.key.size(), 1u);
      keys += read.key;
    }
  }
  std::string screen_output() {
    ::close(screen_[1]);
    screen_[1] = -1;
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(screen_[0], chunk, sizeof chunk)) > 0) out.append(chunk, got);
    return out;
  }

  int keys_[2] = {-1, -1};
  int screen_[2] = {-1, -1};
  std::unique_ptr<HeadlessBackend> backend_;
};

TEST_F(HeadlessBackendTest, BytesBecomeKeys) {
  struct Case {
    std::string input;
    std::string keys;
  };
  const Case cases[] = {
      {"ab\n", "ab\r"},
      {"a\r", "a\r"},
      {"x\x7f\x1b", "x\b\x1b"},
      {"caf\xC3\xA9", "caf\x82"},            // U+00E9 is code 130
      {"\xE2\x96\x91|\xC2\xB7", "\xB0|\xFA"},  // light shade 176, middle dot 250
      {"\xE2\x82\xAC!", "!"},                // the euro sign has no code: dropped
      {"\xFF\x80" "a", "a"},                // bytes that start no character
      {"\xC3" "a", "a"},                    // a broken sequence: the next byte stays a key
      {"b\xE2\x96", "b"},                   // cut off by the end of input
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TearDown();
    SetUp();
    feed(c.input);
    end_input();
    EXPECT_EQ(all_keys(), c.keys);
    EXPECT_EQ(backend_->read_key().kind, KeyRead::Kind::InputEnded);  // and stays so
  }
}

TEST_F(HeadlessBackendTest, ACharacterSplitAcrossReadsIsWhole) {
  std::string input(4095, 'k');
  input += "\xC3\xA9z";  // the sequence straddles the first buffer's end
  std::thread writer([&] {
    feed(input.substr(0, 4096));
    ::usleep(20000);
    feed(input.substr(4096));
    end_input();
  });
  const std::string keys = all_keys();
  writer.join();
  EXPECT_EQ(keys, std::string(4095, 'k') + "\x82z");
}

TEST_F(HeadlessBackendTest, FinishWritesTheTwentyFiveRowsOnce) {
  ScreenModel model;
  model.at(1, 3).code = 'H';
  model.at(1, 4).code = 'i';
  model.at(2, 1).code = 250;
  model.at(2, 2).code = 1;
  model.at(2, 3).code = 127;
  model.at(2, 4).code = 130;
  model.at(25, 80).code = '~';
  backend_->finish(model);
  backend_->finish(model);
  std::string expected = "  Hi\n\xC2\xB7\xE2\x98\xBA\xE2\x8C\x82\xC3\xA9\n";
  for (int row = 3; row <= 24; ++row) expected += "\n";
  expected += std::string(79, ' ') + "~\n";
  EXPECT_EQ(screen_output(), expected);
}

}  // namespace
}  // namespace qm
