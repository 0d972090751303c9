/*
 * Plays a device on a thread of its own: one loop takes requests, logs them, works out each answer
 * on the spot and sends it once its delay is over. Waiting answers live only in that loop, so
 * destruction drops those not yet due.
 */
#include "tests/support/PlayedDevice.h"

#include "emulator/DeviceTable.h"
#include "net/MessageReader.h"
#include "net/MessageWriter.h"

namespace obrindel::testing {

// The thread is the last member declared, so Serve() finds the others already built.
PlayedDevice::PlayedDevice(const std::string& address, Script script)
    : device(address), thread([this, script = std::move(script)] { Serve(script); }) {}

PlayedDevice::~PlayedDevice() {
  stop = true;
  thread.join();
}

std::vector<FakeDevice::Request> PlayedDevice::Requests() const {
  const std::lock_guard lock(mutex);
  return requests;
}

void PlayedDevice::Serve(Script script) {
  using Clock = std::chrono::steady_clock;
  struct Due {
    Clock::time_point at;
    FakeDevice::Request request;
    std::string payload;
    std::string source;
  };
  emulator::DeviceTable table;
  std::vector<Due> due;
  int index = 0;
  while (!stop) {
    if (const auto request = device.Receive(std::chrono::milliseconds(2))) {
      {
        const std::lock_guard lock(mutex);
        requests.push_back(*request);
      }
      // What the device says is what its table says when the request comes.
      std::string answer;
      if (const auto message = DecodeMessage(request->payload)) {
        answer = (*message)["method"] == "POST" ? WriteMessage(table.Configure(*message)) : WriteMessage(table.QueryAnswer());
      }
      // The script runs on this thread, so a slow one holds up the answers that are due.
      Reply reply = script(index++, *request);
      if (!reply.silent) due.push_back({Clock::now() + reply.delay, *request, reply.payload.value_or(answer), reply.source});
      // The repeat counts from the first answer's due time: a delay of 10 ms and a repeatAfter of
      // 50 ms give 10 and 60 ms.
      if (!reply.silent && reply.repeatAfter) due.push_back({due.back().at + *reply.repeatAfter, *request, due.back().payload, reply.source});
    }
    const auto now = Clock::now();
    for (auto it = due.begin(); it != due.end();) {
      if (it->at > now) {
        ++it;
        continue;
      }
      device.Answer(it->request, it->payload, it->source);
      it = due.erase(it);
    }
  }
}

}  // namespace obrindel::testing
