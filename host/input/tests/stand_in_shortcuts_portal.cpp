// The desktop's side of the global-shortcuts portal for tests: implements
// org.freedesktop.impl.portal.GlobalShortcuts under the bus name given as its argument, on the
// session bus of its environment (a private one: the tests never touch a user's session). The
// real xdg-desktop-portal forwards the application's requests here.
//
// Prints, one line each, what it was asked:
//   session <handle> <app id>            CreateSession
//   bind <session> <id>=<preferred trigger> ...   BindShortcuts, before it answers
//   closed <session>                     the portal closed the session for the application
// Takes commands on standard input, each answered "reply ok <wall-clock ms>" (the time just
// before any signal went out) or "reply error <text>":
//   answer accept|cancel|refuse|hold     how to answer the next BindShortcuts (accept at first);
//                                        hold keeps the dialog open until "finish" accepts it
//   rebind allow|refuse                  whether a bound session may bind again (allow at first)
//   choose <id> <trigger>                the user picks <trigger> for <id> in the next dialog
//   press <id> / release <id>            Activated / Deactivated in the last bound session
//   close                                the desktop ends that session
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "portal_shortcut.h"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kImpl = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");
const QString kImplSession = QStringLiteral("org.freedesktop.impl.portal.Session");

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

double wallMs() {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

class Backend final : public QDBusVirtualObject {
public:
    explicit Backend(QDBusConnection bus) : bus_(std::move(bus)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) {
            const QVariantMap all{{QStringLiteral("version"), 1u}};
            if (message.member() == QStringLiteral("GetAll")) {
                bus_.send(message.createReply(QVariant::fromValue(all)));
            } else {
                bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            }
            return true;
        }
        if (message.interface() == kImplSession && message.member() == QStringLiteral("Close")) {
            say("closed " + message.path().toStdString());
            sessions_.erase(message.path());
            bus_.send(message.createReply());
            return true;
        }
        if (message.interface() != kImpl) return false;
        if (message.member() == QStringLiteral("CreateSession")) {
            const QString session = args.value(1).value<QDBusObjectPath>().path();
            sessions_[session] = false;
            say("session " + session.toStdString() + " " + args.value(2).toString().toStdString());
            answer(message, 0,
                   {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
            return true;
        }
        if (message.member() == QStringLiteral("BindShortcuts")) {
            const std::string how = nextAnswer_;
            nextAnswer_ = "accept";
            bindShortcuts(message, args, how);
            return true;
        }
        if (message.member() == QStringLiteral("ListShortcuts")) {
            answer(message, 0, {});
            return true;
        }
        return false;
    }

    std::string command(const std::string& line) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "answer" &&
            (rest == "accept" || rest == "cancel" || rest == "refuse" || rest == "hold")) {
            nextAnswer_ = rest;
        } else if (verb == "finish") {
            if (held_.type() != QDBusMessage::MethodCallMessage) return "error no dialog is open";
            const QDBusMessage held = held_;
            held_ = QDBusMessage();
            bindShortcuts(held, held.arguments(), "accept", false);
        } else if (verb == "rebind" && (rest == "allow" || rest == "refuse")) {
            rebind_ = rest == "allow";
        } else if (verb == "choose" && rest.find(' ') != std::string::npos) {
            chosen_[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        } else if ((verb == "press" || verb == "release") && !rest.empty()) {
            if (bound_.isEmpty()) return "error no session is bound";
            const double at = wallMs();
            QDBusMessage signal = QDBusMessage::createSignal(
                kPath, kImpl,
                verb == "press" ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
            signal << QVariant::fromValue(QDBusObjectPath(bound_)) << QString::fromStdString(rest)
                   << static_cast<qulonglong>(at) << QVariantMap();
            bus_.send(signal);
            return "ok " + std::to_string(at);
        } else if (verb == "close") {
            if (bound_.isEmpty()) return "error no session is bound";
            const double at = wallMs();
            bus_.send(QDBusMessage::createSignal(bound_, kImplSession, QStringLiteral("Closed")));
            sessions_.erase(bound_);
            bound_.clear();
            return "ok " + std::to_string(at);
        } else {
            return "error unknown command: " + line;
        }
        return "ok " + std::to_string(wallMs());
    }

private:
    void answer(const QDBusMessage& message, uint response, const QVariantMap& results) {
        bus_.send(message.createReply(QList<QVariant>{response, results}));
    }

    // Answers BindShortcuts `how`; a call that arrives prints its line first, a held one that
    // "finish" answers has printed it already.
    void bindShortcuts(const QDBusMessage& message, const QList<QVariant>& args,
                       const std::string& how, bool arriving = true) {
        const QString session = args.value(1).value<QDBusObjectPath>().path();
        const auto shortcuts = qdbus_cast<QList<PortalShortcut>>(args.value(2));
        std::string line = "bind " + session.toStdString();
        for (const PortalShortcut& s : shortcuts) {
            line += " " + s.id.toStdString() + "=" +
                    s.properties.value(QStringLiteral("preferred_trigger")).toString().toStdString();
        }
        if (arriving) say(line);
        if (how == "hold") {
            message.setDelayedReply(true);
            held_ = message;
            return;
        }
        const auto known = sessions_.find(session);
        if (known == sessions_.end() || how == "refuse" || (known->second && !rebind_)) {
            answer(message, 2, {});
            return;
        }
        if (how == "cancel") {
            answer(message, 1, {});
            return;
        }
        QList<PortalShortcut> bound;
        for (const PortalShortcut& s : shortcuts) {
            const auto chosen = chosen_.find(s.id.toStdString());
            const QString trigger =
                chosen != chosen_.end()
                    ? QString::fromStdString(chosen->second)
                    : s.properties.value(QStringLiteral("preferred_trigger")).toString();
            bound.push_back({s.id,
                             {{QStringLiteral("description"),
                               s.properties.value(QStringLiteral("description"))},
                              {QStringLiteral("trigger_description"), trigger}}});
        }
        chosen_.clear();
        known->second = true;
        bound_ = session;
        answer(message, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }

    QDBusConnection bus_;
    std::map<QString, bool> sessions_;  // open sessions, and whether each has bound
    QString bound_;                      // the session bound last
    std::string nextAnswer_ = "accept";
    bool rebind_ = true;
    std::map<std::string, std::string> chosen_;
    QDBusMessage held_;  // a BindShortcuts whose dialog is still open
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: stand-in-shortcuts-portal <bus name>\n");
        return 2;
    }
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Backend backend(bus);
    if (!bus.registerVirtualObject(kPath, &backend, QDBusConnection::SubPath) ||
        !bus.registerService(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "stand-in-shortcuts-portal: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    say("ready");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty()) say("reply " + backend.command(line));
        }
    });
    return app.exec();
}
