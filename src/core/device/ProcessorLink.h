#pragma once
// The link the engines of one processor hold for the processor's whole life. Each
// connect has the factory make a new transport link (serial, USB or TCP) and puts
// it behind this one; what the transport reports is reported here, and what is
// sent here goes to it. A transport that has closed or failed to open is set aside
// and deleted from the event loop once none of its signals is being handled: a
// handler may open a modal dialog, whose event loop must not delete the transport
// that is still inside its signal.

#include "core/link/DeviceLink.h"
#include "core/link/LinkFactory.h"

#include <memory>
#include <vector>

namespace korvane {

class ProcessorLink final : public DeviceLink {
    Q_OBJECT
public:
    explicit ProcessorLink(LinkFactory& factory, QObject* parent = nullptr);
    ~ProcessorLink() override;

    // Makes a transport link to address and starts opening it: opened() or
    // openFailed() follows. False, and nothing happens, while a link is open or opening.
    bool openTo(const LinkAddress& address);

    // The kind of the last address asked for.
    LinkKind kind() const override { return address_.kind; }
    // The transport's address while there is one (a USB link names the node it
    // claimed), else the last address asked for.
    LinkAddress address() const override;
    // Opens the last address again.
    void open() override { openTo(address_); }
    void close() override;
    SendResult sendFrame(const Frame& frame) override;
    bool offersDownload() const override;
    bool sendPacket(const Envelope& packet) override;
    void discardInput() override;

    // Every transport made from now on, and the current one, traces to sink (null:
    // none). The sink must outlive this link or be unset first.
    void traceTransportsTo(TraceSink* sink);

private:
    void transportOpened();
    void transportFailed(const QString& message);
    void transportClosed(CloseReason reason);
    void transportReceived(const Reception& reception);
    void transportSendFailed(const QString& message);
    void setTransportAside();
    void disposeSetAside();
    void scheduleDisposal();

    // Counts the transport signals being handled now (more than one when a handler
    // runs a nested event loop).
    class SignalScope {
    public:
        explicit SignalScope(ProcessorLink& link) : link_(link) { ++link_.inTransportSignal_; }
        ~SignalScope();

    private:
        ProcessorLink& link_;
    };

    LinkFactory& factory_;
    LinkAddress address_;
    TraceSink* traceSink_ = nullptr;
    std::unique_ptr<DeviceLink> transport_;
    std::vector<std::unique_ptr<DeviceLink>> setAside_;
    int inTransportSignal_ = 0;
    bool disposalPending_ = false;
};

}  // namespace korvane
