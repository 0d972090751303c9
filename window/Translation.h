#pragma once

#include "engine/Language.h"

#include <string_view>

// Marks `text` as one of the window's texts, written in Chinese, for the translation tools, which
// take it, and the comment before it, into the context's .ts file; it stands for `text` itself.
#define OBRINDEL_TRANSLATABLE(context, text) text

namespace obrindel {

// `source`, a text of `context` as written, in `language`: for English the translation from the
// .ts files, and `source` itself where they have none.
std::string_view Translated(Language language, std::string_view context, std::string_view source);

}  // namespace obrindel
