#include "io/failure.h"

#include "i18n/catalogue.h"

const char* FailureText(Failure failure) {
    switch (failure) {
        case Failure::NoSuchFile: return _("No such file or directory");
        case Failure::PermissionDenied: return _("Permission denied");
        case Failure::IsADirectory: return _("Is a directory");
        case Failure::NameTooLong: return _("File name too long");
        case Failure::NoSpace: return _("No space left on device");
        case Failure::BrokenPipe: return _("Broken pipe");
        case Failure::BadDescriptor: return _("Bad file descriptor");
        case Failure::InputOutput: return _("Input/output error");
        case Failure::OutOfMemory: return _("Cannot allocate memory");
    }
    return _("unknown error");
}
