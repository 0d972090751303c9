// The yardstick for obrindelctl's speed and memory: a plain client written from the protocol
// alone, which does on the wire what `obrindelctl set --from FILE --port eth1 --mode 2 --checksum
// on --verify --parallel N --json` does. Each device of the list gets the configuration and, once
// it is answered with code 200, a query that reads the port back. A fixed set of N request slots,
// each with a socket of its own bound to a port the system picks and named in its requests, all
// watched by one epoll; an answer counts for its slot when it comes from the device asked and
// names the method asked. Prints one JSON line a device; exit status 0 when every device was
// configured and read back as sent, 1 when some was not, 2 for a usage or input error.
//   reference_client --from FILE [--parallel N] [--timeout MS] [--retries N]
#include "net/Constants.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The setting written, and read back.
constexpr const char* kPortName = "eth1";
constexpr int kMode = 2;
constexpr int kCodeOk = 200;
constexpr int kMaxParallel = 65535;
constexpr long kMaxRetries = 100;
constexpr long kMaxTimeoutMs = 3600000;

enum class Step { kConfigure, kVerify };

struct Slot {
  int fd = -1;
  long device = -1;  // the index of the device it serves, -1 when idle
  Step step = Step::kConfigure;
  int triesOfStep = 0;
  int tries = 0;  // requests sent to this device, both steps, retries too
  std::int64_t deadlineNs = 0;
  // The slots waiting for an answer, earliest deadline first: every try waits equally long, so a
  // new try always goes to the back.
  Slot* earlier = nullptr;
  Slot* later = nullptr;
  bool waiting = false;
  // Both requests name this slot's port, so they are written once.
  char configuration[160] = {};
  int configurationLength = 0;
  char query[64] = {};
  int queryLength = 0;
};

struct Run {
  std::uint32_t* devices = nullptr;  // network byte order
  long deviceCount = 0;
  long nextDevice = 0;
  int retries = 2;
  std::int64_t timeoutNs = 300 * 1000000LL;
  Slot* first = nullptr;
  Slot* last = nullptr;
  long busy = 0;
  long failed = 0;
  std::int64_t now = 0;
};

std::int64_t NowNs() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

void Unlink(Run& run, Slot& slot) {
  if (!slot.waiting) return;
  (slot.earlier ? slot.earlier->later : run.first) = slot.later;
  (slot.later ? slot.later->earlier : run.last) = slot.earlier;
  slot.earlier = slot.later = nullptr;
  slot.waiting = false;
}

void Append(Run& run, Slot& slot) {
  slot.earlier = run.last;
  slot.later = nullptr;
  (run.last ? run.last->later : run.first) = &slot;
  run.last = &slot;
  slot.waiting = true;
}

// A send that fails is a try all the same: its time-out brings the retry.
void Send(Run& run, Slot& slot) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(obrindel::kDeviceServicePort);
  to.sin_addr.s_addr = run.devices[slot.device];
  const bool configuring = slot.step == Step::kConfigure;
  sendto(slot.fd, configuring ? slot.configuration : slot.query,
         static_cast<std::size_t>(configuring ? slot.configurationLength : slot.queryLength), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  ++slot.tries;
  ++slot.triesOfStep;
  slot.deadlineNs = run.now + run.timeoutNs;
  Append(run, slot);
}

void Start(Run& run, Slot& slot) {
  if (run.nextDevice >= run.deviceCount) {
    slot.device = -1;
    --run.busy;
    return;
  }
  slot.device = run.nextDevice++;
  slot.step = Step::kConfigure;
  slot.triesOfStep = 0;
  slot.tries = 0;
  Send(run, slot);
}

// Writes the device's result and takes the next device.
void Finish(Run& run, Slot& slot, const char* result) {
  Unlink(run, slot);
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &run.devices[slot.device], address, sizeof(address));
  std::printf("{\"device\": \"%s\", \"result\": \"%s\", \"step\": \"%s\", \"tries\": %d}\n", address, result,
              slot.step == Step::kConfigure ? "configure" : "verify", slot.tries);
  if (std::strcmp(result, "ok") != 0) ++run.failed;
  Start(run, slot);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of member `key` starts in [begin, end), or null: a minimal scan of the text,
