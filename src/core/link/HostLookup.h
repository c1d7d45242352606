#pragma once
// Finds a host name's IPv4 address for the TCP link without blocking the thread
// that asks: the answer comes later, from that thread's event loop. The program's
// lookup asks the system's resolver on a worker thread (core/link/platform); tests
// substitute their own.
//
// Threads: lookup() and the answer both happen on the thread that owns the lookup.

#include "core/link/LinkResult.h"

#include <functional>
#include <memory>
#include <string>

namespace korvane {

class HostLookup {
public:
    // The address as dotted text, or why none was found, for the user.
    using Answer = LinkResult<std::string>;
    // One lookup under way. Destroying it abandons the lookup: its answer is never
    // delivered.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~HostLookup() = default;
    // Starts looking up name. done runs once with the answer, never from within
    // lookup(), unless the returned handle has been destroyed first.
    virtual std::unique_ptr<Pending> lookup(const std::string& name, std::function<void(const Answer&)> done) = 0;
};

}  // namespace korvane
