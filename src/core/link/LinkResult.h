#pragma once
// What an operation of a transport gives back: its value, or the failure with the
// words the user sees (the system's message, as the platform puts it). Every
// interface the links are built on (SerialPort, HidController and HidDevice,
// TcpSocket, HostLookup) reports failures this way and no other: no exceptions,
// no special numbers.
//
// A result rather than exceptions because most of these outcomes are ordinary and
// come in the middle of the event loop's callbacks and on reader threads: a socket
// or port that can take nothing yet, a connect still under way, a peer that has
// closed, a read that found nothing. An exception must never leave a callback into
// Qt's event loop or a reader thread, so every caller would catch at once anyway;
// a result says at the call what can fail, and the message travels unchanged to
// the signal or return value that reports it.
//
//   LinkResult<int> taken = port.write(data, count);
//   if (!taken)
//       return fail(taken.error());
//   sent += *taken;
//
//   return LinkFailure{"Port Not Open"};   // any LinkResult<T> takes a failure

#include <optional>
#include <string>
#include <utility>

namespace korvane {

// A failure on its way into a LinkResult.
struct LinkFailure {
    std::string message;
};

template <typename T>
class [[nodiscard]] LinkResult {
public:
    LinkResult(T value) : value_(std::move(value)) {}
    LinkResult(LinkFailure failure) : error_(std::move(failure.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; only when ok().
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The message of a failure; empty when ok().
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

// An operation that gives nothing back but may fail.
template <>
class [[nodiscard]] LinkResult<void> {
public:
    LinkResult() = default;
    LinkResult(LinkFailure failure) : failed_(true), error_(std::move(failure.message)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace korvane
