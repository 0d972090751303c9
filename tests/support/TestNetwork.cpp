/*
 * Builds small networks for tests by running the ip tool through the shell, and sends and measures
 * UDP traffic. The Add methods throw when a command fails; what the destructor has to undo is
 * noted in lists, which it walks, passing over commands that fail. Interfaces, addresses and
 * routes inside a host's namespace need no note, since they go with it. The name server and the
 * functions at the end share no state with the class.
 */
#include "tests/support/TestNetwork.h"

#include <arpa/inet.h>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace obrindel::testing {
namespace {

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// For clean-up: a link or a namespace already gone is no failure.
void ShellIfThere(const std::string& command) {
  if (std::system(command.c_str()) != 0) return;
}

}  // namespace

TestNetwork::~TestNetwork() {
  for (const auto& range : unreachableRanges) ShellIfThere("ip route del unreachable " + range + " table local");
  for (const auto& range : localRanges) ShellIfThere("ip route del local " + range + " dev lo");
  for (const auto& address : loopbackAddresses) ShellIfThere("ip addr del " + address + "/8 dev lo");
  for (const auto& host : hosts) {
    // The link goes at once; a namespace's own teardown finishes later, and the next test must
    // not find this test's addresses still on the host.
    ShellIfThere("ip link del v-" + host + " 2>/dev/null; ip netns del " + host);
  }
}

void TestNetwork::AddLan(const std::string& name, const std::string& localAddress, const std::string& hostAddress, int prefixLength) {
  const std::string local = "v-" + name;
  // Appended, not "/" + a temporary: GCC 12 at -O3 takes the latter for an overlapping copy.
  std::string prefix = "/";
  prefix += std::to_string(prefixLength);
  Shell("ip netns add " + name);
  // Noted before the link is made, so that the destructor removes the namespace even if a later
  // command here throws.
  hosts.push_back(name);
  // Linux allows 15 characters in an interface name, so with the "v-" in front a host name can
  // have at most 13.
  Shell("ip link add " + local + " type veth peer name eth0 netns " + name);
  Shell("ip addr add " + localAddress + prefix + " dev " + local + " && ip link set " + local + " up");
  Shell("ip -n " + name + " addr add " + hostAddress + prefix + " dev eth0 && ip -n " + name + " link set eth0 up && ip -n " +
        name + " link set lo up");
}

void TestNetwork::AddHostAddress(const std::string& name, const std::string& addressAndPrefix) {
  Shell("ip -n " + name + " addr add " + addressAndPrefix + " dev eth0");
}

void TestNetwork::AddHostBehindRouter(const std::string& router, const std::string& localAddress, const std::string& routerAddress,
                                      const std::string& name, const std::string& routerBehind, const std::string& hostAddress) {
  AddLan(router, localAddress, routerAddress);
  Shell("ip netns add " + name);
  hosts.push_back(name);
  // Both ends lie outside this namespace: the router's eth1 faces the host's eth0, and no "v-"
  // link for the host exists on this side.
  Shell("ip -n " + router + " link add eth1 type veth peer name eth0 netns " + name);
  Shell("ip -n " + router + " addr add " + routerBehind + "/24 dev eth1 && ip -n " + router + " link set eth1 up");
  Shell("ip -n " + name + " addr add " + hostAddress + "/24 dev eth0 && ip -n " + name + " link set eth0 up && ip -n " + name +
        " link set lo up && ip -n " + name + " route add default via " + routerBehind);
  // Directed broadcasts are forwarded where the packet comes in and everywhere is told to.
  Shell("ip netns exec " + router +
        " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.bc_forwarding=1 net.ipv4.conf.eth0.bc_forwarding=1 "
        "net.ipv4.conf.eth1.bc_forwarding=1");
  const asio::ip::address_v4 lan(asio::ip::make_address_v4(hostAddress).to_uint() & 0xffffff00u);
  Shell("ip route add " + lan.to_string() + "/24 via " + routerAddress);
}

void TestNetwork::AddLocalRange(const std::string& range) {
  Shell("ip route add local " + range + " dev lo");
  localRanges.push_back(range);
}

void TestNetwork::AddLoopbackAddress(const std::string& address) {
  Shell("ip addr add " + address + "/8 dev lo");
  loopbackAddresses.push_back(address);
}

void TestNetwork::AddUnreachableRange(const std::string& range) {
  // In the table of local routes, where it is looked up before any other route.
  Shell("ip route add unreachable " + range + " table local");
  unreachableRanges.push_back(range);
}

// Bound but not read: the kernel takes each question and nothing comes back, whereas with no
// socket on the port the question would be refused at once and the resolver would fail early.
SilentNameServer::SilentNameServer() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("no silent name server at 127.0.0.1:53");
  }
}

SilentNameServer::~SilentNameServer() { close(fd); }

// The kernel writes two "Udp:" lines, names first and values second in the same order, so the
// position of RcvbufErrors in the first picks its value in the second. Gives -1 when the file or
// the name isn't there.
long ReceiveBufferDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::vector<std::string> names;
  for (std::string line; std::getline(snmp, line);) {
    if (!line.starts_with("Udp: ")) continue;
    std::istringstream words(line.substr(5));
    if (names.empty()) {
      for (std::string word; words >> word;) names.push_back(word);
      continue;
    }
    long value = 0;
    for (const std::string& name : names) {
      if (!(words >> value)) break;
      if (name == "RcvbufErrors") return value;
    }
  }
  return -1;
}

// Ports and queue sizes in this table are hexadecimal. A local address ending in ":1BBD" is port
// 7101, and queues of "00000000:00000300" are transmit and receive bytes, giving 768. Sockets
// sharing the port are added up.
long ReceiveQueueBytes(unsigned short port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  long queued = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const auto portAt = local.find(':');
    const auto rxAt = queues.find(':');
    if (portAt == std::string::npos || rxAt == std::string::npos) continue;
    if (std::stoul(local.substr(portAt + 1), nullptr, 16) != port) continue;
    queued += std::stol(queues.substr(rxAt + 1), nullptr, 16);
  }
  return queued;
}

void SendDatagram(const std::string& source, const std::string& destination, unsigned short port,
                  const std::string& payload) {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address_v4(source), 0));
  socket.send_to(asio::buffer(payload), asio::ip::udp::endpoint(asio::ip::make_address_v4(destination), port));
}

}  // namespace obrindel::testing
