// Why opening, reading or writing failed, said the same way on every system:
// the failures qelvo-cli meets (errno on Linux, error codes on Windows,
// mapped to these) get the catalogue's texts, in the user's language; others
// keep the system's own words.
#pragma once

enum class Failure {
    NoSuchFile,
    PermissionDenied,
    IsADirectory,
    NameTooLong,
    NoSpace,
    BrokenPipe,
    BadDescriptor,
    InputOutput,
    OutOfMemory,
};

const char* FailureText(Failure failure);
