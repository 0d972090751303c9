// The window's texts and their English: every text the windows show has a translation in the
// table the build writes, and the table reads a .ts file as a translator's tools write it.
#include "tests/support/ProgramRun.h"
#include "tests/support/ScratchFolder.h"
#include "window/ModeTexts.h"
#include "window/StatusTexts.h"
#include "window/Translation.h"
#include "window/WindowTexts.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace obrindel::testing::window_texts {
namespace {

// A text is looked up by context and source together, since the same source may stand in two
// contexts with different translations.
struct Text {
  const char* context;
  const char* source;
};

// Gathers three arrays of texts into one list and looks each up in both languages, so a text added
// to one of them without English fails here, named by its context and source.
TEST(WindowTexts, EveryTextTheWindowsShowIsTranslatedIntoEnglish) {
  std::vector<Text> texts;
  for (const char* text : kWindowTexts) texts.push_back({kWindowContext, text});
  for (const char* text : kShownModeNames) texts.push_back({kModeContext, text});
  for (const StatusText* status : kStatusTexts) texts.push_back({kStatusContext, status->text});
  for (const auto& [context, source] : texts) {
    const std::string_view english = Translated(Language::kEnglish, context, source);
    // A lookup that finds nothing gives the source back, as the last check below expects, so
    // English equal to the source counts as missing.
    EXPECT_NE(english, source) << context << ": " << source << " has no English";
    EXPECT_FALSE(english.empty()) << context << ": " << source;
    EXPECT_EQ(Translated(Language::kChinese, context, source), source);
  }
  EXPECT_EQ(Translated(Language::kEnglish, kStatusContext, "查找"), "查找") << "a text of another context";
}

// A file that cannot be opened gives an empty string, not an error, so a table that was never
// written gives TableRows no rows.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of the table written for `ts`, each as its C++ source line.
std::vector<std::string> TableRows(const std::string& ts) {
  ScratchFolder folder;
  // The unnamed stream closes at the end of this statement, so the whole text is written out
  // before the script reads it.
  std::ofstream(folder / "texts_en.ts", std::ios::binary) << ts;
  const ProgramRun run = RunProgram({CMAKE_COMMAND_PATH, "-P", TRANSLATION_TABLE_SCRIPT, "--", (folder / "table.cpp").string(),
                                     (folder / "texts_en.ts").string()});
  // ASSERT_ cannot be used in a function that returns a value, so a failed run is recorded and the
  // rows are still returned.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> rows;
  std::istringstream table(ReadFile(folder / "table.cpp"));
  for (std::string line; std::getline(table, line);) {
    if (line.starts_with("    {")) rows.push_back(line);
  }
  return rows;
}

TEST(WindowTexts, TheTableReadsWhatATranslatorsToolsWrite) {
  const std::string ts = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>First</name>
    <message>
        <source>查找</source>
        <extracomment>A comment with a ; and [brackets] and the device&apos;s name.</extracomment>
        <translation>Find; [again]</translation>
    </message>
    <message>
        <source>&lt;b&gt; &amp; &quot;quoted&quot; \ back&#x9;tab</source>
        <translation>it&apos;s &amp;amp; "fine"</translation>
    </message>
    <message>
        <source>未完成</source>
        <translation type="unfinished">Not yet</translation>
    </message>
    <message>
        <source>已删除</source>
        <translation type="vanished">Gone</translation>
    </message>
    <message>
        <source>空</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>Second</name>
    <message>
        <source>查找</source>
        <translation>Search</translation>
    </message>
</context>
</TS>
)";
  // Unfinished, vanished and empty messages give no row. References are decoded once, so &amp;amp;
  // becomes &amp; and not a bare ampersand; then the text is escaped for C++, so &#x9; becomes a
  // tab and is written as \t. The semicolon and brackets must come through although CMake lists
  // treat them specially.
  EXPECT_EQ(TableRows(ts), (std::vector<std::string>{
                               R"(    {"First", "查找", "Find; [again]"},)",
                               R"(    {"First", "<b> & \"quoted\" \\ back\ttab", "it's &amp; \"fine\""},)",
                               R"(    {"Second", "查找", "Search"},)",
                           }));
}

}  // namespace
}  // namespace obrindel::testing::window_texts
