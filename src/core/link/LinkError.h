#pragma once
// The failure a transport reports from an operation, with the words the user sees.
// Transports throw it; the links catch it and report it as a result or a signal,
// so it never crosses the event loop.

#include <stdexcept>

namespace korvane {

class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace korvane
