#include "ctl/docs/CommandDocs.h"

#include "ctl/CommandTable.h"

#include <utility>
#include <vector>

namespace obrindel::ctl {
namespace {

// The page writes a hyphen as \-, so that it is not taken for a hyphenation point.
std::string Roff(std::string_view text) {
  std::string roff;
  for (const char c : text) roff += c == '-' ? std::string("\\-") : std::string(1, c);
  return roff;
}

// The line that names an option in its list: its value in italics where it stands for one
// (TIME), in bold where it is typed as it is (on|off).
std::string TermLine(const OptionEntry& option) {
  if (!option.alias.empty()) return ".BR " + Roff(option.alias) + " \", \" " + Roff(option.name);
  if (!option.TakesValue()) return ".B " + Roff(option.name);
  const bool placeholder = option.valueWord.front() >= 'A' && option.valueWord.front() <= 'Z';
  return (placeholder ? ".BI " : ".BR ") + Roff(option.name) + " \" " + std::string(option.valueWord) + "\"";
}

// "(ports, set, check)", "(all commands)": the commands that take the group's options.
std::string Scope(const PageGroupEntry& group) {
  if (!group.scoped) return {};
  if (!group.scope.empty()) return " (" + std::string(group.scope) + ")";
  std::vector<std::string_view> words;
  std::size_t working = 0;
  for (const CommandEntry& command : CommandTable()) {
    if (command.rows.empty()) continue;
    ++working;
    for (const OptionEntry& option : OptionTable()) {
      if (option.group == group.group && Takes(command, option)) {
        words.push_back(command.word);
        break;
      }
    }
  }
  if (words.empty()) return {};
  if (words.size() == working) return " (all commands)";
  std::string scope;
  for (const std::string_view word : words) scope += (scope.empty() ? " (" : ", ") + std::string(word);
  return scope + ")";
}

std::string Lines(std::string_view text) { return text.empty() ? std::string() : std::string(text) + "\n"; }

std::string PageOptionLists() {
  std::string page;
  for (const PageGroupEntry& group : PageGroupTable()) {
    page += ".SS " + std::string(group.title) + Scope(group) + "\n" + Lines(group.opening);
    for (const OptionEntry& option : OptionTable()) {
      if (option.group == group.group) page += ".TP\n" + TermLine(option) + "\n" + Lines(option.page);
    }
    page += Lines(group.closing);
  }
  return page;
}

// "--a --b": the names of the options that `taken` picks, by spaces.
template <typename Picks>
std::string Names(Picks taken) {
  std::string names;
  for (const OptionEntry& option : OptionTable()) {
    if (taken(option)) names += (names.empty() ? "" : " ") + std::string(option.name);
  }
  return names;
}

// What the completion does with the value of an option of the same kind, as a case arm's body;
// nothing for a value it offers nothing for (a number).
std::string ValueCompletion(const OptionEntry& option) {
  switch (option.kind) {
    case ValueKind::kText:
      if (option.text == TextValue::kFileName) return "kind=files";
      if (option.text == TextValue::kHostName) return "kind=hosts";
      return {};
    case ValueKind::kTime:
      return option.time.minutes ? "kind=time units=\"ms s m\"" : "kind=time units=\"ms s\"";
    case ValueKind::kRate:
      return "kind=rate";
    case ValueKind::kPortName:
    case ValueKind::kMode:
    case ValueKind::kChecksum:
      return option.offers.empty() ? std::string() : "offers=\"" + std::string(option.offers) + "\"";
    case ValueKind::kSwitch:
    case ValueKind::kWhole:
    case ValueKind::kReplyPorts:
      break;
  }
  return {};
}

// A case arm for each way of completing a value, naming every option completed so.
std::string ValueArms() {
  std::vector<std::pair<std::string, std::string>> arms;  // body, options
  for (const OptionEntry& option : OptionTable()) {
    const std::string body = ValueCompletion(option);
    if (body.empty()) continue;
    auto arm = arms.begin();
    while (arm != arms.end() && arm->first != body) ++arm;
    if (arm == arms.end()) {
      arms.emplace_back(body, std::string(option.name));
    } else {
      arm->second += " | " + std::string(option.name);
    }
  }
  std::string text;
  for (const auto& [body, options] : arms) text += "    " + options + ") " + body + " ;;\n";
  return text;
}

std::string Tables() {
  std::string commands;
  std::string helped;
  std::string nodevices;
  for (const CommandEntry& command : CommandTable()) {
    commands += (commands.empty() ? "" : " ") + std::string(command.word);
    if (command.rows.empty()) continue;
    helped += (helped.empty() ? "" : " ") + std::string(command.word);
    if (!TakesDevices(command)) nodevices += (nodevices.empty() ? "" : " ") + std::string(command.word);
  }
  return "  local commands=\"" + commands + "\" helped=\"" + helped + "\" nodevices=\"" + nodevices + "\"\n" +
         "  local valued=\"" + Names([](const OptionEntry& o) { return o.TakesValue(); }) + "\"\n" +
         "  local everything=\"" + Names([](const OptionEntry&) { return true; }) + "\"\n";
}

// A case arm for each command with the options it takes.
std::string TakenArms() {
  std::string text;
  for (const CommandEntry& command : CommandTable()) {
    if (command.rows.empty()) continue;
    text += "    " + std::string(command.word) + ") options=\"" +
            Names([&](const OptionEntry& o) { return Takes(command, o); }) + "\" ;;\n";
  }
  return text;
}

}  // namespace

std::optional<std::string> PagePart(std::string_view marker) {
  if (marker == "OPTIONS") return PageOptionLists();
  return std::nullopt;
}

std::optional<std::string> CompletionPart(std::string_view marker) {
  if (marker == "TABLES") return Tables();
  if (marker == "VALUES") return ValueArms();
  if (marker == "TAKEN") return TakenArms();
  return std::nullopt;
}

}  // namespace obrindel::ctl
