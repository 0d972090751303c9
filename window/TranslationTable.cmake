# Writes the English texts of Qt Linguist .ts files as a C++ table (window/TranslationTable.h),
# for the windows that read their texts without Qt:
#   cmake -P TranslationTable.cmake -- OUTPUT.cpp FILE.ts...
# A message whose translation is unfinished, vanished or obsolete is left out: it shows as written.
cmake_minimum_required(VERSION 3.25)

set(arguments)
set(taking OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(taking)
    list(APPEND arguments "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(taking ON)
  endif()
endforeach()
list(POP_FRONT arguments output)
if(NOT output OR NOT arguments)
  message(FATAL_ERROR "usage: cmake -P TranslationTable.cmake -- OUTPUT.cpp FILE.ts...")
endif()

# Semicolons and brackets would split, or stop splitting, CMake's lists: while the files are read
# they stand as control characters, which a .ts file cannot hold.
string(ASCII 1 semicolon_mark)
string(ASCII 2 open_mark)
string(ASCII 3 close_mark)

# XML's text, with its references resolved and the marks above undone.
function(xml_text encoded result)
  set(text "${encoded}")
  string(REPLACE "${semicolon_mark}" ";" text "${text}")
  string(REPLACE "${open_mark}" "[" text "${text}")
  string(REPLACE "${close_mark}" "]" text "${text}")
  while(text MATCHES "&#(x[0-9a-fA-F]+|[0-9]+);")
    set(reference "${CMAKE_MATCH_0}")
    set(number "${CMAKE_MATCH_1}")
    if(number MATCHES "^x(.*)")
      math(EXPR number "0x${CMAKE_MATCH_1}")
    endif()
    if(number GREATER 127)
      message(FATAL_ERROR "${ts}: a character reference beyond ASCII (${reference}): write the character itself")
    endif()
    string(ASCII ${number} character)
    string(REPLACE "${reference}" "${character}" text "${text}")
  endwhile()
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&apos;" "'" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# `text` as the contents of a C++ string literal.
function(cpp_literal text result)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(rows "")
foreach(ts IN LISTS arguments)
  file(READ "${ts}" content)
  string(REPLACE ";" "${semicolon_mark}" content "${content}")
  string(REPLACE "[" "${open_mark}" content "${content}")
  string(REPLACE "]" "${close_mark}" content "${content}")
  string(REPLACE "</context>" ";" contexts "${content}")
  foreach(context IN LISTS contexts)
    if(NOT context MATCHES "<context>[ \t\r\n]*<name>([^<]*)</name>")
      continue()
    endif()
    xml_text("${CMAKE_MATCH_1}" name)
    string(REPLACE "</message>" ";" messages "${context}")
    foreach(message IN LISTS messages)
      if(NOT message MATCHES "<source>([^<]*)</source>")
        continue()
      endif()
      xml_text("${CMAKE_MATCH_1}" source)
      if(message MATCHES "<numerusform>")
        message(FATAL_ERROR "${ts}: \"${source}\" has plural forms, which the table does not hold")
      endif()
      if(NOT message MATCHES "<translation>([^<]+)</translation>")
        continue()  # none, or one marked unfinished, vanished or obsolete
      endif()
      xml_text("${CMAKE_MATCH_1}" translation)
      cpp_literal("${name}" name_literal)
      cpp_literal("${source}" source_literal)
      cpp_literal("${translation}" translation_literal)
      string(APPEND rows "    {${name_literal}, ${source_literal}, ${translation_literal}},\n")
    endforeach()
  endforeach()
endforeach()

# Written as a whole, so that no text of a translation is read as anything else.
file(WRITE "${output}"
  "// Written by window/TranslationTable.cmake from the .ts files; edit those instead.\n"
  "#include \"window/TranslationTable.h\"\n\n"
  "namespace obrindel {\nnamespace {\n\n"
  "constexpr TranslatedText kTexts[] = {\n${rows}};\n\n"
  "}  // namespace\n\n"
  "std::span<const TranslatedText> EnglishTexts() { return kTexts; }\n\n"
  "}  // namespace obrindel\n")
