// The 80 x 25 text console: the screen's cells, and the backend that shows them and gives keys.
#pragma once

#include <string>

#include "job/console_screen.h"

namespace qm {

// What a key read gives.
struct KeyRead {
  enum class Kind { Key, InputEnded, Interrupted };
  Kind kind = Kind::Key;
  std::string key;  // one byte, or two (0 and a scan code) for an extended key
  int signal = 0;   // for Interrupted: the signal that ended the wait
};

// Where keys come from and where the model is shown. Three implementations:
// the terminal, the headless one for pipes, and a scripted one in tests.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The next key; blocks until one comes (or input ends, or a signal).
  virtual KeyRead read_key() = 0;
  // Brings what is shown up to date with the model.
  virtual void show(const ScreenModel& model) = 0;
  virtual void bell() = 0;
  // False where nobody watches the console (keys from a pipe): a refused key
  // is then lost on everyone, so the field editor ends the field instead.
  virtual bool attended() const { return true; }
  // The run is over: show the final screen and give the terminal back.
  virtual void finish(const ScreenModel& model) = 0;
};

// A backend that shows nothing and has no keys, for runs of the passes that
// no one watches (the companion tool, tests, fuzzers): only the cells remain.
class SilentBackend final : public ConsoleBackend {
 public:
  KeyRead read_key() override { return KeyRead{KeyRead::Kind::InputEnded, {}, 0}; }
  void show(const ScreenModel&) override {}
  void bell() override {}
  void finish(const ScreenModel&) override {}
};

// The screen shown through a backend, which gives the keys too.
class TextConsole final : public ConsoleScreen {
 public:
  explicit TextConsole(ConsoleBackend& backend) : backend_(backend) {}

  // Brings what the backend shows up to date with the model, as every key
  // read does first: for a message that must be seen while the run works on
  // without reading keys.
  void show() override;
  // Blocks until a key (or the end of input).
  KeyRead wait_key();
  void beep();
  bool attended() const { return backend_.attended(); }

 private:
  ConsoleBackend& backend_;
};

}  // namespace qm
