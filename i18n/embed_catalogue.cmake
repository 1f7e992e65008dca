# cmake -DLOCALE_DIR=DIR -DNAMES=zh_CN,fr,... -DOUTPUT=FILE.cpp -P embed_catalogue.cmake
# writes the bytes of each compiled catalogue, DIR/NAME/LC_MESSAGES/qelvo-cli.mo,
# as a C++ array, and the table of them, embeddedCatalogues and
# embeddedCatalogueCount (i18n/embedded_catalogues.h), for a program that
# carries its catalogues inside.
string(REPLACE "," ";" names "${NAMES}")
set(arrays "")
set(rows "")
set(index 0)
foreach(name ${names})
  file(READ ${LOCALE_DIR}/${name}/LC_MESSAGES/qelvo-cli.mo bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  # Sixteen bytes a line.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "// ${name}\nconst unsigned char catalogue${index}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND rows "    {\"${name}\", catalogue${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
     "// Generated from the compiled catalogues by embed_catalogue.cmake.\n"
     "#include \"i18n/embedded_catalogues.h\"\n\n"
     "extern const EmbeddedCatalogue embeddedCatalogues[];\nextern const std::size_t embeddedCatalogueCount;\n\n"
     "namespace {\n\n${arrays}}  // namespace\n\n"
     "const EmbeddedCatalogue embeddedCatalogues[] = {\n${rows}};\n"
     "const std::size_t embeddedCatalogueCount = ${index};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
