#include "engine/PendingRequests.h"

#include "engine/EngineReports.h"
#include "engine/UnitOfWork.h"
#include "net/Constants.h"
#include "net/DeviceAddress.h"
#include "net/LocalInterfaces.h"
#include "net/OpenFiles.h"
#include "net/Requests.h"
#include "net/SendRefusal.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/post.hpp>

namespace obrindel {
namespace {

// How soon a request's datagram that the system refused for now goes again, and for how long.
constexpr std::chrono::milliseconds kRefusedSendAgain{10};
constexpr std::chrono::seconds kRefusedSendGivesUp{5};

// Open files kept free for everything but reply sockets.
constexpr std::size_t kSpareFiles = 128;

}  // namespace

PendingRequests::PendingRequests(asio::io_context& io, Reporter& reports, CardBroadcasts& cardBroadcasts, const EngineOptions& options,
                                 std::function<void(RequestOutcome)> finished,
                                 std::function<void(const std::string&)> configurationAnswer)
    : io(io),
      reports(reports),
      cardBroadcasts(cardBroadcasts),
      options(options),
      finished(std::move(finished)),
      configurationAnswer(std::move(configurationAnswer)),
      replySockets(
          io, options.replyPorts, options.replyPortRest, options.maxReplySockets, options.replyReuseAfter,
          [this](ReplySockets::Socket& socket, std::string_view payload, bool oversized) {
            RunDatagramUnit(this->reports, "answer", [&] { TakeReply(socket, payload, oversized); }, [&] { return From(socket.sender); });
          },
          [this](const ReplySockets::Socket& socket, const std::error_code& error) {
            ReportReceiveFailure(this->reports, "reply port " + std::to_string(socket.port), error);
          }),
      socketWait(io) {}

PendingRequests::~PendingRequests() = default;

void PendingRequests::OpenReplyPorts() {
  replySockets.Open(options.replyPortsResting);
  replyPortsReady = true;
}

void PendingRequests::KeepWithinOpenFiles() {
  // Beside what is open now, the engine opens files as it goes (the cards' reading, name look-ups,
  // a sweep's routes, a search from each address), and a window opens files of its own too.
  if (const std::optional<OpenFiles> files = ReadOpenFiles()) {
    const std::size_t room = files->limit > files->open + kSpareFiles ? files->limit - files->open - kSpareFiles : 0;
    replySockets.LimitSockets(std::min(options.maxReplySockets, room));
  }
}

int PendingRequests::TriesOf(RequestId id) const {
  const auto found = requests.find(id);
  return found == requests.end() ? 0 : found->second->tries;
}

void PendingRequests::Begin(RequestId id, DeviceRequest request) {
  auto& pending = *requests.emplace(id, std::make_unique<Pending>(io, id, std::move(request))).first->second;
  if (!replyPortsReady) return Finish(pending, RequestOutcome::Result::kUnreachable, "no reply port can be bound; no request sent");
  // The device was read once, where it was typed or listed; it is not read again here.
  const DeviceText& device = pending.request.device;
  switch (device.kind) {
    case DeviceText::Kind::kRefused:
      return Finish(pending, RequestOutcome::Result::kInvalid, device.problem);
    case DeviceText::Kind::kAddress:
      return Dispatch(pending, asio::ip::address_v4(device.address));
    case DeviceText::Kind::kName:
      pending.lookUp = resolver.Resolve(
          device.text, [this, id](std::optional<asio::ip::address_v4> address, const std::string& problem) {
            asio::post(io, [this, id, address, problem] { Resolved(id, address, problem); });
          });
      return;
  }
}

void PendingRequests::Resolved(RequestId id, std::optional<asio::ip::address_v4> address, const std::string& problem) {
  const auto found = requests.find(id);
  if (found == requests.end()) return;  // cancelled while the name resolved
  Pending& pending = *found->second;
  pending.lookUp.reset();
  if (!address) return Finish(pending, RequestOutcome::Result::kUnreachable, pending.request.device.text + ": " + problem);
  if (auto why = WhyNotOneHost(*address)) {
    return Finish(pending, RequestOutcome::Result::kInvalid,
                  pending.request.device.text + " resolves to " + address->to_string() + ": " + *why);
  }
  Dispatch(pending, *address);
}

void PendingRequests::Dispatch(Pending& pending, const asio::ip::address_v4& address) {
  if (auto why = cardBroadcasts.WhyNotOneDevice(address)) {
    const std::string named =
        pending.request.device.kind == DeviceText::Kind::kName ? pending.request.device.text + " resolves to " : std::string();
    return Finish(pending, RequestOutcome::Result::kInvalid, named + *why);
  }
  if (!pending.request.device.card.empty()) cardBroadcasts.ReportFilteredAnswers(pending.request.device.card);
  pending.address = address;
  if (!waitingForSocket.empty() || !TakeSocket(pending)) {
    // After those that wait already, so that a device's requests keep their order.
    waitingForSocket.push_back(pending.id);
    SendWaiting();
  }
}

// Gives `pending`'s next try a socket of its own and sends it; false when none may serve it yet.
// A request that can never get one ends.
bool PendingRequests::TakeSocket(Pending& pending) {
  std::error_code failure;
  ReplySockets::Socket* socket = replySockets.Take(pending.address->to_uint(), pending.id, failure);
  if (!socket) {
    // Out of open files, with no idle socket to give way: waiting would not bring one sooner.
    if (failure) {
      Finish(pending, RequestOutcome::Result::kNoSocket, "no socket can be opened for the answer: " + failure.message());
      return true;
    }
    return false;
  }
  pending.sockets.push_back(socket);
  pending.waitsForRetrySocket = false;
  const DeviceText& device = pending.request.device;
  try {
    replySockets.SendThrough(*socket, device.cardIndex);
  } catch (const std::system_error& e) {
    Finish(pending, RequestOutcome::Result::kUnreachable, "send through card \"" + device.card + "\": " + e.code().message());
    return true;
  }
  std::string bytes;
  try {
    bytes = RequestBytes(pending.request, socket->port);
  } catch (const std::exception& e) {
    Finish(pending, RequestOutcome::Result::kInvalid, e.what());  // a port name that is not UTF-8
    return true;
  }
  if (auto why = WhyUnsendable(bytes)) {
    Finish(pending, RequestOutcome::Result::kInvalid, *why);
    return true;
  }
  SendTry(pending, bytes);
  return true;
}

// Sends what waits for a socket while sockets can be had, in order; and wakes up again when an
// idle socket may serve the first of them.
void PendingRequests::SendWaiting() {
  for (auto it = waitingForSocket.begin(); it != waitingForSocket.end();) {
    const auto found = requests.find(*it);
    if (found == requests.end()) {
      it = waitingForSocket.erase(it);  // ended while it waited
      continue;
    }
    Pending& pending = *found->second;
    if (blockedDevices.contains(pending.address->to_uint())) {
      ++it;  // a request to this device waits ahead of it
      continue;
    }
    const RequestId id = pending.id;
    if (TakeSocket(pending)) {
      it = std::find(waitingForSocket.begin(), waitingForSocket.end(), id);  // the list may have changed
      if (it != waitingForSocket.end()) it = waitingForSocket.erase(it);
      continue;
    }
    blockedDevices.insert(pending.address->to_uint());
    // None serves any device till a rest ends: those behind keep their turn, and are not tried.
    if (!replySockets.AnyRested()) break;
    ++it;
  }
  std::optional<Clock::time_point> next;
  for (const std::uint32_t device : blockedDevices) {
    const auto at = replySockets.NextFor(device);
    if (at && (!next || *at < *next)) next = *at;
  }
  blockedDevices.clear();
  if (!next || waitingForSocket.empty()) return;
  const auto wait = *next - Clock::now();
  const auto waiting = [&] {
    const std::string upTo = wait >= std::chrono::seconds(1)
                                 ? std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count() + 1) + " s"
                                 : std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1) + " ms";
    return std::to_string(waitingForSocket.size()) + (waitingForSocket.size() == 1 ? " request waits" : " requests wait") +
           " up to " + upTo + " for a reply port: ";
  };
  if (replySockets.PortsRanOut()) {
    // Once a run: it may stand at the system's bound for as long as it runs.
    if (!portsRanOutSaid) {
      portsRanOutSaid = true;
      reports.Report("reply ports: the system's all in use", [&] {
        return waiting() + "the system has no port left to give (its ephemeral ports are all in use), and a port rests " +
               Duration(replySockets.ReuseAfter()) + " after a request that went unanswered, so that no late answer is " +
               "taken for another request; requests go, in order, as rests end";
      });
    }
  } else if (replySockets.Ranged() || wait >= std::chrono::seconds(1)) {
    // A range that runs short is said at once; without one, only a wait long enough to notice:
    // else the run stands still for up to a minute with nothing said.
    reports.Report("reply ports: none free", [&] {
      if (replySockets.Ranged()) {
        return waiting() + "each port of the range rests " + Duration(replySockets.RangeRest()) +
               " after every try it served, answered or not, so that an answer that comes within the rest, late or " +
               "repeated, is not taken for another request; a larger range, or a shorter --reply-port-rest, waits less";
      }
      return waiting() + "a port rests a minute after a request that went unanswered, and before it serves the same " +
             "device again, so that no late answer is taken for another request";
    });
  }
  socketWait.expires_at(*next);
  socketWait.async_wait([this](const std::error_code& error) {
    if (!error) SendWaiting();
  });
}

