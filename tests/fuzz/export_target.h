// The export reader a target of export_fuzzer.cpp fuzzes. Each target
// defines FuzzedExport in export_target.cpp, compiled for it alone.
#pragma once

#include "exports/export_formats.h"

struct ExportTarget {
    ExportFormat format;  // forced on the reader
    bool json;            // Bitwarden's JSON export, not its CSV: inputs read the other way are left out
};

extern const ExportTarget FuzzedExport;
