// The window's rules without a window: a view that records what it is told to show and an engine
// that records what it is told to send stand in for the toolkit and the network, so each rule is
// one row of a table, and no case waits for a timer or a socket.
#include "engine/Reporter.h"
#include "engine/RequestOutcome.h"
#include "tests/support/Pipe.h"
#include "window/WindowEngine.h"
#include "window/WindowModel.h"
#include "window/WindowView.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace obrindel {

// So that a failing expectation says what the status line was told.
void PrintTo(const StatusShown& shown, std::ostream* out) {
  *out << '"' << shown.text << '"';
  if (shown.look.pointSize) *out << " at " << *shown.look.pointSize << " pt";
  if (shown.look.colour) {
    *out << " in #" << std::hex << (shown.look.colour->red << 16 | shown.look.colour->green << 8 | shown.look.colour->blue)
         << std::dec;
  }
  if (shown.look.alignment) *out << " centred";
  if (shown.about) *out << " about " << *shown.about;
}

namespace testing::window_rules {
namespace {

using namespace std::chrono_literals;

// The colours the expected statuses use: black for a search, red for a check that fails or a
// refusal, teal for a query or configuration that succeeded.
constexpr Rgb kBlack{0x00, 0x00, 0x00};
constexpr Rgb kRed{0xff, 0x00, 0x00};
constexpr Rgb kTeal{0x00, 0x80, 0x80};
constexpr auto kCentre = StatusAlignment::kCentre;

// Field values index the arrays of three in RecordingView, so they must stay within 0 to 2.
std::size_t Slot(Field field) { return static_cast<std::size_t>(field); }

// Shows what it is told as a window would: each field's list and text, the checksum choice, which
// controls take input, and the status line with every attribute as it was last set.
struct RecordingView : WindowView {
  void ReplaceList(Field field, std::span<const std::string> entries) override {
    lists[Slot(field)].assign(entries.begin(), entries.end());
    // Counts what is handed over, not what the list ends up with. Opening the window hands over 1
    // + 1 + 3 entries: an empty one for the device and port lists each, and the three mode names.
    entriesHanded += entries.size();
  }
  void AppendToList(Field field, std::span<const std::string> entries) override {
    lists[Slot(field)].insert(lists[Slot(field)].end(), entries.begin(), entries.end());
    entriesHanded += entries.size();
  }
  // at() throws for an index the list doesn't have, so a wrong selection by the model fails the
  // test; -1 turns into a huge index and throws too.
  void SelectEntry(Field field, int index) override { texts[Slot(field)] = lists[Slot(field)].at(static_cast<std::size_t>(index)); }
  void SetText(Field field, const std::string& text) override { texts[Slot(field)] = text; }
  void SetChecksum(bool on) override { checksum = on; }
  void SetControlsEnabled(bool others, bool choices) override {
    othersEnabled = others;
    checksumEnabled = choices;
  }
  // Adds each update to what the line already has: a size, colour or alignment that the update
  // leaves out keeps its last value, while the text and the device it is about are replaced each
  // time. An update with bare text after "查询完成" therefore still compares as 24 pt, teal and
  // centred.
  void ShowStatus(const StatusShown& shown) override {
    status.text = shown.text;
    if (shown.look.pointSize) status.look.pointSize = shown.look.pointSize;
    if (shown.look.colour) status.look.colour = shown.look.colour;
    if (shown.look.alignment) status.look.alignment = shown.look.alignment;
    status.about = shown.about;
    ++statusUpdates;
  }
  void StartSearchTimer(std::chrono::milliseconds period) override { timers.push_back(period); }

  const std::vector<std::string>& List(Field field) const { return lists[Slot(field)]; }
  const std::string& Text(Field field) const { return texts[Slot(field)]; }

  std::vector<std::string> lists[3];
  std::string texts[3];
  bool checksum = true;  // the opposite of what the window starts with
  bool othersEnabled = true;
  bool checksumEnabled = true;
  StatusShown status;
  int statusUpdates = 0;
  std::vector<std::chrono::milliseconds> timers;
  std::size_t entriesHanded = 0;  // entries passed in all list changes together
};

// Sends nothing: a test takes the id Send() gave, builds the outcome itself and hands it to the
// model with RequestFinished(). Devices found and the end of the search period come from the test
// in the same way.
struct RecordingEngine : WindowEngine {
  struct Sent {
    RequestId id;
    DeviceRequest request;
  };

  void Search() override { ++searches; }
  RequestId Send(DeviceRequest request) override {
    sent.push_back({nextId, std::move(request)});
    return nextId++;
  }
  void Cancel(RequestId id) override { cancelled.push_back(id); }

