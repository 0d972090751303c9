#pragma once

// The names of the members of the objects open in a walk over a message's JSON, to find a member
// that an object gives twice: the JSON library keeps the last copy without a word, and a message
// that says "code" 500 and "code" 200 says nothing sure. Each name is looked for among those its
// object gave before, which for the few members of a message costs less than any look-up table.
// Kept without allocating, within bounds a message that devices write stays far below: a walk
// over more says no, and its caller reads the message through a document instead.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace obrindel {

class MemberNames {
 public:
  enum class Added { kNew, kRepeated, kFull };

  // An object opens; false when the bounds are reached.
  bool Open() {
    if (count == kMostEntries) return false;
    entries[count++] = {static_cast<std::uint16_t>(used), kObject};
    return true;
  }
  // The object open last gives `name`.
  Added Add(std::string_view name) {
    std::size_t i = count;
    while (entries[--i].size != kObject) {
      const Entry& other = entries[i];
      if (other.size == name.size() && std::memcmp(bytes.data() + other.at, name.data(), name.size()) == 0) return Added::kRepeated;
    }
    if (count == kMostEntries || name.size() > kMostBytes - used) return Added::kFull;
    std::memcpy(bytes.data() + used, name.data(), name.size());
    entries[count++] = {static_cast<std::uint16_t>(used), static_cast<std::uint16_t>(name.size())};
    used += name.size();
    return Added::kNew;
  }
  // The object open last closes.
  void Close() {
    while (entries[--count].size != kObject) {
    }
    used = entries[count].at;
  }

 private:
  static constexpr std::size_t kMostEntries = 64;  // names and open objects together
  static constexpr std::size_t kMostBytes = 1024;  // of the names
  static constexpr std::uint16_t kObject = 0xffff;  // the size of an entry that marks where an object opens

  struct Entry {
    std::uint16_t at;    // where the name's bytes start
    std::uint16_t size;  // how many they are, or kObject
  };
  // Left unset until used: a message's walk needs a few of them.
  std::array<Entry, kMostEntries> entries;
  std::array<char, kMostBytes> bytes;
  std::size_t count = 0;
  std::size_t used = 0;
};

}  // namespace obrindel