void PendingRequests::SendTry(Pending& pending, std::string bytes) {
  if (sendingStopped) return;  // the request waits, unsent, until it is forgotten
  const std::error_code error =
      replySockets.SendFrom(*pending.sockets.back(), bytes, asio::ip::udp::endpoint(*pending.address, kDeviceServicePort));
  if (error && IsRefusedForNow(error)) {
    // The system has no room for it yet: it goes a moment later, not lost unsaid (the window
    // waits with no time-out that would try again).
    const auto now = Clock::now();
    if (!pending.refusedSince) pending.refusedSince = now;
    if (now - *pending.refusedSince < kRefusedSendGivesUp) {
      pending.timer.expires_after(kRefusedSendAgain);
      pending.timer.async_wait([this, id = pending.id, bytes = std::move(bytes)](const std::error_code& waited) mutable {
        if (waited) return;
        const auto found = requests.find(id);
        if (found != requests.end()) SendTry(*found->second, std::move(bytes));
      });
      return;
    }
  }
  pending.refusedSince.reset();
  if (error) {
    return Finish(pending, RequestOutcome::Result::kUnreachable, "send to " + pending.address->to_string() + ": " + error.message());
  }
  ++pending.tries;
  if (!pending.request.timing.timeout) return;
  pending.timer.expires_after(*pending.request.timing.timeout);
  pending.timer.async_wait([this, id = pending.id](const std::error_code& waited) {
    if (!waited) TryTimedOut(id);
  });
}

