#include "core/link/ReaderThread.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>
#include <mutex>
#include <vector>

namespace korvane {

struct ReaderThread::Inbox {
    struct Item {
        QByteArray bytes;
        bool ended = false;
    };

    std::mutex mutex;
    std::deque<Item> items;
    bool wakePosted = false;
    // Owner's thread only: cleared by stop(), so nothing more is handled.
    bool open = true;
};

// Takes the reader's wake-ups on the owner's thread and runs the handlers for what
// the inbox holds. It holds the inbox and the handlers itself, so a handler that
// stops and destroys the reader leaves nothing in use here.
class ReaderThread::Mailbox final : public QObject {
public:
    Mailbox(QObject& owner, std::shared_ptr<Inbox> inbox, Handlers handlers)
        : QObject(&owner), inbox_(std::move(inbox)), handlers_(std::move(handlers))
    {
    }

    static QEvent::Type wakeUp()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

protected:
    bool event(QEvent* event) override
    {
        std::deque<Inbox::Item> items;
        bool wake = false;
        {
            // Taken before the event is looked at: the reader made its wake-up under
            // this lock, which orders the event's bytes for any checker too.
            std::lock_guard lock(inbox_->mutex);
            wake = event->type() == wakeUp();
            if (wake) {
                items.swap(inbox_->items);
                inbox_->wakePosted = false;
            }
        }
        if (!wake)
            return QObject::event(event);
        for (const auto& item : items) {
            if (!inbox_->open)
                break;
            if (item.ended) {
                if (handlers_.ended)
                    handlers_.ended();
            } else if (handlers_.bytesRead) {
                handlers_.bytesRead(item.bytes);
            }
        }
        return true;
    }

private:
    const std::shared_ptr<Inbox> inbox_;
    const Handlers handlers_;
};

ReaderThread::ReaderThread(QObject& owner, int capacity, Read read, std::function<void()> wake, Handlers handlers)
    : capacity_(capacity),
      read_(std::move(read)),
      wake_(std::move(wake)),
      inbox_(std::make_shared<Inbox>()),
      mailbox_(new Mailbox(owner, inbox_, std::move(handlers)))
{
    thread_ = std::thread([this] { loop(); });
}

ReaderThread::~ReaderThread()
{
    stop();
    // Later, not now: this may run inside the mailbox's own event handling.
    mailbox_->deleteLater();
}

void ReaderThread::stop()
{
    inbox_->open = false;
    stopping_ = true;
    if (wake_)
        wake_();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(inbox_->mutex);
    inbox_->items.clear();
}

void ReaderThread::loop()
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity_));
    while (!stopping_) {
        const int count = read_(buffer.data(), capacity_);
        if (stopping_ || count == 0)
            continue;
        Inbox::Item item;
        if (count < 0)
            item.ended = true;
        else
            item.bytes = QByteArray(reinterpret_cast<const char*>(buffer.data()), count);
        QEvent* wakeUp = nullptr;
        {
            std::lock_guard lock(inbox_->mutex);
            inbox_->items.push_back(std::move(item));
            if (!inbox_->wakePosted)
                wakeUp = new QEvent(Mailbox::wakeUp());
            inbox_->wakePosted = true;
        }
        // The event is the mailbox's from here on; the items travel through the inbox.
        if (wakeUp)
            QCoreApplication::postEvent(mailbox_, wakeUp);
        if (count < 0)
            break;
    }
}

}  // namespace korvane
