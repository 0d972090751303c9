/*
 * Builds the bytes of each step through the same request functions with a fixed port, then puts
 * markers over the values known only at sending.
 */
#include "engine/LineRequests.h"

#include "engine/DeviceRequest.h"

namespace obrindel {
namespace {

StepBytes BytesOf(const Result& line, Step step) {
  std::string text = RequestBytes(StepRequest(line, step), kLongestReplyPort);
  const std::string port = std::to_string(kLongestReplyPort);
  // The last occurrence is replaced, since the same digits may also stand earlier, in a port's
  // name for instance.
  text.replace(text.rfind(port), port.size(), kReplyPortAsChosen);
  if (step == Step::kConfigure && !line.change->checksum) {
    const std::string sent = "\"hardwareChecksum\": false";
    text.replace(text.find(sent), sent.size(), std::string("\"hardwareChecksum\": ") + kChecksumAsRead);
  }
  return {step, std::move(text)};
}

}  // namespace

std::vector<StepBytes> LineRequests(const Result& line, bool ifNeeded, bool verify) {
  std::vector<StepBytes> requests;
  // With a checksum given, no `ifNeeded` and `verify` set, the query is left out and two requests
  // result.
  if (!line.change || !line.change->checksum || ifNeeded) requests.push_back(BytesOf(line, Step::kQuery));
  if (line.change) requests.push_back(BytesOf(line, Step::kConfigure));
  if (line.change && verify) requests.push_back(BytesOf(line, Step::kVerify));
  return requests;
}

}  // namespace obrindel
