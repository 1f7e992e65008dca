// FuzzedExport of one target of export_fuzzer.cpp, compiled with
// FUZZ_FORMAT (an ExportFormat) and FUZZ_JSON (1 for Bitwarden's JSON
// export, 0 for CSV).
#include "export_target.h"

const ExportTarget FuzzedExport = {ExportFormat::FUZZ_FORMAT, FUZZ_JSON != 0};