  int searches = 0;
  std::vector<Sent> sent;
  std::vector<RequestId> cancelled;
  // The first request gets 41, the next 42, so an id can't pass for a position in `sent`.
  RequestId nextId = 41;
};

struct Port {
  std::string name;
  std::optional<long long> mode;
  std::optional<bool> checksum;
};

// A query answer listing `ports`, in their order.
PortTable Listing(const std::vector<Port>& ports) {
  PortTable table;
  table.listed = true;
  for (const Port& port : ports) {
    table.names.push_back(port.name);
    // A name given twice stays twice in `names` but shares one record in `ports`, where the later
    // entry overwrites the earlier: two times eth0 gives two names and one record.
    NetInfo& record = table.ports[port.name];
    record = NetInfo{};
    record.mode = port.mode;
    record.ipMode = "0";
    record.ip = "\"10.0.0.2\"";
    record.nwMask = "\"255.255.255.0\"";
    record.gateway = "\"10.0.0.1\"";
    record.hardwareChecksum = port.checksum;
  }
  return table;
}

RequestOutcome Answered(RequestId id, RequestKind kind) {
  RequestOutcome outcome;
  outcome.id = id;
  outcome.kind = kind;
  outcome.device = outcome.address = "10.0.0.2";
  outcome.result = RequestOutcome::Result::kAnswered;
  return outcome;
}

RequestOutcome QueryAnswer(RequestId id, PortTable ports) {
  RequestOutcome outcome = Answered(id, RequestKind::kQuery);
  outcome.ports = std::move(ports);
  return outcome;
}

// Success is given apart from the code, so a row can pair a refusal with the code "200"; the
// message is optional because a device may send none.
RequestOutcome Verdict(RequestId id, bool success, std::string code, std::optional<std::string> message) {
  RequestOutcome outcome = Answered(id, RequestKind::kConfiguration);
  outcome.verdict = {success, std::move(code), std::move(message)};
  return outcome;
}

RequestOutcome Failed(RequestId id, RequestKind kind, RequestOutcome::Result result, std::string problem) {
  RequestOutcome outcome = Answered(id, kind);
  outcome.result = result;
  outcome.problem = std::move(problem);
  return outcome;
}

// A window opened on the rules, in Chinese unless told otherwise, with the user's gestures at hand.
struct RulesWindow {
  explicit RulesWindow(Language language = Language::kChinese) : model(view, engine, reports, language, 250ms) {
    model.Open();
  }

  // The view's text is set first because a toolkit's field has already changed when it tells the
  // model; the model isn't relied on to write it back.
  void Type(Field field, const std::string& text) {
    view.texts[Slot(field)] = text;
    model.TextTyped(field, text);
  }
  // As a toolkit that tells of a pick alone: the field shows the entry, and no typing is told.
  void Pick(Field field, int index) {
    // Throws for an entry the list doesn't have. Tests of a missing entry call EntryPicked() on
    // the model directly.
    view.texts[Slot(field)] = view.List(field).at(static_cast<std::size_t>(index));
    model.EntryPicked(field, index);
  }
  RequestId LastSent() const { return engine.sent.at(engine.sent.size() - 1).id; }
  // The device typed, 查询 pressed and answered with `ports`.
  void Queried(const std::string& device, const std::vector<Port>& ports) {
    // Adds one query to `sent` and finishes it. Tests that call this first find their own requests
    // from position 1 on.
    Type(Field::kDevice, device);
    model.QueryPressed();
    model.RequestFinished(QueryAnswer(LastSent(), Listing(ports)));
  }
  // A search that `addresses` answered, over.
  void Searched(const std::vector<std::string>& addresses) {
    model.FindPressed();
    // Without addresses the model hears of no answer at all, so it must empty the list when the
    // period ends.
    if (!addresses.empty()) model.DevicesFound(addresses);
    model.SearchPeriodEnded();
  }

  // Flushing first puts reports still held back into the pipe. Draining takes them out, so a bare
  // call to Errors() or Printed() discards what the setup caused and the next call sees only what
  // came after.
  std::string Errors() {
    reports.Flush();
    return errors.Drain();
  }
  std::string Printed() {
    reports.Flush();
    return output.Drain();
  }

