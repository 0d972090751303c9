#pragma once

// What an answer from the device asked says, for the request it answers: a query's port list or a
// configuration's verdict, or why it cannot be taken. Thousands of answers a second come to
// obrindelctl, nearly all in the plain form devices write (flat port entries of text, numbers and
// booleans): those are read in one quick pass over the JSON (net/PlainJson.h), without a document
// built first. Anything else is read through a document, so that both ways read every answer alike.

#include "net/ConfigVerdict.h"
#include "net/InterfaceTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace obrindel {

struct Reply {
  enum class Outcome {
    kPorts,       // a query's answer, in `ports`
    kVerdict,     // a configuration's answer, in `verdict`
    kUnreadable,  // `problem` says why it cannot be taken
  };
  Outcome outcome = Outcome::kUnreadable;
  PortTable ports;
  ConfigVerdict verdict;
  std::string problem;
  // The whole answer as compact JSON, for a configuration's answer ("POST"), where asked for.
  std::optional<std::string> configurationAnswer;
};

// Reads `payload`, an answer to a query (`query`) or a configuration. `compact`: also give a
// configuration's answer as compact JSON (which needs the document).
Reply ReadReply(std::string_view payload, bool query, bool compact = false);

// The same, always through a document: what ReadReply() must agree with.
Reply ReadReplyThroughDocument(std::string_view payload, bool query, bool compact = false);

}  // namespace obrindel
