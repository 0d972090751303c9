#pragma once

#include "engine/DeviceRequest.h"

namespace obrindel {

// What the window's rules ask of the device engine (engine/DeviceEngine.h). The answers come back
// to WindowModel::DevicesFound() and WindowModel::RequestFinished(), on the window's thread.
class WindowEngine {
 public:
  virtual ~WindowEngine() = default;

  // Broadcasts the discovery request from every local address.
  virtual void Search() = 0;
  // Sends `request` and returns its id at once.
  virtual RequestId Send(DeviceRequest request) = 0;
  // No outcome comes for the request any more.
  virtual void Cancel(RequestId id) = 0;
};

}  // namespace obrindel
