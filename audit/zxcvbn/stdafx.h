// zxcvbn.c includes this header where _WIN32 is defined, for the
// precompiled headers of Visual Studio's projects; MinGW's build needs
// nothing from it.
#pragma once
