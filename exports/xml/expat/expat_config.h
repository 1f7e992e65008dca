/* The settings of expat's own build (its CMake defaults) for the Windows
   programs: little-endian, the context kept around the parse position, DTD
   and namespace support compiled in; entropy from rand_s (msvcrt). */
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1

#define BYTEORDER 1234
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1

#endif