void PendingRequests::TryTimedOut(RequestId id) {
  const auto found = requests.find(id);
  if (found == requests.end()) return;
  Pending& pending = *found->second;
  // An earlier try was answered after all: the device heard it, and nothing is sent again. It
  // answered late, so the last try's answer may come as late: that try gets a time-out more.
  if (pending.earlier && !pending.lastTryWaitedLonger) {
    pending.lastTryWaitedLonger = true;
    pending.timer.expires_after(*pending.request.timing.timeout);
    pending.timer.async_wait([this, id = pending.id](const std::error_code& waited) {
      if (!waited) TryTimedOut(id);
    });
    return;
  }
  if (pending.earlier) return TakeEarlierAnswer(pending);
  const std::string tries = std::to_string(pending.tries) + (pending.tries == 1 ? " try" : " tries");
  if (!pending.waitsForRetrySocket && pending.tries <= pending.request.timing.retries) {
    if (TakeSocket(pending)) return;
    // Each try has a port of its own, so that an earlier try's answer is never taken for a
    // later one's: the next waits for one, for as long as a try waits for its answer.
    pending.waitsForRetrySocket = true;
    waitingForSocket.push_front(pending.id);
    pending.timer.expires_after(*pending.request.timing.timeout);
    pending.timer.async_wait([this, id = pending.id](const std::error_code& waited) {
      if (!waited) TryTimedOut(id);
    });
    return SendWaiting();
  }
  std::string problem = "no answer to " + tries;
  if (!pending.unreadable.empty()) problem = "no readable answer to " + tries + "; the last said: " + pending.unreadable;
  if (pending.waitsForRetrySocket) problem += "; no reply port was free for another try";
  Finish(pending, RequestOutcome::Result::kNoAnswer, std::move(problem));
}

// The outcome of a configuration whose last try went unanswered, while an earlier one was: that
// earlier acceptance stands, as a later try sends the same again; but after an earlier refusal, or
// an answer that could not be read, the device may yet have taken the last try: not known.
void PendingRequests::TakeEarlierAnswer(Pending& pending) {
  Pending::EarlierAnswer earlier = std::move(*pending.earlier);
  pending.earlier.reset();
  const std::string last = "try " + std::to_string(pending.tries) + " got no answer";
  if (earlier.reply.outcome == Reply::Outcome::kVerdict && earlier.reply.verdict.success) {
    RequestOutcome outcome = Outcome(pending, RequestOutcome::Result::kAnswered, {});
    outcome.verdict = std::move(earlier.reply.verdict);
    outcome.otherTries = "try " + std::to_string(earlier.tryNumber) + " was accepted; " + last;
    Forget(pending, earlier.tryNumber);
    return Finished(std::move(outcome));
  }
  Finish(pending, RequestOutcome::Result::kNoAnswer, "no answer to the last of " + std::to_string(pending.tries) + " tries; " +
                                                         EarlierSaid(earlier));
}

