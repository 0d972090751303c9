#pragma once

#include <string>
#include <vector>

namespace obrindel::testing {

// Further hosts for a test: network namespaces, each joined to the test's own namespace by a
// veth link that forms one small LAN. Needs the private namespaces that netns-run sets up.
class TestNetwork {
 public:
  TestNetwork() = default;
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;
  ~TestNetwork();

  // Adds host `name` on a LAN of its own: this side takes `localAddress`, the host takes
  // `hostAddress`, both in a network of `prefixLength` bits.
  void AddLan(const std::string& name, const std::string& localAddress, const std::string& hostAddress, int prefixLength = 24);
  // Gives host `name` of AddLan() a further address on its LAN, such as "10.93.1.20/22".
  void AddHostAddress(const std::string& name, const std::string& addressAndPrefix);

  // Adds host `name` behind router `router`: the router on a LAN of its own with this side, as
  // AddLan() makes one (`localAddress`, `routerAddress`), and on a second /24 with the host
  // (`routerBehind`, `hostAddress`). The router forwards, directed broadcasts to the host's LAN
  // too; this side reaches that LAN through the router, and the host everything through it. A
  // broadcast from this side stops at the router.
  void AddHostBehindRouter(const std::string& router, const std::string& localAddress, const std::string& routerAddress,
                           const std::string& name, const std::string& routerBehind, const std::string& hostAddress);

  // Makes every address of `range` (such as "10.80.0.0/16") local to the test's own namespace,
  // through loopback: the emulator then plays a device at each of them.
  void AddLocalRange(const std::string& range);

  // Gives loopback `address` (such as "127.0.1.1") as an address of its own, not only as one of
  // its range: a socket bound to it can then send to the broadcast address without a route.
  void AddLoopbackAddress(const std::string& address);

  // Makes every address of `range` unreachable from the test's own namespace, local ranges of
  // AddLocalRange() too: a send there fails at once, "No route to host".
  void AddUnreachableRange(const std::string& range);

 private:
  std::vector<std::string> hosts;
  std::vector<std::string> localRanges;
  std::vector<std::string> unreachableRanges;
  std::vector<std::string> loopbackAddresses;
};

// A name server that takes every question and answers none, at 127.0.0.1:53, where the system's
// resolver asks when the namespace names no other: a host name not in /etc/hosts then takes the
// resolver's whole time-out (about ten seconds) to fail.
class SilentNameServer {
 public:
  SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  ~SilentNameServer();

 private:
  int fd = -1;
};

// How many datagrams the kernel has dropped in this network namespace because a socket's receive
// buffer was full (RcvbufErrors in /proc/net/snmp).
long ReceiveBufferDrops();

// How many bytes wait in the receive buffers of this namespace's UDP sockets bound to `port`
// (rx_queue in /proc/net/udp): 0 once their readers have taken everything.
long ReceiveQueueBytes(unsigned short port);

// Sends `payload` as one datagram from `source` (a local address) to `destination`:`port`.
void SendDatagram(const std::string& source, const std::string& destination, unsigned short port,
                  const std::string& payload);

}  // namespace obrindel::testing
