#include "portal_shortcut_service.h"

#include <QtCore/QEventLoop>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "portal_shortcut.h"
#include "portal_trigger.h"

namespace halvane::input {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// What the desktop's dialog and settings call the two talk keys, in binding order; the page
// talks on the Shared Radio with the first and to All Players with the second.
constexpr std::array kDescriptions{"Talk on Shared Radio", "Talk to All Players"};

// The page's next call waits until a request in progress has its answer (the page engine holds
// its messages while the host waits), so this is only a guard: a call that came in meanwhile
// would find the state half made.
constexpr const char* kDialogOpen = "the desktop's shortcut dialog is still open";

// The longest the desktop may take to answer, its dialog included: a portal that never answers
// would otherwise hold every later call of the page.
constexpr int kAnswerTimeoutMs = 120'000;

QString idOf(std::size_t position) { return QStringLiteral("talk-%1").arg(position + 1); }

QString text(const QDBusError& error) {
    return error.message().isEmpty() ? error.name() : error.message();
}

}  // namespace

struct PortalShortcutService::Wait {
    QString path;
    std::optional<std::pair<uint, QVariantMap>> answer;
    std::string ended;  // why it stopped waiting without an answer
    QEventLoop loop;
};

bool PortalShortcutService::offered(const QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kShortcuts << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() >= 1;
}

PortalShortcutService::PortalShortcutService(QDBusConnection bus)
    : bus_(std::move(bus)),
      portalWatcher_(kPortal, bus_, QDBusServiceWatcher::WatchForUnregistration) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    closeLater_.setSingleShot(true);
    closeLater_.setInterval(0);
    connect(&closeLater_, &QTimer::timeout, this, &PortalShortcutService::closeSession);
    connect(&portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalShortcutService::onPortalGone);
    for (const auto& [signal, slot] :
         {std::pair{"Activated", SLOT(onActivated(QDBusMessage))},
          std::pair{"Deactivated", SLOT(onDeactivated(QDBusMessage))}}) {
        bus_.connect(kPortal, kPortalPath, kShortcuts, QString::fromLatin1(signal), this, slot);
    }
}

PortalShortcutService::~PortalShortcutService() { closeSession(); }

Failure PortalShortcutService::unregisterAll() {
    if (waiting_ != nullptr) return kDialogOpen;
    entries_.clear();
    if (!session_.isEmpty()) closeLater_.start();
    return std::nullopt;
}

ParsedShortcut PortalShortcutService::parse(std::string_view text) const {
    return parseShortcut(text);
}

Failure PortalShortcutService::registerShortcut(const Combination& combination,
                                                Callback callback) {
    if (waiting_ != nullptr) return kDialogOpen;
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const Entry& e) { return e.combination == combination; })) {
        return "the same shortcut is registered already";
    }
    if (entries_.size() == kDescriptions.size()) return "the desktop binds two talk keys";
    entries_.push_back(Entry{combination, std::move(callback), {}});
    return std::nullopt;
}

Failure PortalShortcutService::apply() {
    if (entries_.empty()) return std::nullopt;
    if (waiting_ != nullptr) return kDialogOpen;
    closeLater_.stop();
    const bool reusing = !session_.isEmpty();
    bool refused = false;
    Failure failure = reusing ? std::nullopt : openSession();
    if (!failure) failure = bind(refused);
    // A session that will not bind again gets a fresh one, once; a user who cancelled the
    // dialog is not asked again, nor a desktop that did not answer.
    if (failure && reusing && refused) {
        closeSession();
        failure = openSession();
        if (!failure) failure = bind(refused);
    }
    if (failure) {
        entries_.clear();
        closeSession();
    }
    return failure;
}

std::vector<std::string> PortalShortcutService::boundTriggers() const {
    std::vector<std::string> bound;
    for (const Entry& e : entries_) bound.push_back(e.bound);
    return bound;
}

QString PortalShortcutService::nextToken() { return QStringLiteral("halvane%1").arg(++tokens_); }

// A portal request: the call answers a request object at once, and the outcome comes later as
// its Response signal. The signal is subscribed before the call, at the path the portal derives
// from this connection's name and the token, so that a quick answer is not missed.
PortalShortcutService::Reply PortalShortcutService::request(const QString& method,
                                                            const QList<QVariant>& arguments,
                                                            const QString& token) {
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Wait wait;
    wait.path = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
    const auto subscribe = [this](const QString& path, bool on) {
        if (on) {
            bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(QDBusMessage)));
        } else {
            bus_.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), this,
                            SLOT(onResponse(QDBusMessage)));
        }
    };
    subscribe(wait.path, true);
    waiting_ = &wait;

    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        waiting_ = nullptr;
        subscribe(wait.path, false);
        return {"the desktop portal answered: " + text(QDBusError(reply)).toStdString(), {}, true};
    }
    if (const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
        !handle.isEmpty() && handle != wait.path) {
        // An older portal picks the path itself.
        subscribe(wait.path, false);
        wait.path = handle;
        subscribe(wait.path, true);
    }
    if (wait.ended.empty() && !wait.answer) {
        QTimer::singleShot(kAnswerTimeoutMs, &wait.loop, [&wait] {
            if (wait.answer) return;
            wait.ended = "the desktop did not answer within two minutes";
            wait.loop.quit();
        });
        wait.loop.exec();
        // The application quitting ends every event loop, this one too.
        if (!wait.answer && wait.ended.empty()) wait.ended = "the window is closing";
    }
    subscribe(wait.path, false);
    waiting_ = nullptr;

    if (!wait.ended.empty()) return {wait.ended, {}};
    switch (wait.answer->first) {
    case 0:
        return {std::nullopt, wait.answer->second};
    case 1:
        return {"the desktop's shortcut dialog was cancelled; join again and confirm the keys "
                "there",
                {}};
    default:
        return {"the desktop refused them", {}, true};
    }
}