// What an earlier try's answer said: "try 1 was refused (code 503: busy)".
std::string PendingRequests::EarlierSaid(const Pending::EarlierAnswer& earlier) {
  const std::string first = "try " + std::to_string(earlier.tryNumber) + " ";
  const Reply& was = earlier.reply;
  if (was.outcome == Reply::Outcome::kUnreadable) return first + "got an answer that cannot be read: " + was.problem;
  if (was.verdict.success) return first + "was accepted";
  return first + "was refused (code " + was.verdict.code + (was.verdict.message ? ": " + *was.verdict.message : std::string()) + ")";
}

// The same, where it differs from the last try's answer: for the result to say.
std::string PendingRequests::EarlierDiffers(const Pending::EarlierAnswer& earlier, const Reply& last) {
  const Reply& was = earlier.reply;
  if (was.outcome == Reply::Outcome::kVerdict && last.outcome == Reply::Outcome::kVerdict &&
      was.verdict.success == last.verdict.success && was.verdict.code == last.verdict.code &&
      was.verdict.message == last.verdict.message) {
    return {};
  }
  return EarlierSaid(earlier);
}

// A datagram at a reply socket: taken only as the answer of the request the socket serves, from
// the device that request went to.
void PendingRequests::TakeReply(ReplySockets::Socket& socket, std::string_view payload, bool oversized) {
  const asio::ip::address_v4 sender = socket.sender.address().to_v4();
  const auto serving = socket.serving == 0 ? requests.end() : requests.find(socket.serving);
  Pending* const asked = serving == requests.end() ? nullptr : serving->second.get();
  if (!asked || !asked->address || *asked->address != sender) return DropStray(socket, asked, sender);
  // The address alone does not name the device: another cell's device may have it too.
  if (asked->request.device.cardIndex != 0 && socket.arrivalCard != asked->request.device.cardIndex) {
    return DropFromOtherCard(socket, *asked);
  }

  Pending& pending = *asked;
  const RequestKind kind = pending.request.kind;
  const int tryNumber = static_cast<int>(std::find(pending.sockets.begin(), pending.sockets.end(), &socket) - pending.sockets.begin()) + 1;
  const bool lastTry = tryNumber == static_cast<int>(pending.sockets.size());
  Reply reply;
  if (oversized) {
    reply.problem = "it is longer than 1024 bytes";
  } else {
    reply = ReadReply(payload, KindRules(kind).answerListsPorts, static_cast<bool>(configurationAnswer));
    if (reply.configurationAnswer) configurationAnswer(*reply.configurationAnswer);
  }
  if (!lastTry && KindRules(kind).lastTryDecides) {
    // A later try has gone and may still be answered: its answer, not this one, decides.
    if (!pending.earlier || pending.earlier->tryNumber < tryNumber) pending.earlier = Pending::EarlierAnswer{tryNumber, reply};
    return;
  }
  if (reply.outcome == Reply::Outcome::kUnreadable) return Unreadable(pending, reply.problem);
  RequestOutcome outcome = Outcome(pending, RequestOutcome::Result::kAnswered, {});
  if (pending.earlier) outcome.otherTries = EarlierDiffers(*pending.earlier, reply);
  outcome.ports = std::move(reply.ports);
  outcome.verdict = std::move(reply.verdict);
  Forget(pending, tryNumber);
  Finished(std::move(outcome));
}

// An answer from the device asked that cannot be read: the request's outcome, or reported while
// the request waits on.
void PendingRequests::Unreadable(Pending& pending, const std::string& why) {
  const std::string device = pending.address->to_string();
  if (pending.request.onUnreadable == UnreadableAnswer::kEnds) {
    return Finish(pending, RequestOutcome::Result::kUnreadable, "the device's answer cannot be read: " + why);
  }
  pending.unreadable = why;
  const char* kind = KindName(pending.request.kind);
  reports.Report("answer from " + device + ": cannot be read", [&] {
    return "answer from " + device + ": not taken: " + why + "; the " + kind + " waits on for one that can be read";
  });
}

