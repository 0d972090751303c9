#pragma once

// What a user types for a setting, read strictly: a mode, a checksum setting, a port name, a
// device. Each reader names what it refuses, so that the message can say why before anything is
// sent.

#include "engine/DeviceRequest.h"  // WhyNoPortName: a port name the engine's requests can carry
#include "net/DeviceText.h"
#include "net/InputError.h"
#include "net/MessageText.h"
#include "net/Utf8.h"

#include <optional>
#include <string>
#include <string_view>

namespace obrindel::ctl {

// The reading of every layer refuses input with the one kind of error.
using obrindel::InputError;

// A mode: its number (0, 1, 2), its name (net/PortModes.h) or the English alias of its name.
std::optional<int> ReadMode(std::string_view text);
// The English alias of mode `index`: "service", "data-channel" or "video-encoder".
std::string_view ModeAlias(int index);
// Every spelling ReadMode takes, for a message.
std::string ModeChoices();

// "on" or "off", or the window's names for them, "开启" and "关闭" (also "true" or "false"), as
// exactly as ReadMode takes the modes' names.
std::optional<bool> ReadChecksum(std::string_view text);
// The spellings of ReadChecksum that a message offers: "on (开启) or off (关闭)".
std::string ChecksumChoices();

// What a device listed on the command line or in a file names, read once (net/DeviceAddress.h's
// rules): refused too when it is not UTF-8, and the problem then escaped for a terminal.
DeviceText ReadListedDevice(std::string_view text);

}  // namespace obrindel::ctl
