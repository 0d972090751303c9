#pragma once

// The devices a command works on, as the user lists them: on the command line, in files (or
// standard input), one device a line or CSV lines "device,port,mode,checksum".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel::ctl {

// One device, with what its line in a file sets; what a line leaves empty comes from the
// command's options.
struct Target {
  std::string device;
  std::string origin;  // where it was listed, for messages: "plant.csv:7", "the command line", "the search"
  std::optional<std::string> port;
  std::optional<int> mode;
  std::optional<bool> checksum;
  // The address the device is known at already (a device that announced a name for the address
  // it answered from), or "" for one that the device text says.
  std::string address = {};
};

// Reads a device file's text; `name` is what messages call it. A first line of column names
// (device[,port[,mode[,checksum]]]) is skipped. Throws InputError naming the file and line of
// the first line that cannot be used.
std::vector<Target> ReadTargetFile(std::string_view text, const std::string& name);

// The whole of the file at `path`, or standard input for "-"; throws InputError when it cannot
// be read.
std::string ReadInputFile(const std::string& path);

// What messages call the file at `path`.
std::string InputName(const std::string& path);

}  // namespace obrindel::ctl