// A datagram at a reply socket that is no answer of the request the socket serves.
void PendingRequests::DropStray(const ReplySockets::Socket& socket, const Pending* asked, const asio::ip::address_v4& sender) {
  const std::string from = sender.to_string();
  const std::string at = From(socket.sender);
  if (const std::optional<ReplySockets::Use> earlier = replySockets.Served(socket, sender.to_uint())) {
    const auto after = Clock::now() - earlier->endedAt;
    const std::string kind = KindName(earlier->kind);
    return reports.Report("answer from " + from + ": late to a " + kind, [&] {
      return "answer" + at + ": dropped: it came " + Milliseconds(after) + " after the " + kind + " to " + from +
             " that it answers had ended (late); a later request is never given an earlier one's answer";
    });
  }
  if (asked && asked->address) {
    const std::string device = asked->address->to_string();
    const std::string kind = KindName(asked->request.kind);
    return reports.Report("answer from " + from + ": not from the device asked", [&] {
      return "answer" + at + ": dropped: it came to the port of a " + kind + " to " + device + ", which takes an answer from " +
             device + " only";
    });
  }
  const std::string port = std::to_string(socket.port);
  reports.Report("answer from " + from + ": nobody asked", [&] {
    return "answer" + at + ": dropped: no request waits for an answer at port " + port + " (it is late, repeated, or was never asked for)";
  });
}

// An answer from the address asked that came in by another card than its request left by.
void PendingRequests::DropFromOtherCard(const ReplySockets::Socket& socket, const Pending& asked) {
  const std::string from = asked.address->to_string();
  const std::string& card = asked.request.device.card;
  const unsigned arrivalCard = socket.arrivalCard;
  const char* kind = KindName(asked.request.kind);
  reports.Report("answer from " + from + ": through another card", [&] {
    std::string came = CardName(arrivalCard);
    if (came.empty()) came = "card " + std::to_string(arrivalCard);
    return "answer" + From(socket.sender) + ": dropped: it came in by " + came + ", and the " + kind + " to " +
           DeviceName(from, card) + " takes an answer that comes in by " + card + " only";
  });
}

RequestOutcome PendingRequests::Outcome(const Pending& pending, RequestOutcome::Result result, std::string problem) const {
  RequestOutcome outcome;
  outcome.id = pending.id;
  outcome.kind = pending.request.kind;
  outcome.device = pending.request.device.text;
  outcome.address = pending.address ? DeviceName(AddressText(pending.address->to_uint()), pending.request.device.card) : std::string();
  outcome.result = result;
  outcome.problem = std::move(problem);
  outcome.tries = pending.tries;
  outcome.elapsed = Clock::now() - pending.started;
  return outcome;
}

void PendingRequests::Finish(Pending& pending, RequestOutcome::Result result, std::string problem) {
  RequestOutcome outcome = Outcome(pending, result, std::move(problem));
  Forget(pending);
  Finished(std::move(outcome));
}

void PendingRequests::Finished(RequestOutcome outcome) {
  if (finished) finished(std::move(outcome));
}

void PendingRequests::Cancel(RequestId id) {
  const auto found = requests.find(id);
  if (found != requests.end()) Forget(*found->second);
}

// Takes `pending` out of every table; it is gone afterwards, and its sockets may serve others as
// their tries' endings allow: the socket of try `answeredTry` was answered, the rest were not.
void PendingRequests::Forget(Pending& pending, int answeredTry) {
  if (pending.lookUp) resolver.Cancel(*pending.lookUp);
  const std::vector<ReplySockets::Socket*> sockets = std::move(pending.sockets);
  const RequestKind kind = pending.request.kind;
  const std::uint32_t device = pending.address ? pending.address->to_uint() : 0;
  requests.erase(pending.id);  // the timer goes with it, and its wait ends as cancelled
  if (sockets.empty()) return;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    const bool answered = static_cast<int>(i) + 1 == answeredTry;
    replySockets.Give(*sockets[i], device, kind, answered ? ReplySockets::Ending::kAnswered : ReplySockets::Ending::kUnanswered);
  }
  if (!waitingForSocket.empty() && !sendingWaitingSoon) {
    // Not from inside the handling of an answer: the next request goes once this one's end is told.
    sendingWaitingSoon = true;
    asio::post(io, [this] {
      sendingWaitingSoon = false;
      SendWaiting();
    });
  }
}

}  // namespace obrindel
