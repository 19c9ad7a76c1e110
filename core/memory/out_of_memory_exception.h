#pragma once
// Thrown where C++ forbids answering null: the throwing global new and standard containers whose
// storage cannot be obtained. The failure has already been reported when it is thrown.

#include <new>

class OutOfMemoryException : public std::bad_alloc {
public:
    explicit OutOfMemoryException(const char* message = nullptr) noexcept : message_(message) {}
    const char* what() const noexcept override { return message_ != nullptr ? message_ : "out of memory"; }

private:
    const char* message_;
};
