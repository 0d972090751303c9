#pragma once

// The devices a command works on, as the user lists them: on the command line and in device
// files (or standard input). A device file is CSV, by its header's column names or, without a
// header, "device[,port[,mode[,checksum]]]", or JSON Lines; the results that `ports` and `set`
// write with --csv or --json are device files too, which `set` takes back to restore what they
// record.

#include "ctl/InputLines.h"
#include "engine/WorkList.h"
#include "net/DeviceText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace obrindel::ctl {

struct Options;

// One device, with what its line in a file sets; what a line leaves empty comes from the
// command's options.
struct Target {
  std::string device;
  std::string origin;  // where it was listed, for messages: "plant.csv:7", "the command line", "the search"
  std::optional<std::string> port;
  std::optional<int> mode;
  std::optional<bool> checksum;
  // What `device` names, read once where it is listed; for a device the search found, the address
  // its answer came from (whatever it announced: an address or a name resolving to it).
  DeviceText read = {};
  // For `check`: a line of a record of results that holds no port of a device that failed when
  // recorded, with the result it recorded ("no-answer"); empty for any other line.
  std::string unrecorded = {};
  std::uint32_t line = 0;  // its line in its file, from 1; 0 for a device from elsewhere
};

// What a command takes from each line of a device file.
enum class FileUse {
  kDevices,   // the device alone (ports); what else a line holds is not read
  kSettings,  // the device and the setting for one of its ports (set)
  // The device and the setting expected of one of its ports (check): as for kSettings, but any
  // whole number is a mode, as a record holds what a device showed.
  kExpectations,
};

// What a device file lists for a command.
struct FileTargets {
  std::vector<Target> targets;
  // What the file lists that the command leaves alone, for a report; empty when nothing. For
  // kSettings and kExpectations: the lines of a record of results that name a device without a
  // port (it did not answer when recorded, or listed no ports), which have nothing to set or
  // compare.
  std::string leftOut;
  // For kExpectations: the lines of such a record whose device failed when recorded (it did not
  // answer, say), so that its ports were never recorded, each with Target::unrecorded; they are
  // not in `targets`, nor in `leftOut`.
  std::vector<Target> unrecorded;
};

// Reads the device file at `path` ("-": standard input) line by line. Throws InputError naming
// the file, and the line where there is one, for a file that cannot be read or a line that cannot
// be used, and for more than kMaxLines lines, of more than kMaxLineBytes bytes each, or more than
// kMaxLines targets.
FileTargets ReadTargetFile(const std::string& path, FileUse use);
// The same from `read`, which messages call `name`.
FileTargets ReadTargets(const ReadBytes& read, const std::string& name, FileUse use);
// The same, each target (and each of FileTargets::unrecorded) given to `take` as it is read
// rather than kept: what this returns holds neither.
using TakeTarget = std::function<void(Target target)>;
FileTargets ReadTargetFile(const std::string& path, FileUse use, const TakeTarget& take);

// What tells one device from another: its address where `read` knows it, else its text, `device`.
std::string DeviceKey(const DeviceText& read, const std::string& device);

// Adds `target` to `list`, the options filling what its line leaves empty.
void AddTarget(WorkList& list, std::uint16_t source, const Target& target, const Options& options);

// Drops the lines of `list` that ask for a piece of work again, the first staying: for `ports`
// each device once; for `set` and `check` each port of a device once. Devices are the same when
// their addresses are (a name's, once looked up: WorkList::Resolved()), or else their texts.
// Throws InputError naming both places when two set (or expect) one port of one device
// differently.
void Distinct(WorkList& list, const Options& options);

// `targets` with each piece of work once, in the order first listed, as Distinct() has it.
std::vector<Target> DistinctTargets(std::vector<Target> targets, const Options& options);

}  // namespace obrindel::ctl
