#include "ctl/Targets.h"

#include "ctl/Csv.h"
#include "ctl/InputText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace obrindel::ctl {
namespace {

constexpr std::array<std::string_view, 4> kColumns = {"device", "port", "mode", "checksum"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A header line names the columns, in any case: "device,port" or "DEVICE,PORT,MODE,CHECKSUM".
bool IsHeader(const CsvRecord& record) {
  if (record.fields.size() > kColumns.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const std::string& field = record.fields[i];
    if (!std::equal(field.begin(), field.end(), kColumns[i].begin(), kColumns[i].end(),
                    [&](char a, char b) { return lower(a) == b; })) {
      return false;
    }
  }
  return true;
}

Target ReadTarget(const CsvRecord& record, const std::string& name) {
  const std::string origin = name + ":" + std::to_string(record.line);
  const auto fail = [&](const std::string& why) { throw InputError(origin + ": " + why); };
  const std::vector<std::string>& fields = record.fields;
  if (fields.size() > kColumns.size()) {
    fail(std::to_string(fields.size()) + " fields; a line holds device[,port[,mode[,checksum]]]");
  }
  for (const std::string& field : fields) {
    if (!IsUtf8(field)) fail(Quoted(field) + " is not UTF-8 text");
  }
  Target target;
  target.device = fields[0];
  target.origin = origin;
  if (auto why = WhyNoDevice(target.device)) fail(*why);
  if (fields.size() > 1 && !fields[1].empty()) {
    if (auto why = WhyNoPortName(fields[1])) fail(*why);
    target.port = fields[1];
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    target.mode = ReadMode(fields[2]);
    if (!target.mode) fail("unknown mode " + Quoted(fields[2]) + "; modes are " + ModeChoices());
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    target.checksum = ReadChecksum(fields[3]);
    if (!target.checksum) fail("unknown checksum setting " + Quoted(fields[3]) + "; it is on or off");
  }
  return target;
}

}  // namespace

std::vector<Target> ReadTargetFile(std::string_view text, const std::string& name) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const std::vector<CsvRecord> records = ReadCsv(text, name);
  std::vector<Target> targets;
  targets.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 0 && IsHeader(records[i])) continue;
    targets.push_back(ReadTarget(records[i], name));
  }
  return targets;
}

std::string ReadInputFile(const std::string& path) {
  if (path == "-") {
    std::ostringstream text;
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw InputError("standard input cannot be read");
    return text.str();
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) throw InputError(Quoted(path) + " is a folder, not a file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(Quoted(path) + " cannot be read: " + std::strerror(errno));
  try {
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw InputError(Quoted(path) + " cannot be read: " + std::strerror(errno));
    return text;
  } catch (const std::ios_base::failure&) {
    // The stream's own error for a read that fails (a file of the kernel's, say) names no file.
    throw InputError(Quoted(path) + " cannot be read: " + std::strerror(errno));
  }
}

std::string InputName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

}  // namespace obrindel::ctl
