#include "base/secret_memory.h"
#include "cli/cli.h"
#include "i18n/catalogue.h"
#include "io/io.h"

int main(int argc, char** argv) {
    TakeStackForWipes();
    ChooseLanguage();
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    SystemStreams streams;
    return RunCli(args, streams.Environment());
}
