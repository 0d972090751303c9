#include "net/DatagramSockets.h"

#include "net/Constants.h"
#include "net/PacketInfo.h"

#include <array>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <vector>

namespace obrindel {
namespace {

// How long a socket rests after a receive that failed, so that a lasting fault costs no busy loop.
constexpr std::chrono::milliseconds kPauseAfterFailure{20};

}  // namespace

// Each socket has a receive of its own under way; its number of the system socket it has had
// tells a receive that ended after the socket was opened anew.
struct DatagramSockets::System {
  struct Member {
    explicit Member(asio::io_context& io) : socket(io), pause(io) {}
    asio::ip::udp::socket socket;
    asio::steady_timer pause;  // after a receive that failed
    unsigned generation = 0;
    std::array<char, kMaxMessageBytes + 1> buffer{};  // a byte more than a message, to see a longer one
  };

  System(asio::io_context& io, OnDatagram onDatagram, OnFailure onFailure)
      : io(io), onDatagram(std::move(onDatagram)), onFailure(std::move(onFailure)) {}

  // Waits for a datagram, then takes it with the card it came in by: an answer is taken only from
  // the card its request left by.
  void Receive(Id id) {
    Member& member = *members[id];
    member.socket.async_wait(
        asio::socket_base::wait_read, [this, id, &member, generation = member.generation](const std::error_code& waited) {
          // Closed, or the socket has been opened anew since this wait began.
          if (waited == asio::error::operation_aborted || generation != member.generation) return;
          std::error_code error = waited;
          CardDatagram taken;
          if (!error) {
            taken = TakeDatagramWithCard(member.socket.native_handle(), member.buffer);
            error = taken.error;
          }
          // Windows says so of a datagram longer than the buffer.
          const bool oversized = error == asio::error::message_size || (!error && taken.length > kMaxMessageBytes);
          if (!error || oversized) {
            Datagram datagram;
            datagram.sender = taken.sender;
            datagram.interfaceIndex = taken.cardIndex;
            datagram.oversized = oversized;
            if (!oversized) datagram.payload = std::string_view(member.buffer.data(), taken.length);
            onDatagram(id, datagram);
            if (generation == member.generation && member.socket.is_open()) Receive(id);
            return;
          }
          // Nothing waited after all, or an ICMP error about an earlier datagram: nothing wrong
          // with the socket.
          if (error == asio::error::would_block || error == asio::error::connection_refused ||
              error == asio::error::connection_reset) {
            Receive(id);
            return;
          }
          onFailure(id, error);
          member.pause.expires_after(kPauseAfterFailure);
          member.pause.async_wait([this, id, &member, generation](const std::error_code& paused) {
            if (!paused && generation == member.generation && member.socket.is_open()) Receive(id);
          });
        });
  }

  asio::io_context& io;
  const OnDatagram onDatagram;
  const OnFailure onFailure;
  std::vector<std::unique_ptr<Member>> members;  // by id
};

DatagramSockets::DatagramSockets(asio::io_context& io, OnDatagram onDatagram, OnFailure onFailure)
    : system(std::make_unique<System>(io, std::move(onDatagram), std::move(onFailure))) {}

DatagramSockets::~DatagramSockets() = default;

std::uint16_t DatagramSockets::Open(Id id, std::uint16_t port) {
  if (id >= system->members.size()) system->members.resize(id + 1);
  auto& member = system->members[id];
  if (!member) member = std::make_unique<System::Member>(system->io);
  try {
    member->socket.open(asio::ip::udp::v4());
    EnablePacketInfo(member->socket.native_handle());
    member->socket.non_blocking(true);
    member->socket.bind(asio::ip::udp::endpoint(asio::ip::udp::v4(), port));
    const std::uint16_t bound = member->socket.local_endpoint().port();
    system->Receive(id);
    return bound;
  } catch (const std::system_error&) {
    std::error_code ignored;
    member->socket.close(ignored);
    throw;
  }
}

void DatagramSockets::Close(Id id) {
  if (!IsOpen(id)) return;
  System::Member& member = *system->members[id];
  std::error_code ignored;
  member.socket.close(ignored);
  member.pause.cancel();
  ++member.generation;  // a receive the old socket finished, still on its way, is stale
}

bool DatagramSockets::IsOpen(Id id) const {
  return id < system->members.size() && system->members[id] && system->members[id]->socket.is_open();
}

std::error_code DatagramSockets::SendTo(Id id, std::string_view payload, const asio::ip::udp::endpoint& destination) {
  if (!IsOpen(id)) return asio::error::bad_descriptor;
  std::error_code error;
  system->members[id]->socket.send_to(asio::buffer(payload.data(), payload.size()), destination, 0, error);
  return error;
}

void DatagramSockets::SendThrough(Id id, unsigned cardIndex) {
  if (!IsOpen(id)) throw std::system_error(asio::error::bad_descriptor, "IP_UNICAST_IF");
  SendThroughCard(system->members[id]->socket.native_handle(), cardIndex);
}

}  // namespace obrindel
