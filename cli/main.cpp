#include "cli.h"
#include "io.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    SystemStreams streams;
    return RunCli(args, streams.Environment());
}
