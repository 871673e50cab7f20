// A console backend for tests: keys from a script, and a record of what was asked of it.
#pragma once

#include <string>
#include <vector>

#include "driver/text_console.h"

namespace qm {

class ScriptedBackend : public ConsoleBackend {
 public:
  // Every byte of typed is one key.
  explicit ScriptedBackend(const std::string& typed = {}) {
    for (char c : typed) keys.push_back(std::string(1, c));
  }

  KeyRead read_key() override {
    KeyRead read;
    if (next == keys.size()) {
      read.kind = KeyRead::Kind::InputEnded;
      return read;
    }
    read.kind = KeyRead::Kind::Key;
    read.key = keys[next++];
    return read;
  }
  void show(const ScreenModel&) override { ++shows; }
  void bell() override { ++bells; }
  void finish(const ScreenModel&) override { ++finishes; }

  std::vector<std::string> keys;  // one or two bytes each
  size_t next = 0;
  int shows = 0;
  int bells = 0;
  int finishes = 0;
};

}  // namespace qm
