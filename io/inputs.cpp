#include "io/inputs.h"

#include <memory>

#include "i18n/catalogue.h"
#include "io/printable.h"

bool ForEachInput(const std::vector<std::string>& files, CliEnvironment& environment,
                  FunctionRef<bool(const std::string& name, ByteSource* source, const std::string& error)> visit) {
    static const std::vector<std::string> standardInputOnly = {"-"};
    for (const std::string& file : files.empty() ? standardInputOnly : files) {
        std::string error;
        if (file == "-") {
            if (!visit(_("standard input"), &environment.in, error)) return false;
            continue;
        }
        const std::unique_ptr<ByteSource> opened = environment.openFile(file, error);
        if (!visit(Printable(file), opened.get(), error)) return false;
    }
    return true;
}
