#pragma once
// The run-time exception family. Operations that report unexpected errors
// catch RuntimeException and hand it to the exception reporter, which tells
// the kinds apart by type.
#include <stdexcept>
#include <string>

namespace velloq {

class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& message = {})
        : std::runtime_error(message)
    {
    }
};

// Name is a class's name, which no parentheses may enclose.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELLOQ_RUNTIME_EXCEPTION(Name)                                                                                 \
    class Name : public RuntimeException {                                                                             \
    public:                                                                                                            \
        explicit Name(const std::string& message = {})                                                                 \
            : RuntimeException(message)                                                                                \
        {                                                                                                              \
        }                                                                                                              \
    }
// NOLINTEND(bugprone-macro-parentheses)

VELLOQ_RUNTIME_EXCEPTION(TypeMismatchException);
VELLOQ_RUNTIME_EXCEPTION(NilObjectException);
VELLOQ_RUNTIME_EXCEPTION(IllegalCastException);
VELLOQ_RUNTIME_EXCEPTION(RegExException);
VELLOQ_RUNTIME_EXCEPTION(OutOfBoundsException);
VELLOQ_RUNTIME_EXCEPTION(KeyNotFoundException);
VELLOQ_RUNTIME_EXCEPTION(StackOverflowException);
// Raised to end the application or a cooperative thread; never an error.
VELLOQ_RUNTIME_EXCEPTION(EndException);
VELLOQ_RUNTIME_EXCEPTION(ThreadEndException);
// Input/output failures of files and streams.
VELLOQ_RUNTIME_EXCEPTION(IOException);

#undef VELLOQ_RUNTIME_EXCEPTION

} // namespace velloq
