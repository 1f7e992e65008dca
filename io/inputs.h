// The inputs a command line names, in order: files, and "-" for standard
// input, which is also the one input when none is named.
#pragma once

#include <string>
#include <vector>

#include "base/function_ref.h"
#include "io/io.h"

// Calls visit for each input in turn with its name for messages ("standard
// input" in the user's language, or the file's name, printable) and its
// source; for a file that cannot be opened, with a null source and the
// reason. Stops, returning false, as soon as visit returns false.
bool ForEachInput(const std::vector<std::string>& files, CliEnvironment& environment,
                  FunctionRef<bool(const std::string& name, ByteSource* source, const std::string& error)> visit);
