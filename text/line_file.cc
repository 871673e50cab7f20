/*
 * Keeps the open files of a run in a table indexed by channel number and routes reading and
 * writing to the file on that channel. A call passes through channel_at, which checks the number,
 * then through input or output, which also demand a file of that direction. Opening fills a free
 * slot, with device and inode for a file on disk; closing empties it, after which a replacing
 * output's target is compared with the identities still in the table.
 */
#include "text/line_file.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include "text/fatal_error.h"
#include "text/file_reports.h"

namespace qm {

LineFiles::LineFiles() = default;

LineFiles::~LineFiles() { abandon_all(); }

LineFiles::Channel& LineFiles::channel_at(int channel) {
  if (channel < 1 || channel > kChannelCount) throw FatalError(kBadFileNameOrNumber);
  // The array has kChannelCount + 1 slots, so the number is the index itself and slot 0 stays
  // empty.
  return channels_[static_cast<size_t>(channel)];
}

bool LineFiles::is_open(int channel) const {
  if (channel < 1 || channel > kChannelCount) return false;
  const Channel& slot = channels_[static_cast<size_t>(channel)];
  return slot.input != nullptr || slot.output != nullptr;
}

InputLineFile& LineFiles::input(int channel) {
  Channel& slot = channel_at(channel);
  if (!slot.input) throw FatalError(kBadFileNameOrNumber);
  return *slot.input;
}

OutputLineFile& LineFiles::output(int channel) {
  Channel& slot = channel_at(channel);
  if (!slot.output) throw FatalError(kBadFileNameOrNumber);
  return *slot.output;
}

void LineFiles::open_input(const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  check_name(name);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  struct stat info;
  // May throw, so it comes before the slot is touched: a refused opening leaves the channel free.
  const int fd = open_for_reading(name, &info);
  slot.input = std::make_unique<InputLineFile>(fd, name);
  slot.name = name;
  slot.device = info.st_dev;
  slot.inode = info.st_ino;
  slot.has_identity = true;
}

void LineFiles::open_input_text(std::string data, const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  slot.input = InputLineFile::from_text(std::move(data), name);
  slot.name = name;
  slot.has_identity = false;
}

void LineFiles::open_output_text(std::string* sink, const std::string& name, int channel) {
  Channel& slot = channel_at(channel);
  if (is_open(channel)) throw FatalError(kFileAlreadyOpen, name);
  // Text in memory has no device and inode to compare, so equal names alone mark a clash; an empty
  // name clashes with nothing.
  for (const Channel& other : channels_) {
    if ((other.input || other.output) && !name.empty() && other.name == name) {
      throw FatalError(kFileAlreadyOpen, name);
    }
  }
  slot.output = OutputLineFile::to_text(sink, name);
  slot.name = name;
  slot.has_identity = false;
}

bool LineFiles::at_end(int channel) { return input(channel).at_end(); }

void LineFiles::read_line(int channel, Text& line) { input(channel).read_line(line); }

Text LineFiles::read_line(int channel) { return input(channel).read_line(); }

void LineFiles::put_line(int channel, std::string_view text) { output(channel).put_line(text); }

void LineFiles::close_file(int channel) {
  Channel& slot = channel_at(channel);
  // Moved out first, because resetting the slot would destroy the output before it could be
  // closed.
  std::unique_ptr<OutputLineFile> output = std::move(slot.output);
  slot = Channel{};  // the channel is free whatever the close reports
  if (!output) return;
  // What stands at the target now must not be a file still open here (one
  // renamed there during the run): the rename would cost it its name.
  struct stat info;
  if (output->replaces() && ::stat(output->target().c_str(), &info) == 0) {
    for (const Channel& other : channels_) {
      if (other.has_identity && other.device == info.st_dev && other.inode == info.st_ino) {
        throw FatalError(kFileAlreadyOpen, output->name());
      }
    }
  }
  output->close();
}

void LineFiles::close_all() {
  bool failed = false;
  FatalError first("");
  // Ascending order matters to the check in close_file: an output on channel 2 is compared with a
  // file on channel 3, but channel 1 is already free by then.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    try {
      close_file(channel);
    } catch (const FatalError& error) {
      if (!failed) first = error;
      failed = true;
    }
  }
  if (failed) throw first;
}

void LineFiles::abandon_all() noexcept {
  for (Channel& slot : channels_) {
    std::unique_ptr<OutputLineFile> output = std::move(slot.output);
    slot = Channel{};
    if (output) output->abandon();
  }
}

}  // namespace qm
