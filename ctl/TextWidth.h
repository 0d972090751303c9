#pragma once

#include <cstddef>
#include <string_view>

namespace obrindel::ctl {

// How many columns a terminal takes to show `text` (UTF-8, escaped for a terminal): two for each
// wide East Asian character (Chinese, Japanese, Korean, full-width forms), none for a combining
// mark, one for any other. So that columns of such names line up.
std::size_t ColumnsOf(std::string_view text);

}  // namespace obrindel::ctl
