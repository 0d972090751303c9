#pragma once

// obrindelctl's commands and options as data: how each option's value is read and where it goes,
// which commands take it, and what their help, the bash completion and the manual page say of it.
// The parser reads the command line by these tables; the help texts are made from them here, and
// the completion and the page's option lists by a generator built from this same file for the
// build host. Nothing here but the standard library, so that the generator needs nothing else.

#include "ctl/Arguments.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace obrindel::ctl {

// How an option reads its value before it takes it; kSwitch takes none.
enum class ValueKind { kSwitch, kText, kTime, kWhole, kRate, kReplyPorts, kPortName, kMode, kChecksum };

// What the completion offers for a value of kind kText.
enum class TextValue { kOther, kFileName, kHostName };

// How an option reads a time: its unit without one, and its bounds.
struct TimeRule {
  long long bareUnitMs = 1;
  std::string_view bareUnitName;  // "milliseconds" or "seconds", for a message
  std::chrono::milliseconds least{1};
  std::chrono::milliseconds most{std::chrono::hours(1)};
  bool minutes = false;  // takes the unit m too
};

// A value as the parser read it, for an option to take.
struct ReadValue {
  std::string text;  // as typed
  std::chrono::milliseconds time{0};
  long long whole = 0;  // kWhole; the first port of kReplyPorts
  long long last = 0;   // the last port of kReplyPorts
  double rate = 0;
  int mode = 0;
  bool checksum = false;
};

// Puts a value read into the options; says why it cannot be taken, or nothing.
using StoreValue = std::string_view (*)(Options& options, const ReadValue& value);

// The manual page's groups of options, in the page's order.
enum class PageGroup { kProgram, kDevices, kSearch, kSetting, kRequests, kRun, kOutput };

struct OptionEntry {
  std::string_view name{};   // "--timeout"
  std::string_view alias{};  // "-h" for --help; mostly none
  ValueKind kind = ValueKind::kSwitch;
  std::string_view valueWord{};  // what help and the page call its value: TIME, FILE, on|off
  std::string_view example{};    // a value, for a message
  StoreValue store = nullptr;
  TimeRule time{};                  // kTime
  long long least = 0;              // kWhole
  long long most = 0;
  bool repeatable = false;          // a second value adds to the first rather than contradicting it
  std::string_view needs{};           // an option without which this one means nothing, where a command takes both ...
  std::string_view needsWhy{};        // ... and what it is for: "is for the search that --found makes"
  TextValue text = TextValue::kOther;
  std::string_view offers{};  // the values the completion offers, by spaces
  std::string_view help{};    // its help line where a command's help does not say it its own way
  PageGroup group = PageGroup::kProgram;
  std::string_view page{};  // what the manual page says of it, in the page's markup

  bool TakesValue() const { return kind != ValueKind::kSwitch; }
};

// A line of a command's help: an option and what it does there (the option's own help line when
// empty), an operand such as DEVICE, or with no name a heading after an empty line.
struct HelpRow {
  std::string_view name;
  std::string_view help;
};

struct CommandEntry {
  Command command;
  std::string_view word;     // "set"
  std::string_view summary;  // its line in the overview
  std::string_view head;     // usage and what it does
  std::span<const std::span<const HelpRow>> rows;
  std::string_view closing;  // after the options
  std::string_view exit;     // its exit status
};

// A group of the manual page's options.
struct PageGroupEntry {
  PageGroup group;
  std::string_view title;
  bool scoped;               // whether brackets after the title say which commands take its options ...
  std::string_view scope;    // ... in these words, where the commands' words do not say it
  std::string_view opening;  // before its options, in the page's markup
  std::string_view closing;  // after them
};

std::span<const OptionEntry> OptionTable();
std::span<const CommandEntry> CommandTable();
std::span<const PageGroupEntry> PageGroupTable();

const OptionEntry* OptionNamed(std::string_view name);  // by name or alias
const CommandEntry* CommandNamed(std::string_view word);
const CommandEntry* CommandOf(Command command);
// Whether `command` takes `option`: whether its help lists it.
bool Takes(const CommandEntry& command, const OptionEntry& option);
// Whether `command` takes devices, as its help lists DEVICE.
bool TakesDevices(const CommandEntry& command);
// "find and set", "ports, set and check": the commands that take `option`; "" for none.
std::string CommandsTaking(const OptionEntry& option);
int CountCommandsTaking(const OptionEntry& option);
// "find, ports, set, check and help", or with "or" for the last.
std::string CommandList(std::string_view last);

}  // namespace obrindel::ctl