Failure PortalShortcutService::openSession() {
    const QVariantMap options{{QStringLiteral("handle_token"), nextToken()},
                              {QStringLiteral("session_handle_token"), nextToken()}};
    const Reply reply = request(QStringLiteral("CreateSession"), {options},
                                options.value(QStringLiteral("handle_token")).toString());
    if (reply.failure) return reply.failure;
    // The handle is a string in the portal's answer; an object path in some versions.
    const QVariant handle = reply.results.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                    : handle.toString();
    if (session_.isEmpty()) return "the desktop portal opened no session";
    bus_.connect(kPortal, session_, kSession, QStringLiteral("Closed"), this,
                 SLOT(onSessionClosed(QDBusMessage)));
    return std::nullopt;
}

Failure PortalShortcutService::bind(bool& refused) {
    QList<PortalShortcut> shortcuts;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        shortcuts.push_back(
            {idOf(i),
             {{QStringLiteral("description"), QString::fromUtf8(kDescriptions[i])},
              {QStringLiteral("preferred_trigger"),
               QString::fromStdString(portalTrigger(entries_[i].combination))}}});
    }
    const QString token = nextToken();
    const Reply reply = request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
         QString(), QVariantMap{{QStringLiteral("handle_token"), token}}},
        token);
    refused = reply.refused;
    if (reply.failure) return reply.failure;
    const auto bound =
        qdbus_cast<QList<PortalShortcut>>(reply.results.value(QStringLiteral("shortcuts")));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto found = std::find_if(bound.begin(), bound.end(), [&](const PortalShortcut& s) {
            return s.id == idOf(i);
        });
        if (found == bound.end()) {
            return std::string("the desktop bound no key for \"") + kDescriptions[i] + "\"";
        }
        const QString trigger =
            found->properties.value(QStringLiteral("trigger_description")).toString();
        entries_[i].bound = trigger.isEmpty() ? "no key set" : trigger.toStdString();
    }
    return std::nullopt;
}

void PortalShortcutService::closeSession() {
    closeLater_.stop();
    if (session_.isEmpty()) return;
    bus_.disconnect(kPortal, session_, kSession, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
    bus_.send(QDBusMessage::createMethodCall(kPortal, session_, kSession, QStringLiteral("Close")));
    session_.clear();
}

void PortalShortcutService::releaseHeld() {
    for (Entry& e : entries_) {
        if (!e.down) continue;
        e.down = false;
        e.callback(KeyState::Released);
    }
}

void PortalShortcutService::endWait(const std::string& why) {
    if (waiting_ == nullptr || waiting_->answer || !waiting_->ended.empty()) return;
    waiting_->ended = why;
    waiting_->loop.quit();
}

PortalShortcutService::Entry* PortalShortcutService::entryOf(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 ||
        args[0].value<QDBusObjectPath>().path() != session_) {
        return nullptr;
    }
    const QString id = args[1].toString();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (idOf(i) == id) return &entries_[i];
    }
    return nullptr;
}

void PortalShortcutService::onResponse(const QDBusMessage& message) {
    if (waiting_ == nullptr || waiting_->path != message.path() || waiting_->answer ||
        !waiting_->ended.empty()) {
        return;
    }
    const QList<QVariant> args = message.arguments();
    waiting_->answer = {args.value(0).toUInt(), qdbus_cast<QVariantMap>(args.value(1))};
    waiting_->loop.quit();
}

void PortalShortcutService::onActivated(const QDBusMessage& message) {
    Entry* entry = entryOf(message);
    if (entry == nullptr || entry->down) return;
    entry->down = true;
    entry->callback(KeyState::Pressed);
}

void PortalShortcutService::onDeactivated(const QDBusMessage& message) {
    Entry* entry = entryOf(message);
    if (entry == nullptr || !entry->down) return;
    entry->down = false;
    entry->callback(KeyState::Released);
}

// The desktop ended the session (the user revoked it, the compositor restarted): the keys are
// deaf from here until the page binds again, and nothing stays held.
void PortalShortcutService::onSessionClosed(const QDBusMessage& message) {
    if (message.path() != session_) return;
    bus_.disconnect(kPortal, session_, kSession, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    releaseHeld();
    entries_.clear();
}

void PortalShortcutService::onPortalGone() {
    endWait("the desktop portal stopped");
    session_.clear();
    releaseHeld();
    entries_.clear();
}

}  // namespace halvane::input
