#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <mutex>

#include "halvane/commands/command_table.h"
#include "halvane/commands/event_sink.h"

namespace halvane::app {

class HostObject;

// The event side of the bridge, shared with whoever emits: a thread that outlives the window
// keeps its reference, and its late events are dropped once the host object is gone.
class PageEvents final : public commands::EventSink {
public:
    void emit(std::string_view event, nlohmann::json payload) override;

private:
    friend class HostObject;
    std::mutex mutex_;
    HostObject* target_ = nullptr;
};

// The one object the page sees through the web channel. Commands run synchronously on the main
// thread; events reach the page through the `event` signal, always emitted on the main thread.
class HostObject : public QObject {
    Q_OBJECT

public:
    // `pageUrl` tells the URL of the page the web channel serves at the moment of a call.
    HostObject(const commands::CommandTable& commands, std::function<QUrl()> pageUrl,
               QObject* parent = nullptr);
    ~HostObject() override;

    std::shared_ptr<commands::EventSink> events() const { return events_; }

    // Runs a command with its arguments as JSON text and answers JSON text:
    // {"ok":true,"value":...} or {"ok":false,"error":"..."}.
    Q_INVOKABLE QString invoke(const QString& name, const QString& args) const;

Q_SIGNALS:
    void event(const QString& name, const QString& payload);

private:
    const commands::CommandTable& commands_;
    std::function<QUrl()> pageUrl_;
    std::shared_ptr<PageEvents> events_;
};

}  // namespace halvane::app
