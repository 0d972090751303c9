#pragma once

// The lines of a run's work, all of them checked before anything is sent, held compactly: a
// million lines take some tens of bytes each, not their text and a result each. Device texts and
// port names, which repeat, are kept once each. Lines that ask for the same piece of work again
// are dropped (the first stays), and the kept lines of each device are linked in their order, so
// that the work (engine/DeviceWork.h) can make each line's result only when it goes, and a
// comparison find a device's other lines without a table of them.

#include "engine/Differences.h"
#include "engine/NameLookUps.h"
#include "engine/WorkResult.h"
#include "net/DeviceText.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel {

class WorkList {
 public:
  // What a line asks of one port: its port, mode and checksum setting where it gives them.
  struct Setting {
    std::optional<std::string_view> port;
    std::optional<int> mode;
    std::optional<bool> checksum;
  };

  // How lines are the same piece of work.
  enum class Sameness {
    kDevice,      // one device: each is asked once
    kSetPort,     // one port of one device, set: two lines must set it alike
    kExpectPort,  // one port of one device, compared: a line that expects no checksum setting
                  // takes the other's
  };

  // Two lines that ask for one port differently: `first` listed before `later`.
  struct Conflict {
    std::size_t first = 0;
    std::size_t later = 0;
  };

  WorkList();
  WorkList(WorkList&&) noexcept;
  WorkList& operator=(WorkList&&) noexcept;
  ~WorkList();

  // Sources are what lines were listed in ("plant.csv", "the command line"); a line's number is
  // from 1 in its source, or 0 where the source has no lines.
  std::uint16_t AddSource(std::string name);
  // A line naming `read` with `setting`; `unrecorded`, for a record's line that holds no port of
  // its device: the result recorded ("no-answer").
  void Add(const DeviceText& read, std::uint16_t source, std::uint32_t line, const Setting& setting, std::string_view unrecorded = {});
  // Appends `other`'s lines after this one's.
  void Append(const WorkList& other);

  std::size_t Size() const;

  // The host names lines give as devices, each once, in the order first listed.
  std::vector<std::string> Names() const;
  // Lines naming a host name that resolved to one host's address are that device from now on,
  // their text kept.
  void Resolved(const std::map<std::string, LookedUp>& names);

  // Drops the lines that ask for what an earlier line asks, and links each device's lines; the
  // first two lines that ask for one port differently, in the order the later was listed.
  std::optional<Conflict> Distinct(Sameness sameness);

  // Kept lines, in order: whether line `i` is kept, whether it is the first of its device, and
  // the next kept line of its device (or Size()).
  bool Kept(std::size_t i) const;
  bool FirstOfDevice(std::size_t i) const;
  std::size_t NextOfDevice(std::size_t i) const;
  // How many lines are kept, and on how many devices.
  std::size_t KeptCount() const;
  std::size_t DeviceCount() const;

  // Line `i`'s parts.
  std::string DeviceOf(std::size_t i) const;  // as listed
  DeviceText ReadOf(std::size_t i) const;
  bool HasAddress(std::size_t i) const;  // its device is an address, or a name that resolved to one
  std::string OriginOf(std::size_t i) const;  // "plant.csv:7", or its source's name
  bool HasLine(std::size_t i) const;          // listed on a line of a file
  std::optional<std::string> PortOf(std::size_t i) const;
  std::optional<int> ModeOf(std::size_t i) const;
  std::optional<bool> ChecksumOf(std::size_t i) const;
  std::string UnrecordedOf(std::size_t i) const;  // "" for any line but such a record's

  // Line `i` as work: its device, origin and (`withChange`) the change it asks for; `line` and
  // `deviceNumber` set.
  Result ResultOf(std::size_t i, bool withChange) const;
  // What device `first`'s kept lines expect of its ports, in order.
  std::vector<Expected> ExpectedOf(std::size_t first) const;

 private:
  struct Store;
  std::unique_ptr<Store> store;
};

}  // namespace obrindel
