// The framework's exception family: one base class carrying a message text,
// and the subclasses that callers catch by kind.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    // The class name as the framework reports it ("EFOpenError", ...).
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

#define OMBREL_DECLARE_EXCEPTION(Name, Base)                                  \
    class Name : public Base {                                                \
    public:                                                                   \
        using Base::Base;                                                     \
        const char* ClassName() const noexcept override { return #Name; }     \
    }

OMBREL_DECLARE_EXCEPTION(EStreamError, Exception);
OMBREL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
OMBREL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
OMBREL_DECLARE_EXCEPTION(EReadError, EStreamError);
OMBREL_DECLARE_EXCEPTION(EWriteError, EStreamError);
OMBREL_DECLARE_EXCEPTION(EListError, Exception);
OMBREL_DECLARE_EXCEPTION(EConvertError, Exception);
OMBREL_DECLARE_EXCEPTION(EOSError, Exception);
OMBREL_DECLARE_EXCEPTION(EOutOfMemory, Exception);
OMBREL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