// enough for the answers of this protocol, whose objects name each member once.
const char* ValueOf(const char* begin, const char* end, const char* key) {
  char quoted[32];
  const int length = std::snprintf(quoted, sizeof(quoted), "\"%s\"", key);
  for (const char* at = begin; at < end;) {
    const char* found =
        static_cast<const char*>(memmem(at, static_cast<std::size_t>(end - at), quoted, static_cast<std::size_t>(length)));
    if (!found) return nullptr;
    const char* value = found + length;
    while (value < end && IsSpace(*value)) ++value;
    if (value < end && *value == ':') {
      ++value;
      while (value < end && IsSpace(*value)) ++value;
      return value;
    }
    at = found + length;  // the name as a value, not as a key
  }
  return nullptr;
}

// Whether the value at `value` is the JSON token `token` (a quoted text, a number, true), whole.
bool ValueIs(const char* value, const char* end, const char* token) {
  if (!value) return false;
  const std::size_t length = std::strlen(token);
  if (static_cast<std::size_t>(end - value) < length || std::memcmp(value, token, length) != 0) return false;
  if (token[0] == '"') return true;
  const char* after = value + length;
  return after == end || *after == ',' || *after == '}' || *after == ']' || IsSpace(*after);
}

// The outcome of the read-back: the port entry named eth1, its mode and checksum as sent.
const char* Verdict(const char* text, const char* end) {
  char quotedName[32];
  std::snprintf(quotedName, sizeof(quotedName), "\"%s\"", kPortName);
  char mode[16];
  std::snprintf(mode, sizeof(mode), "%d", kMode);
  for (const char* at = text; at < end;) {
    const char* name = ValueOf(at, end, "name");
    if (!name) return "no-port";
    at = name + 1;
    if (!ValueIs(name, end, quotedName)) continue;
    // The port entry is a flat object around its name.
    const char* entryBegin = name;
    while (entryBegin > text && *entryBegin != '{') --entryBegin;
    const char* entryEnd = name;
    while (entryEnd < end && *entryEnd != '}') ++entryEnd;
    const bool same = ValueIs(ValueOf(entryBegin, entryEnd, "mode"), entryEnd, mode) &&
                      ValueIs(ValueOf(entryBegin, entryEnd, "hardwareChecksum"), entryEnd, "true");
    return same ? "ok" : "mismatch";
  }
  return "no-port";
}