  // Members are built in this order: the reporter needs the write ends of both pipes, and the
  // model is made from the view, the engine and the reporter. Moving a user above what it uses
  // would hand it an object not yet built.
  Pipe errors;
  Pipe output;
  Reporter reports{"obrindel", errors.WriteEnd(), output.WriteEnd()};
  RecordingView view;
  RecordingEngine engine;
  WindowModel model;
};

// Each port differs in mode and checksum, so a test can tell whose record is shown. eth2 has no
// checksum value and is a port for which the choices take no input.
const std::vector<Port> kThreePorts = {{"eth0", 0, false}, {"eth1", 1, true}, {"eth2", 2, std::nullopt}};

// The view starts with the checksum on and no status updates, so off can only come from the model
// and a count of 0 means the line was left alone.
TEST(WindowRules, TheWindowOpensWithEmptyFieldsTheModeNamesAndChecksumOff) {
  RulesWindow w;
  EXPECT_EQ(w.view.List(Field::kDevice), std::vector<std::string>{""});
  EXPECT_EQ(w.view.List(Field::kPort), std::vector<std::string>{""});
  EXPECT_EQ(w.view.List(Field::kMode), (std::vector<std::string>{"业务接口", "数据通道接口", "视频编码器连接接口"}));
  EXPECT_FALSE(w.view.checksum);
  EXPECT_EQ(w.view.statusUpdates, 0) << "the status line keeps the toolkit's look until the first update";
  EXPECT_TRUE(w.view.othersEnabled && w.view.checksumEnabled) << "every control starts normal";
}

// The model starts the view's timer and waits; calling SearchPeriodEnded() by hand stands for the
// timer running out, so the 250 ms don't pass.
TEST(WindowRules, ASearchLocksTheWindowForItsPeriodAndThenUnlocksIt) {
  RulesWindow w;
  w.Queried("10.0.0.2", kThreePorts);
  w.Pick(Field::kPort, 2);  // eth2: the checksum choices take no input
  ASSERT_FALSE(w.view.checksumEnabled);

  w.model.FindPressed();
  EXPECT_EQ(w.engine.searches, 1);
  EXPECT_EQ(w.view.timers, std::vector<std::chrono::milliseconds>{250ms}) << "the period the rules were made with";
  EXPECT_EQ(w.view.status, (StatusShown{"正在查找设备！", {24, kBlack, kCentre}, std::nullopt}));
  EXPECT_FALSE(w.view.othersEnabled);
  EXPECT_FALSE(w.view.checksumEnabled);
  // What the port field does while locked never unlocks the checksum choices.
  w.model.RequestFinished(QueryAnswer(w.LastSent(), Listing(kThreePorts)));
  // Outside a search eth1 would enable the choices at once. Here it only decides what they are
  // when the lock goes: they were off for eth2 before the search and come back on for eth1, so
  // unlocking goes by the port field and restores no earlier state.
  w.Type(Field::kPort, "eth1");
  EXPECT_FALSE(w.view.othersEnabled);
  EXPECT_FALSE(w.view.checksumEnabled);

  w.model.SearchPeriodEnded();
  EXPECT_EQ(w.view.status, (StatusShown{"查找完成！", {24, kBlack, kCentre}, std::nullopt}));
  EXPECT_TRUE(w.view.othersEnabled);
  EXPECT_TRUE(w.view.checksumEnabled) << "the port field shows eth1";
  EXPECT_FALSE(w.model.Searching());
}

struct SearchCase {
  const char* name;
  std::function<void(RulesWindow&)> userAndDevices;
  std::vector<std::string> listed;
};

TEST(WindowRules, TheDeviceListHoldsWhatAnsweredTheLatestSearch) {
  const SearchCase cases[] = {
      {"no answer empties the list once the period is over", [](RulesWindow& w) { w.Searched({}); }, {}},
      {"the first answer replaces the list, later ones are appended, each device once",
       [](RulesWindow& w) {
         w.model.FindPressed();
         w.model.DevicesFound(std::vector<std::string>{"10.0.0.5", "10.0.0.3"});
         w.model.DevicesFound(std::vector<std::string>{"10.0.0.3", "10.0.0.4", "10.0.0.5"});
         w.model.SearchPeriodEnded();
       },
       {"10.0.0.5", "10.0.0.3", "10.0.0.4"}},
      {"an answer after the period still counts",
       [](RulesWindow& w) { w.Searched({"10.0.0.5"}), w.model.DevicesFound(std::vector<std::string>{"10.0.0.6"}); },
       {"10.0.0.5", "10.0.0.6"}},
      {"a second search keeps the first one's list until its own first answer",
       [](RulesWindow& w) {
         w.Searched({"10.0.0.5", "10.0.0.6"});
         w.model.FindPressed();
         EXPECT_EQ(w.view.List(Field::kDevice).size(), 2u) << "the list went at the search's start";
         w.model.DevicesFound(std::vector<std::string>{"10.0.0.6"});
         w.model.SearchPeriodEnded();
       },
       {"10.0.0.6"}},
  };
  for (const SearchCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    w.Type(Field::kDevice, "typed.example");
    row.userAndDevices(w);
    EXPECT_EQ(w.view.List(Field::kDevice), row.listed);
    EXPECT_EQ(w.view.Text(Field::kDevice), "typed.example") << "the list changes, never the field's text";
  }
}

struct DevicePickCase {
  const char* name;
  std::function<void(RulesWindow&)> before;
  int picked;
  const char* shown;  // nullptr: there is no such entry, which is reported
};

// A pick takes the device of the entry the list shows, whichever search that list came from.
TEST(WindowRules, APickTakesTheDeviceTheListShowsAtThatEntry) {
  const DevicePickCase cases[] = {
      {"the empty entry the list opens with", [](RulesWindow&) {}, 0, ""},
      {"an entry of the latest search", [](RulesWindow& w) { w.Searched({"10.0.0.5", "10.0.0.6"}); }, 1, "10.0.0.6"},
      {"an entry of an answer after the search", [](RulesWindow& w) {
         w.Searched({"10.0.0.5"}), w.model.DevicesFound(std::vector<std::string>{"10.0.0.7"});
       }, 1, "10.0.0.7"},
      {"an entry of the search before, while a second one has had no answer",
       [](RulesWindow& w) { w.Searched({"10.0.0.5", "10.0.0.6"}), w.model.FindPressed(); }, 1, "10.0.0.6"},
      {"an entry of a second search, the first one's gone",
       [](RulesWindow& w) {
         w.Searched({"10.0.0.5", "10.0.0.6"});
         w.model.FindPressed(), w.model.DevicesFound(std::vector<std::string>{"10.0.0.8"}), w.model.SearchPeriodEnded();
       },
       0, "10.0.0.8"},
      {"past the end of the list", [](RulesWindow& w) { w.Searched({"10.0.0.5"}); }, 1, nullptr},
      {"any entry after a search that nobody answered", [](RulesWindow& w) { w.Searched({}); }, 0, nullptr},
  };
  for (const DevicePickCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    w.Type(Field::kDevice, "typed.example");
    row.before(w);
    w.Errors(), w.Printed();
    // Goes to the model directly, since Pick() would throw for the missing entries and would write
    // the view's field itself. That is why the result is read from TextOf() and not from the view.
    w.model.EntryPicked(Field::kDevice, row.picked);
    const std::string errors = w.Errors();
    if (row.shown) {
      EXPECT_EQ(w.model.TextOf(Field::kDevice), row.shown);
      EXPECT_EQ(w.Printed(), "select device\n");
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(w.model.TextOf(Field::kDevice), "typed.example");
      EXPECT_EQ(w.Printed(), "");
      EXPECT_NE(errors.find("obrindel: select device: no entry " + std::to_string(row.picked)), std::string::npos) << errors;
    }
  }
}

// However many devices answer, the list holds DeviceList::kCapacity, and the window is handed each
// entry once rather than the whole list at each change.
TEST(WindowRules, TheDeviceListIsBoundedAndOnlyWhatChangedIsHandedOn) {
  RulesWindow w;
  w.model.FindPressed();
  // Three more than fit: with a capacity of 65536, 65539 devices answer, in 65 batches of 1000 and
  // a last one of 539.
  const std::size_t sent = DeviceList::kCapacity + 3;
  std::vector<std::string> batch;
  for (std::size_t i = 0; i < sent; ++i) {
    batch.push_back("10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 0xff) + "." + std::to_string(i & 0xff));
    if (batch.size() == 1000 || i + 1 == sent) {
      w.model.DevicesFound(batch);
      batch.clear();
    }
  }
  w.model.SearchPeriodEnded();
  ASSERT_EQ(w.view.List(Field::kDevice).size(), DeviceList::kCapacity);
  EXPECT_EQ(w.view.List(Field::kDevice).back(), "10.0.255.255");
  // The two lists of one empty entry at the start, then each device once.
  EXPECT_EQ(w.view.entriesHanded, 2 + std::size_t{3} + DeviceList::kCapacity) << "lists copied whole";
  const std::string errors = w.Errors();
  EXPECT_NE(errors.find("discovery answer: 10.1.0.0: not listed: the list holds 65536 devices already"), std::string::npos)
      << errors;
}

struct InputCase {
  const char* name;
  std::function<void(RulesWindow&)> userDoes;
  StatusShown shown;
  const char* reported;  // in the report of the action, or nullptr for none
};

// Each row starts from a window whose device answered a query with its three ports.
TEST(WindowRules, EachInputCheckShowsItsStatusAndSendsNothing) {
  const InputCase cases[] = {
      {"查询 with the device field empty",
       [](RulesWindow& w) { w.Type(Field::kDevice, ""), w.model.QueryPressed(); },
       {"请选择设备ip！", {24, kRed, kCentre}, std::nullopt}, nullptr},
      {"配置 with the port field empty",
       [](RulesWindow& w) { w.Type(Field::kPort, ""), w.model.ConfigurePressed(); },
       {"请选择网口！", {24, kRed, kCentre}, std::nullopt}, nullptr},
      {"配置 with a port but the device field empty",
       [](RulesWindow& w) { w.Type(Field::kDevice, ""), w.model.ConfigurePressed(); },
       {"请选择设备ip！", {24, kRed, kCentre}, std::nullopt}, nullptr},
      {"查询 with a number in octal",
       [](RulesWindow& w) { w.Type(Field::kDevice, "0300.0250.1.20"), w.model.QueryPressed(); },
       {"设备地址无效！", {24, kRed, kCentre}, "0300.0250.1.20"}, "query: "},
      {"配置 to a broadcast address",
       [](RulesWindow& w) { w.Type(Field::kDevice, "255.255.255.255"), w.model.ConfigurePressed(); },
       {"设备地址无效！", {24, kRed, kCentre}, "255.255.255.255"}, "configure: "},
      {"配置 with a port name too long for one datagram",
       [](RulesWindow& w) { w.Type(Field::kPort, std::string(1100, 'e')), w.model.ConfigurePressed(); },
       {"网口名称过长！", {24, kRed, kCentre}, std::nullopt}, "configure: "},
  };
  for (const InputCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    // Gives both fields valid values, so each row spoils just one of them and the check it names
    // is the one that fires.
    w.Queried("10.0.0.2", kThreePorts);
    w.Errors();
    const std::size_t sentBefore = w.engine.sent.size();
    row.userDoes(w);
    EXPECT_EQ(w.view.status, row.shown);
    EXPECT_EQ(w.engine.sent.size(), sentBefore) << "sent";
    const std::string errors = w.Errors();
    if (row.reported) {
      EXPECT_NE(errors.find(row.reported), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

// Pressing 查询 or 配置 clears only the text that stood before, whatever the request then meets.
TEST(WindowRules, QueryAndConfigureClearTheStatusTextBeforeTheyCheckOrSend) {
  RulesWindow w;
  w.Queried("10.0.0.2", kThreePorts);
  w.model.QueryPressed();
  // Teal, 24 pt and centred are left over from "查询完成"; the press takes away the text and the
  // device it was about.
  EXPECT_EQ(w.view.status, (StatusShown{"", {24, kTeal, kCentre}, std::nullopt}));
  EXPECT_EQ(w.view.List(Field::kPort), std::vector<std::string>{""}) << "the port list empties as the query goes";
  EXPECT_EQ(w.view.Text(Field::kPort), "eth0") << "but not the port field's text";
  // The query sent a moment ago has emptied the port list but not the field, so there is still a
  // port, eth0, to configure and the press passes the checks.
  w.model.ConfigurePressed();
  EXPECT_EQ(w.view.status.text, "");
  // Position 0 is the query inside Queried(), 1 the query pressed here and 2 the configuration.
  ASSERT_EQ(w.engine.sent.size(), 3u);
  EXPECT_EQ(w.engine.sent[1].request.device.text, "10.0.0.2");
  EXPECT_EQ(w.engine.sent[1].request.kind, RequestKind::kQuery);
  EXPECT_EQ(w.engine.sent[1].request.onUnreadable, UnreadableAnswer::kWaitsOn);
  EXPECT_EQ(w.engine.sent[2].request.kind, RequestKind::kConfiguration);
}

struct WaitCase {
  const char* name;
  std::function<RequestOutcome(RulesWindow&)> userAndDevice;  // returns the answer that comes last
  bool shown;                                                 // whether that answer shows
  std::vector<int> cancelled;                                 // which of the requests sent, counted from 0
};

TEST(WindowRules, OnlyTheAnswerToTheLatestRequestToTheDeviceShownIsTaken) {
  const WaitCase cases[] = {
      {"the answer to the request sent",
       [](RulesWindow& w) {
         w.Type(Field::kDevice, "10.0.0.2"), w.model.QueryPressed();
         return QueryAnswer(w.LastSent(), Listing(kThreePorts));
       },
       true, {}},
      {"a late answer to an earlier request, after a second one went",
       [](RulesWindow& w) {
         w.Type(Field::kDevice, "10.0.0.2"), w.model.QueryPressed();
         const RequestId first = w.LastSent();
         w.model.QueryPressed();
         return QueryAnswer(first, Listing(kThreePorts));
       },
       false, {0}},
      {"an answer after the device field changed",
       [](RulesWindow& w) {
         w.Type(Field::kDevice, "10.0.0.2"), w.model.QueryPressed();
         w.Type(Field::kDevice, "10.0.0.3");
         return QueryAnswer(w.LastSent(), Listing(kThreePorts));
       },
       false, {0}},
      {"an answer after the device field changed and changed back",
       [](RulesWindow& w) {
         w.Type(Field::kDevice, "10.0.0.2"), w.model.QueryPressed();
         // The first of the two changes ends the request. Going back to the old address doesn't
         // revive it, even though the field and the request then agree.
         w.Type(Field::kDevice, "10.0.0.22"), w.Type(Field::kDevice, "10.0.0.2");
         return QueryAnswer(w.LastSent(), Listing(kThreePorts));
       },
       false, {0}},
      {"an answer after another device was picked from the list",
       [](RulesWindow& w) {
         w.Searched({"10.0.0.2", "10.0.0.3"});
         w.Pick(Field::kDevice, 0), w.model.QueryPressed();
         w.Pick(Field::kDevice, 1);
         return QueryAnswer(w.LastSent(), Listing(kThreePorts));
       },
       false, {0}},
      {"an answer after the same device was picked again",
       [](RulesWindow& w) {
         w.Searched({"10.0.0.2", "10.0.0.3"});
         w.Pick(Field::kDevice, 0), w.model.QueryPressed();
         // The field's text is the same before and after, so this pick isn't a change of device
         // and the request goes on.
         w.Pick(Field::kDevice, 0);
         return QueryAnswer(w.LastSent(), Listing(kThreePorts));
       },
       true, {}},
      {"a query's answer after a configuration went",
       [](RulesWindow& w) {
         // Position 0 is the query that Queried() finished, so the one given up is at position 1.
         // wlan9 isn't in kThreePorts, so it would give away a list taken from the late answer.
         w.Queried("10.0.0.2", kThreePorts);
         w.model.QueryPressed();
         const RequestId query = w.LastSent();
         w.Type(Field::kPort, "eth1"), w.model.ConfigurePressed();
         return QueryAnswer(query, Listing({{"wlan9", 0, true}}));
       },
       false, {1}},
  };
  for (const WaitCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    // The row's function stops short of delivering the answer, so that the test can note the port
    // list and clear the reports first.
    const RequestOutcome answer = row.userAndDevice(w);
    const std::vector<std::string> portsBefore = w.view.List(Field::kPort);
    w.Errors();
    w.model.RequestFinished(answer);
    std::vector<RequestId> cancelled;
    // Turns the row's positions in `sent` into ids. The comparison also fails for a request given
    // up that the row doesn't expect, or given up twice.
    for (const int index : row.cancelled) cancelled.push_back(w.engine.sent.at(static_cast<std::size_t>(index)).id);
    EXPECT_EQ(w.engine.cancelled, cancelled);
    const std::string errors = w.Errors();
    if (row.shown) {
      EXPECT_EQ(w.view.List(Field::kPort), (std::vector<std::string>{"eth0", "eth1", "eth2"}));
      EXPECT_EQ(w.view.status.text, "查询完成");
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(w.view.List(Field::kPort), portsBefore);
      EXPECT_NE(w.view.status.text, "查询完成");
      EXPECT_NE(errors.find("answer from 10.0.0.2: dropped: its request has ended"), std::string::npos) << errors;
    }
  }
}

// What the status line says of one device goes once the device field shows another.
TEST(WindowRules, AStatusAboutADeviceGoesWhenTheFieldShowsAnother) {
  RulesWindow w;
  w.Queried("10.0.0.2", kThreePorts);
  EXPECT_EQ(w.view.status, (StatusShown{"查询完成", {24, kTeal, kCentre}, "10.0.0.2"}));
  w.Type(Field::kDevice, "10.0.0.2");  // no change
  EXPECT_EQ(w.view.status.text, "查询完成");
  w.Type(Field::kDevice, "10.0.0.20");
  EXPECT_EQ(w.view.status, (StatusShown{"", {24, kTeal, kCentre}, std::nullopt})) << "only the text goes";
  // A status about no device stays.
  w.model.FindPressed();
  w.model.SearchPeriodEnded();
  w.Type(Field::kDevice, "10.0.0.3");
  EXPECT_EQ(w.view.status.text, "查找完成！");
}

struct FailureCase {
  const char* name;
  RequestOutcome::Result result;
  std::optional<StatusShown> shown;  // none: the status stays cleared
};

TEST(WindowRules, ARequestThatFailsIsReportedAndSomeFailuresAreShown) {
  const FailureCase cases[] = {
      {"a typed name that resolves to no one host", RequestOutcome::Result::kInvalid,
       StatusShown{"设备地址无效！", {24, kRed, kCentre}, "dev.example"}},
      {"out of open files", RequestOutcome::Result::kNoSocket, StatusShown{"打开文件过多！", {24, kRed, kCentre}, std::nullopt}},
      {"a name that does not resolve", RequestOutcome::Result::kUnreachable, std::nullopt},
      {"no answer", RequestOutcome::Result::kNoAnswer, std::nullopt},
  };
  for (const FailureCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    w.Type(Field::kDevice, "dev.example"), w.model.QueryPressed();
    w.model.RequestFinished(Failed(w.LastSent(), RequestKind::kQuery, row.result, "it went wrong"));
    // This window has had no status with a look before, and clearing the text sets none, so the
    // cleared line equals a default StatusShown.
    EXPECT_EQ(w.view.status, row.shown.value_or(StatusShown{}));
    EXPECT_NE(w.Errors().find("obrindel: query: it went wrong"), std::string::npos);
  }
}

TEST(WindowRules, APickShowsThePortsRecordWhereTypingItsNameDoesNot) {
  RulesWindow w;
  // eth1 is a port whose checksum can be set but comes without a value; port9 has a value but its
  // choices take no input.
  w.Queried("10.0.0.2", {{"eth0", 0, false}, {"eth1", 1, std::nullopt}, {"port9", 2, true}});
  ASSERT_EQ(w.view.Text(Field::kMode), "业务接口");

  w.Type(Field::kPort, "eth1");
  EXPECT_EQ(w.view.Text(Field::kMode), "业务接口") << "typing shows no record";
  EXPECT_FALSE(w.view.checksum);

  w.Pick(Field::kPort, 1);
  EXPECT_EQ(w.view.Text(Field::kMode), "数据通道接口");
  EXPECT_TRUE(w.view.checksum) << "eth1 without a setting shows it on";

  w.Pick(Field::kPort, 2);
  EXPECT_EQ(w.view.Text(Field::kMode), "视频编码器连接接口");
  EXPECT_TRUE(w.view.checksum) << "a port that offers no setting keeps what was shown";
  EXPECT_FALSE(w.view.checksumEnabled);
  EXPECT_TRUE(w.view.othersEnabled);

  w.Pick(Field::kPort, 0);
  EXPECT_FALSE(w.view.checksum);
  EXPECT_TRUE(w.view.checksumEnabled);
}

// Picking a device empties the port field and nothing else; picking the empty port then finds no
// record, which is reported and changes nothing.
TEST(WindowRules, PickingADeviceEmptiesThePortFieldAlone) {
  RulesWindow w;
  w.Searched({"10.0.0.2", "10.0.0.3"});
  w.Queried("10.0.0.2", kThreePorts);
  w.Pick(Field::kPort, 1);
  w.Printed();
  // A different device, so the port list and field are emptied, while mode, checksum and the
  // records of the last answer stay as they were.
  w.Pick(Field::kDevice, 1);
  EXPECT_EQ(w.Printed(), "select device\n");
  EXPECT_EQ(w.view.List(Field::kPort), std::vector<std::string>{""});
  EXPECT_EQ(w.view.Text(Field::kPort), "");
  EXPECT_EQ(w.view.Text(Field::kMode), "数据通道接口");
  EXPECT_TRUE(w.view.checksum);
  EXPECT_FALSE(w.view.checksumEnabled) << "no port shown";
  EXPECT_EQ(w.model.InterfaceTable().size(), 3u);
  w.Errors();

  // Entry 0 is now the empty one. None of the three records kept has that name, so the model finds
  // nothing to show.
  w.Pick(Field::kPort, 0);
  EXPECT_EQ(w.view.Text(Field::kMode), "数据通道接口");
  EXPECT_TRUE(w.view.checksum);
  EXPECT_NE(w.Errors().find("obrindel: select port: no port \"\" in the latest answer"), std::string::npos);
}

struct ChecksumCase {
  const char* port;
  bool offered;
};

TEST(WindowRules, TheChecksumChoicesTakeInputForEth0AndEth1Only) {
  // The match is exact: another case or a trailing space makes another name.
  const ChecksumCase cases[] = {{"eth0", true}, {"eth1", true}, {"eth2", false}, {"ETH0", false},
                                {"eth0 ", false}, {"", false}, {"wlan0", false}};
  for (const auto& [port, offered] : cases) {
    SCOPED_TRACE(std::string("port \"") + port + "\"");
    RulesWindow w;
    // Every name is listed with the checksum on, so a difference between ports can only come from
    // the name.
    w.Queried("10.0.0.2", {{"eth0", 0, true}, {"eth1", 0, true}, {"eth2", 0, true}, {"ETH0", 0, true},
                           {"eth0 ", 0, true}, {"wlan0", 0, true}, {"", 0, true}});
    // A text that merely contains eth0 or eth1 counts for nothing. This also turns the choices off
    // first, as the answer left eth0 shown with them on.
    w.Type(Field::kPort, std::string("typed ") + port);
    ASSERT_FALSE(w.view.checksumEnabled);
    w.Type(Field::kPort, port);
    EXPECT_EQ(w.view.checksumEnabled, offered) << "typed";
    w.Type(Field::kPort, "typed");
    const auto& entries = w.view.List(Field::kPort);
    w.Pick(Field::kPort, static_cast<int>(std::find(entries.begin(), entries.end(), port) - entries.begin()));
    EXPECT_EQ(w.view.checksumEnabled, offered) << "picked";
    EXPECT_TRUE(w.view.othersEnabled);
  }
}

struct SettingCase {
  const char* name;
  std::function<void(RulesWindow&)> userDoes;
  PortSetting sent;
};

// Each row starts from eth0 picked (mode 0, off) of a device that listed eth0, eth1 (mode 1, on)
// and eth2 (mode 2).
TEST(WindowRules, ConfigureSendsThePortTheModeAndTheChecksumTheWindowShows) {
  // The three values go out as shown, wherever they came from. A typed port keeps eth0's mode and
  // checksum; a mode text that is none of the names goes as -1; eth2 has no checksum value, so the
  // on that eth1 left behind is sent, though it can't be edited.
  const SettingCase cases[] = {
      {"as picked", [](RulesWindow&) {}, {"eth0", 0, false}},
      {"another port picked", [](RulesWindow& w) { w.Pick(Field::kPort, 1); }, {"eth1", 1, true}},
      {"a port name typed, sent as typed", [](RulesWindow& w) { w.Type(Field::kPort, "eth7"); }, {"eth7", 0, false}},
      {"a mode picked", [](RulesWindow& w) { w.Pick(Field::kMode, 2); }, {"eth0", 2, false}},
      {"a mode typed by its name", [](RulesWindow& w) { w.Type(Field::kMode, "数据通道接口"); }, {"eth0", 1, false}},
      {"a mode typed that is none of the names", [](RulesWindow& w) { w.Type(Field::kMode, "自定义"); }, {"eth0", -1, false}},
      {"the checksum chosen on", [](RulesWindow& w) { w.model.ChecksumChosen(true); }, {"eth0", 0, true}},
      {"eth1's checksum chosen off", [](RulesWindow& w) { w.Pick(Field::kPort, 1), w.model.ChecksumChosen(false); },
       {"eth1", 1, false}},
      {"eth2, whose choices take no input, sends what eth1 showed",
       [](RulesWindow& w) { w.Pick(Field::kPort, 1), w.Pick(Field::kPort, 2); }, {"eth2", 2, true}},
  };
  for (const SettingCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    w.Queried("10.0.0.2", kThreePorts);
    w.Pick(Field::kPort, 0);
    row.userDoes(w);
    w.model.ConfigurePressed();
    ASSERT_EQ(w.engine.sent.size(), 2u);
    const DeviceRequest& request = w.engine.sent.back().request;
    EXPECT_EQ(request.kind, RequestKind::kConfiguration);
    EXPECT_EQ(request.device.text, "10.0.0.2");
    EXPECT_EQ(request.setting.port, row.sent.port);
    EXPECT_EQ(request.setting.mode, row.sent.mode);
    EXPECT_EQ(request.setting.hardwareChecksum, row.sent.hardwareChecksum);
  }
}

struct AnswerCase {
  const char* name;
  PortTable answer;
  std::vector<std::string> ports;
  std::string mode;
  bool checksum;
  const char* status;
  const char* reported;  // nullptr: nothing
};

// Each row starts from a window that showed eth9 of another answer, mode 1 and the checksum on.
TEST(WindowRules, AQueryAnswerFillsThePortsAndShowsTheFirst) {
  // Two answers without ports: `unlisted` lacks the mark that Listing() sets, `none` has it but
  // names no port. Both leave an empty port field, and only the second is reported.
  PortTable unlisted;
  PortTable none = Listing({});
  // Mode 3 and a missing mode both empty the mode field and are reported, while the ports are
  // still listed. For the checksum a value in the record is shown, even for port9, whose choices
  // take no input; without one, eth1 shows on. An answer without ports leaves the checksum as eth9
  // had it.
  const AnswerCase cases[] = {
      {"three ports", Listing(kThreePorts), {"eth0", "eth1", "eth2"}, "业务接口", false, "查询完成", nullptr},
      {"no \"netIfConfig\"", unlisted, {""}, "", true, "", nullptr},
      {"an empty \"netIfConfig\"", none, {""}, "", true, "", "the answer lists no ports"},
      {"a first port whose mode is 3", Listing({{"eth0", 3, false}, {"eth1", 1, std::nullopt}}), {"eth0", "eth1"}, "", false, "查询完成",
       "port mode 3 is not a known mode"},
      {"a first port without a mode", Listing({{"eth1", std::nullopt, false}}), {"eth1"}, "", false, "查询完成",
       "port \"eth1\" has no mode"},
      {"a first port without the setting", Listing({{"eth1", 2, std::nullopt}}), {"eth1"}, "视频编码器连接接口", true, "查询完成", nullptr},
      {"a first port that offers no setting, with one", Listing({{"port9", 0, false}}), {"port9"}, "业务接口", false,
       "查询完成", nullptr},
      {"one port named twice", Listing({{"eth0", 2, true}, {"eth0", 2, true}}), {"eth0", "eth0"}, "视频编码器连接接口", true,
       "查询完成", nullptr},
  };
  for (const AnswerCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    // No row expects eth9 or the name of mode 1, so a port or mode left over from this answer
    // shows up.
    w.Queried("10.0.0.2", {{"eth9", 1, true}});
    // Pressing clears the status and the port list, so a row whose answer brings no ports expects
    // an empty status text.
    w.model.QueryPressed();
    w.Errors();
    w.model.RequestFinished(QueryAnswer(w.LastSent(), row.answer));
    EXPECT_EQ(w.view.List(Field::kPort), row.ports);
    EXPECT_EQ(w.view.Text(Field::kPort), row.ports.front());
    EXPECT_EQ(w.view.Text(Field::kMode), row.mode);
    EXPECT_EQ(w.view.checksum, row.checksum);
    EXPECT_EQ(w.view.status.text, row.status);
    // Counts records, not names: the row with eth0 twice has two entries in the list and one here.
    EXPECT_EQ(w.model.InterfaceTable().size(), row.answer.ports.size());
    const std::string errors = w.Errors();
    if (row.reported) {
      EXPECT_NE(errors.find(std::string("obrindel: answer from 10.0.0.2: ") + row.reported), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

struct VerdictCase {
  const char* name;
  RequestOutcome verdict;
  StatusShown shown;
  const char* printed;
  const char* reported;  // nullptr: nothing
};

// Each row starts from a window whose last status was centred, and a configuration that went.
TEST(WindowRules, AVerdictShowsSuccessOrTheDevicesReasonEscaped) {
  // Success shows at 24 pt and a reason at 14 pt; a refusal without one leaves the cleared line
  // with the look of "查询完成". In the last row the bytes e2 80 ae are U+202E, which would turn the
  // text after it right to left; like the newline and the escape byte, it is expected written out
  // by its number.
  const VerdictCase cases[] = {
      {"success", Verdict(0, true, "200", "ok"), {"配置成功", {24, kTeal, kCentre}, "10.0.0.2"}, "ok\n", nullptr},
      {"a refusal with a message", Verdict(0, false, "503", "端口忙, busy"),
       {"配置失败 : 端口忙, busy", {14, kRed, kCentre}, "10.0.0.2"}, "", nullptr},
      {"a refusal with code \"200\" as text", Verdict(0, false, "\"200\"", "no"),
       {"配置失败 : no", {14, kRed, kCentre}, "10.0.0.2"}, "", nullptr},
      {"a refusal without a message", Verdict(0, false, "503", std::nullopt), {"", {24, kTeal, kCentre}, std::nullopt}, "",
       "the device refused the setting with code 503 and gave no \"msg\" to show"},
      {"a reason with control characters", Verdict(0, false, "500", "line\nbreak\x1b[2J \xe2\x80\xae" "gnorw"),
       {"配置失败 : line\\u{000a}break\\u{001b}[2J \\u{202e}gnorw", {14, kRed, kCentre}, "10.0.0.2"}, "", nullptr},
  };
  for (const VerdictCase& row : cases) {
    SCOPED_TRACE(row.name);
    RulesWindow w;
    w.Queried("10.0.0.2", kThreePorts);
    w.model.ConfigurePressed();
    w.Printed(), w.Errors();
    RequestOutcome verdict = row.verdict;
    // The rows can't know the id, since they are built before the window has sent anything.
    // Without the right one the verdict would be dropped as the answer to a request that has
    // ended.
    verdict.id = w.LastSent();
    w.model.RequestFinished(verdict);
    EXPECT_EQ(w.view.status, row.shown);
    // The device's message is printed on success alone; a refusal goes to the status line or,
    // without a reason, to the error report.
    EXPECT_EQ(w.Printed(), row.printed);
    const std::string errors = w.Errors();
    if (row.reported) {
      EXPECT_NE(errors.find(row.reported), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

// In English, the texts are the .ts files' and a mode typed by its English name is sent as its number.
TEST(WindowRules, InEnglishTheTextsAreTheTranslationsAndModesStillGoAsNumbers) {
  RulesWindow w(Language::kEnglish);
  EXPECT_EQ(w.view.List(Field::kMode), (std::vector<std::string>{"Service", "Data channel", "Video encoder"}));
  w.model.QueryPressed();
  EXPECT_EQ(w.view.status.text, "Choose a device");
  w.Queried("10.0.0.2", kThreePorts);
  EXPECT_EQ(w.view.status.text, "Query finished");
  EXPECT_EQ(w.view.Text(Field::kMode), "Service");
  // Typed text is matched against the names in the window's own language: the English name gives
  // 2, and the Chinese name of the same mode gives -1 further down.
  w.Type(Field::kMode, "Video encoder");
  w.model.ConfigurePressed();
  EXPECT_EQ(w.engine.sent.back().request.setting.mode, 2);
  w.Type(Field::kMode, "视频编码器连接接口");
  w.model.ConfigurePressed();
  EXPECT_EQ(w.engine.sent.back().request.setting.mode, -1) << "the Chinese name is none of the English window's";
  w.model.RequestFinished(Verdict(w.LastSent(), false, "500", "busy"));
  EXPECT_EQ(w.view.status.text, "Refused: busy");
}

TEST(WindowRules, AfterTheWindowClosesNothingIsDrawnOrSent) {
  RulesWindow w;
  w.Type(Field::kDevice, "10.0.0.2");
  w.model.QueryPressed();
  const RequestId query = w.LastSent();
  // Two things are under way when the window closes, a query and a search, so that the late calls
  // below find something they could still finish.
  w.model.FindPressed();
  const int updates = w.view.statusUpdates;
  w.model.Closed();
  w.model.SearchPeriodEnded();
  w.model.DevicesFound(std::vector<std::string>{"10.0.0.9"});
  w.model.RequestFinished(QueryAnswer(query, Listing(kThreePorts)));
  w.model.FindPressed();
  w.model.QueryPressed();
  EXPECT_EQ(w.view.statusUpdates, updates);
  EXPECT_EQ(w.view.List(Field::kPort), std::vector<std::string>{""});
  EXPECT_EQ(w.view.List(Field::kDevice), std::vector<std::string>{""});
  EXPECT_EQ(w.engine.searches, 1);
  EXPECT_EQ(w.engine.sent.size(), 1u);
}

}  // namespace
}  // namespace testing::window_rules
}  // namespace obrindel
