# cmake -DINPUT=FILE.mo -DOUTPUT=FILE.cpp -DNAME=SYMBOL -P embed_catalogue.cmake
# writes the bytes of the compiled catalogue as a C++ array, SYMBOL and
# SYMBOLSize, for a program that carries its catalogue inside.
get_filename_component(input_name ${INPUT} NAME)
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.new
     "// Generated from ${input_name} by embed_catalogue.cmake.\n#include <cstddef>\n\n"
     "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}Size;\n\n"
     "const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
     "const std::size_t ${NAME}Size = ${size};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
