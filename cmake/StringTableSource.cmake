# cmake -DIN=resources/strings/ko.txt -DOUT=StringTable.cpp -P StringTableSource.cmake
# Writes the string table as QT_TRANSLATE_NOOP3 entries (context "StringTable", the entry's
# id as disambiguation), the form in which lupdate carries it into the .ts files. Used by
# scripts/update-translations.sh only; the program translates the table through
# ui/core/Translation.cpp.
file(STRINGS ${IN} lines ENCODING UTF-8)
set(out "// Generated from ${IN} for lupdate; not compiled.\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9]+)\t(.*)$")
    set(id ${CMAKE_MATCH_1})
    string(REPLACE "\"" "\\\"" text "${CMAKE_MATCH_2}")
    string(APPEND out "QT_TRANSLATE_NOOP3(\"StringTable\", \"${text}\", \"${id}\");\n")
  endif()
endforeach()
file(WRITE ${OUT} "${out}")
