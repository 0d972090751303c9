#pragma once

// The request half of the engine: every query and configuration from the moment it is sent until
// its outcome, each try from a reply socket of its own, and the answers taken at those sockets.
// For the engine's own files (engine/DeviceEngine.cpp): it includes Asio.

#include "engine/CardBroadcasts.h"
#include "engine/DeviceEngine.h"
#include "engine/NameResolver.h"
#include "engine/ReplySockets.h"
#include "engine/Reporter.h"
#include "net/ReplyReader.h"

#include <asio/io_context.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace obrindel {

class PendingRequests {
 public:
  // `cardBroadcasts` and `options` must outlive it; outcomes go to `finished`, and a
  // configuration's answer from the device asked, as compact JSON, to `configurationAnswer`.
  PendingRequests(asio::io_context& io, Reporter& reports, CardBroadcasts& cardBroadcasts, const EngineOptions& options,
                  std::function<void(RequestOutcome)> finished, std::function<void(const std::string&)> configurationAnswer);
  PendingRequests(const PendingRequests&) = delete;
  PendingRequests& operator=(const PendingRequests&) = delete;
  ~PendingRequests();

  // Binds the ports of a reply range, if there is one; throws what keeps one from binding.
  void OpenReplyPorts();
  bool ReplyPortsReady() const { return replyPortsReady; }
  // Keeps reply sockets within what the limit of open files leaves beside what is open now.
  void KeepWithinOpenFiles();
  // Stops the name look-ups, without waiting for a name server.
  void CloseResolver() { resolver.Close(); }

  // A new request's id; from any thread.
  RequestId NextId() { return ++lastId; }
  // On the loop's thread: as DeviceEngine::Send(), Cancel(), StopSending() and TriesOf() say.
  void Begin(RequestId id, DeviceRequest request);
  void Cancel(RequestId id);
  void StopSending() { sendingStopped = true; }
  int TriesOf(RequestId id) const;
  std::vector<PortRest> ReplyPortRests() const { return replySockets.Rests(); }

 private:
  using Clock = std::chrono::steady_clock;

  // A request from the moment it is sent until its outcome.
  struct Pending {
    Pending(asio::io_context& io, RequestId id, DeviceRequest request)
        : id(id), request(std::move(request)), timer(io), started(Clock::now()) {}

    RequestId id;
    DeviceRequest request;
    asio::steady_timer timer;
    Clock::time_point started;
    std::optional<asio::ip::address_v4> address;  // once resolved
    std::optional<NameResolver::LookUpId> lookUp;  // while the name resolves
    // A socket of its own for each try, in the order they went: an answer is known for its try.
    std::vector<ReplySockets::Socket*> sockets;
    bool waitsForRetrySocket = false;  // a try timed out, and no socket is free for the next yet
    std::optional<Clock::time_point> refusedSince;  // the system refuses to send the try under way, for now
    int tries = 0;
    std::string unreadable;  // why the last answer that came could not be taken
    // A configuration's answer to an earlier try that came while a later try could still be
    // answered: the later one decides, and this is the outcome only if it gets none.
    struct EarlierAnswer {
      int tryNumber = 0;
      Reply reply;
    };
    std::optional<EarlierAnswer> earlier;
    bool lastTryWaitedLonger = false;  // its answer gets a time-out more, as an earlier one came late
  };

  void Resolved(RequestId id, std::optional<asio::ip::address_v4> address, const std::string& problem);
  void Dispatch(Pending& pending, const asio::ip::address_v4& address);
  bool TakeSocket(Pending& pending);
  void SendWaiting();
  void SendTry(Pending& pending, std::string bytes);
  void TryTimedOut(RequestId id);
  void TakeEarlierAnswer(Pending& pending);
  static std::string EarlierSaid(const Pending::EarlierAnswer& earlier);
  static std::string EarlierDiffers(const Pending::EarlierAnswer& earlier, const Reply& last);
  void TakeReply(ReplySockets::Socket& socket, std::string_view payload, bool oversized);
  void Unreadable(Pending& pending, const std::string& why);
  void DropStray(const ReplySockets::Socket& socket, const Pending* asked, const asio::ip::address_v4& sender);
  void DropFromOtherCard(const ReplySockets::Socket& socket, const Pending& asked);
  RequestOutcome Outcome(const Pending& pending, RequestOutcome::Result result, std::string problem) const;
  void Finish(Pending& pending, RequestOutcome::Result result, std::string problem);
  void Finished(RequestOutcome outcome);
  void Forget(Pending& pending, int answeredTry = 0);

  asio::io_context& io;
  Reporter& reports;
  CardBroadcasts& cardBroadcasts;
  const EngineOptions& options;
  const std::function<void(RequestOutcome)> finished;
  const std::function<void(const std::string&)> configurationAnswer;
  ReplySockets replySockets;
  bool replyPortsReady = false;
  asio::steady_timer socketWait;
  NameResolver resolver;
  std::atomic<RequestId> lastId{0};
  std::unordered_map<RequestId, std::unique_ptr<Pending>> requests;
  std::deque<RequestId> waitingForSocket;            // in the order they were sent
  std::unordered_set<std::uint32_t> blockedDevices;  // while SendWaiting() runs
  bool sendingWaitingSoon = false;
  bool portsRanOutSaid = false;
  bool sendingStopped = false;
};

}  // namespace obrindel
