# cmake -DINPUT=file -DOUTPUT=header -DNAME=kName -P embed_text.cmake
# Writes a header that holds the text of INPUT as the string_view NAME, so a
# page of the documentation is built into a command without a second copy.
file(READ "${INPUT}" text)
set(delimiter "vantri_page")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the end of the raw string, )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}"
  "// Made from ${INPUT} at build time: edit that file instead.\n"
  "#pragma once\n#include <string_view>\n"
  "inline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n")
