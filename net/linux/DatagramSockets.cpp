#include "net/DatagramSockets.h"

#include "net/Constants.h"
#include "net/PacketInfo.h"

#include <array>
#include <asio/error.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace obrindel {
namespace {

// How long a socket rests after a receive that failed, so that a lasting fault costs no busy loop.
constexpr std::chrono::milliseconds kPauseAfterFailure{20};

// Sockets taken per look at the set; more that wait are taken at the next.
constexpr int kReadyAtOnce = 256;

std::error_code LastError() { return {errno, std::system_category()}; }

// Errors that say something about one earlier datagram or a signal, not about the socket.
bool IsPassing(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNREFUSED || error == ENOBUFS;
}

}  // namespace

struct DatagramSockets::System {
  System(asio::io_context& io, OnDatagram onDatagram, OnFailure onFailure)
      : io(io), onDatagram(std::move(onDatagram)), onFailure(std::move(onFailure)), watch(io) {
    const int set = epoll_create1(EPOLL_CLOEXEC);
    if (set < 0) throw std::system_error(LastError(), "epoll_create1");
    watch.assign(set);
    Await();
  }

  ~System() {
    for (const int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }

  int Set() { return watch.native_handle(); }

  void Await() {
    watch.async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
      if (error == asio::error::operation_aborted) return;  // closing: `this` may be gone
      TakeReady();
      Await();
    });
  }

  // One datagram from each socket that has some: the set names a socket again while more wait.
  void TakeReady() {
    const int ready = epoll_wait(Set(), events.data(), kReadyAtOnce, 0);
    for (int i = 0; i < ready; ++i) Receive(static_cast<Id>(events[i].data.u64));
  }

  void Receive(Id id) {
    const int fd = id < fds.size() ? fds[id] : -1;
    if (fd < 0) return;  // closed by what an earlier datagram of this look brought
    // With the card it came in by: an answer is taken only from the card its request left by.
    const CardDatagram taken = TakeDatagramWithCard(fd, buffer);
    if (taken.error) {
      if (IsPassing(taken.error.value())) return;
      Pause(id, fd);
      onFailure(id, taken.error);
      return;
    }
    Datagram datagram;
    datagram.sender = taken.sender;
    datagram.interfaceIndex = taken.cardIndex;
    // The whole length, also where it was longer than the buffer.
    datagram.oversized = taken.length > kMaxMessageBytes;
    if (!datagram.oversized) datagram.payload = std::string_view(buffer.data(), taken.length);
    onDatagram(id, datagram);
  }

  // Leaves socket `id` out of the set for a moment.
  void Pause(Id id, int fd) {
    epoll_ctl(Set(), EPOLL_CTL_DEL, fd, nullptr);
    auto [paused, added] = pauses.try_emplace(id, io);
    paused->second.expires_after(kPauseAfterFailure);
    paused->second.async_wait([this, id, fd](const std::error_code& error) {
      if (error) return;
      pauses.erase(id);
      if (id < fds.size() && fds[id] == fd) Watch(id, fd);
    });
  }

  void Watch(Id id, int fd) {
    epoll_event watched{};
    watched.events = EPOLLIN;
    watched.data.u64 = id;
    epoll_ctl(Set(), EPOLL_CTL_ADD, fd, &watched);
  }

  asio::io_context& io;
  const OnDatagram onDatagram;
  const OnFailure onFailure;
  asio::posix::stream_descriptor watch;  // the set's own descriptor, which it closes
  std::vector<int> fds;                  // by id; -1 where closed
  std::unordered_map<Id, asio::steady_timer> pauses;
  std::array<epoll_event, kReadyAtOnce> events{};
  std::array<char, kMaxMessageBytes + 1> buffer{};  // a byte more than a message, to see a longer one
};

DatagramSockets::DatagramSockets(asio::io_context& io, OnDatagram onDatagram, OnFailure onFailure)
    : system(std::make_unique<System>(io, std::move(onDatagram), std::move(onFailure))) {}

DatagramSockets::~DatagramSockets() = default;

std::uint16_t DatagramSockets::Open(Id id, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(LastError(), "socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  socklen_t length = sizeof(local);
  try {
    EnablePacketInfo(fd);
  } catch (const std::system_error&) {
    close(fd);
    throw;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    const std::error_code error = LastError();
    close(fd);
    throw std::system_error(error, "bind");
  }
  if (id >= system->fds.size()) system->fds.resize(id + 1, -1);
  system->fds[id] = fd;
  system->Watch(id, fd);
  return ntohs(local.sin_port);
}

void DatagramSockets::Close(Id id) {
  if (!IsOpen(id)) return;
  system->pauses.erase(id);
  close(system->fds[id]);  // which takes it out of the set
  system->fds[id] = -1;
}

bool DatagramSockets::IsOpen(Id id) const { return id < system->fds.size() && system->fds[id] >= 0; }

std::error_code DatagramSockets::SendTo(Id id, std::string_view payload, const asio::ip::udp::endpoint& destination) {
  if (!IsOpen(id)) return asio::error::bad_descriptor;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination.port());
  to.sin_addr.s_addr = htonl(destination.address().to_v4().to_uint());
  for (;;) {
    if (sendto(system->fds[id], payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0) {
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}

void DatagramSockets::SendThrough(Id id, unsigned cardIndex) {
  if (!IsOpen(id)) throw std::system_error(asio::error::bad_descriptor, "IP_UNICAST_IF");
  SendThroughCard(system->fds[id], cardIndex);
}

}  // namespace obrindel
