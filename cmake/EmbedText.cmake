# cmake -DIN=file -DOUT=file.cpp -P EmbedText.cmake
# Writes the text of IN into OUT as the definition of ombrix::kBuiltInStringTable.
file(READ ${IN} text)
file(WRITE ${OUT} "namespace ombrix {\nextern const char kBuiltInStringTable[];\nconst char kBuiltInStringTable[] = R\"OMBRIX_TEXT(${text})OMBRIX_TEXT\";\n}  // namespace ombrix\n")