// Takes one datagram waiting at the slot's socket; epoll reports the socket again while more wait.
void Receive(Run& run, Slot& slot) {
  char buffer[obrindel::kMaxMessageBytes + 1];
  sockaddr_in from{};
  socklen_t fromLength = sizeof(from);
  const ssize_t length = recvfrom(slot.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  // Late answers to an earlier device, strays and oversized datagrams are left aside.
  if (length <= 0 || static_cast<std::size_t>(length) > obrindel::kMaxMessageBytes || slot.device < 0) return;
  if (fromLength != sizeof(from) || from.sin_family != AF_INET || from.sin_addr.s_addr != run.devices[slot.device]) return;
  const char* end = buffer + length;
  const char* method = ValueOf(buffer, end, "method");
  if (slot.step == Step::kConfigure) {
    if (!ValueIs(method, end, "\"POST\"")) return;
    char code[16];
    std::snprintf(code, sizeof(code), "%d", kCodeOk);
    if (!ValueIs(ValueOf(buffer, end, "code"), end, code)) {
      Finish(run, slot, "refused");
      return;
    }
    Unlink(run, slot);
    slot.step = Step::kVerify;
    slot.triesOfStep = 0;
    Send(run, slot);
    return;
  }
  if (!ValueIs(method, end, "\"GET\"")) return;
  Finish(run, slot, Verdict(buffer, end));
}

void TimeOut(Run& run, Slot& slot) {
  Unlink(run, slot);
  if (slot.triesOfStep <= run.retries) {
    Send(run, slot);
  } else {
    Finish(run, slot, "no-answer");
  }
}

bool ReadDevices(const char* path, Run& run) {
  FILE* file = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "r");
  if (!file) {
    std::fprintf(stderr, "reference_client: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  long capacity = 0;
  char* line = nullptr;
  std::size_t lineCapacity = 0;
  long number = 0;
  bool ok = true;
  for (ssize_t length; ok && (length = getline(&line, &lineCapacity, file)) >= 0;) {
    ++number;
    while (length > 0 && IsSpace(line[length - 1])) line[--length] = '\0';
    const char* text = line;
    while (IsSpace(*text)) ++text;
    if (*text == '\0' || *text == '#') continue;
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
      std::fprintf(stderr, "reference_client: %s:%ld: not an IPv4 address\n", path, number);
      ok = false;
      break;
    }
    if (run.deviceCount == capacity) {
      capacity = capacity ? capacity * 2 : 1024;
      run.devices = static_cast<std::uint32_t*>(std::realloc(run.devices, static_cast<std::size_t>(capacity) * sizeof(std::uint32_t)));
      if (!run.devices) {
        std::fprintf(stderr, "reference_client: out of memory\n");
        ok = false;
        break;
      }
    }
    run.devices[run.deviceCount++] = address.s_addr;
  }
  std::free(line);
  if (file != stdin) std::fclose(file);
  return ok;
}

bool OpenSlot(Slot& slot, int epoll) {
  slot.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof(local);
  if (slot.fd < 0 || bind(slot.fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(slot.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    std::fprintf(stderr, "reference_client: no socket: %s\n", std::strerror(errno));
    return false;
  }
  const unsigned port = ntohs(local.sin_port);
  slot.configurationLength = std::snprintf(
      slot.configuration, sizeof(slot.configuration),
      "{\"netIfConfig\": [{\"hardwareChecksum\": true, \"ipMode\": 0, \"name\": \"%s\", \"mode\": %d}], \"method\": \"POST\", \"port\": %u}",
      kPortName, kMode, port);
  slot.queryLength = std::snprintf(slot.query, sizeof(slot.query), "{\"method\": \"GET\", \"port\": %u}", port);
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.ptr = &slot;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, slot.fd, &watch) != 0) {
    std::fprintf(stderr, "reference_client: cannot watch a socket: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

bool WholeNumber(const char* text, long min, long max, long& number) {
  char* end = nullptr;
  errno = 0;
  number = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && number >= min && number <= max;
}

int Usage() {
  std::fprintf(stderr, "usage: reference_client --from FILE [--parallel N] [--timeout MS] [--retries N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  long parallel = 64;
  long timeoutMs = 300;
  long retries = 2;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    const char* name = argv[i - 1];
    if (std::strcmp(name, "--from") == 0) {
      path = value;
    } else if (std::strcmp(name, "--parallel") == 0) {
      if (!WholeNumber(value, 1, kMaxParallel, parallel)) return Usage();
    } else if (std::strcmp(name, "--timeout") == 0) {
      if (!WholeNumber(value, 1, kMaxTimeoutMs, timeoutMs)) return Usage();
    } else if (std::strcmp(name, "--retries") == 0) {
      if (!WholeNumber(value, 0, kMaxRetries, retries)) return Usage();
    } else {
      return Usage();
    }
  }
  if (!path) return Usage();

  Run run;
  run.retries = static_cast<int>(retries);
  run.timeoutNs = timeoutMs * 1000000LL;
  if (!ReadDevices(path, run)) return 2;
  const long slotCount = parallel < run.deviceCount ? parallel : run.deviceCount;

  // A socket a slot: as many files as slots, and a few more.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) {
    std::fprintf(stderr, "reference_client: no epoll: %s\n", std::strerror(errno));
    return 2;
  }
  Slot* slots = new Slot[static_cast<std::size_t>(slotCount > 0 ? slotCount : 1)];
  for (long i = 0; i < slotCount; ++i) {
    if (!OpenSlot(slots[i], epoll)) return 2;
  }

  const int maxEvents = static_cast<int>(slotCount > 0 ? slotCount : 1);
  epoll_event* events = new epoll_event[static_cast<std::size_t>(maxEvents)];
  run.now = NowNs();
  run.busy = slotCount;
  for (long i = 0; i < slotCount; ++i) Start(run, slots[i]);
  while (run.busy > 0) {
    int waitMs = -1;
    if (run.first) {
      const std::int64_t left = run.first->deadlineNs - run.now;
      waitMs = left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
    }
    const int ready = epoll_wait(epoll, events, maxEvents, waitMs);
    run.now = NowNs();
    for (int i = 0; i < ready; ++i) Receive(run, *static_cast<Slot*>(events[i].data.ptr));
    while (run.first && run.first->deadlineNs <= run.now) TimeOut(run, *run.first);
  }
  std::fflush(stdout);
  return run.failed == 0 ? 0 : 1;
}
