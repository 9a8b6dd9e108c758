#include "voice_priority.h"

#include <sched.h>
#include <sys/resource.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace halvane::app {
namespace {

// The engine's threads that the voice passes through, by the name the kernel keeps (15
// characters), and the real-time priority each is given. Chromium raises its own audio output
// threads (priority 8) where the system lets it, but none of these. All stay below what sound
// servers take (PipeWire 20, PulseAudio 5 to 20 through RealtimeKit).
struct VoiceThread {
    const char* name;
    int priority;
};
constexpr VoiceThread kVoiceThreads[] = {
    // The audio worklet, where the transmit gate runs ("Realtime AudioWorklet thread").
    {"Realtime AudioW", 5},
    // The sound server's client threads in the engine's audio service: every audio context
    // renders, and every received voice plays, when one of them asks.
    {"threaded-ml", 5},
    // The voice's encryption: each room's worker and the engine's cipher thread, for every frame
    // sent and received. At normal priority beside a game they get their turns in bursts, which the
    // listener's jitter buffer then waits out. Below the audio threads, which a frame must never
    // hold up.
    {"DedicatedWorker", 3},
    {"WebCrypto", 3},
};

const VoiceThread* voiceThread(const QString& name) {
    for (const VoiceThread& thread : kVoiceThreads) {
        if (name == QLatin1String(thread.name)) return &thread;
    }
    return nullptr;
}

// RealtimeKit serves only processes whose real-time CPU time is bounded; 200 ms at a stretch is
// what its clients set.
constexpr rlim_t kRealtimeBudgetUs = 200'000;

QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Every process started below this one, with this one.
void collectTree(qint64 pid, std::set<qint64>& out) {
    out.insert(pid);
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& child : readLine(tasks + "/" + tid + "/children").split(' ', Qt::SkipEmptyParts)) {
            collectTree(child.toLongLong(), out);
        }
    }
}

// RealtimeKit over the system bus, as sound servers' clients ask it; an empty text on success.
QString askRealtimeKit(qint64 pid, qint64 tid, int priority) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return QStringLiteral("no system bus");
    QDBusInterface kit(QStringLiteral("org.freedesktop.RealtimeKit1"),
                       QStringLiteral("/org/freedesktop/RealtimeKit1"),
                       QStringLiteral("org.freedesktop.RealtimeKit1"), bus);
    if (!kit.isValid()) return QStringLiteral("RealtimeKit is not running");
    const rlimit budget{kRealtimeBudgetUs, kRealtimeBudgetUs};
    if (prlimit(static_cast<pid_t>(pid), RLIMIT_RTTIME, &budget, nullptr) != 0) {
        return QStringLiteral("cannot bound its real-time budget: ") + std::strerror(errno);
    }
    const QDBusReply<void> reply =
        kit.call(QStringLiteral("MakeThreadRealtimeWithPID"), static_cast<quint64>(pid),
                 static_cast<quint64>(tid), static_cast<quint32>(priority));
    return reply.isValid() ? QString() : reply.error().message();
}

class VoiceThreads : public QObject {
public:
    explicit VoiceThreads(QObject* owner) : QObject(owner) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { look(); });
        timer->start(2000);
    }

private:
    void look() {
        std::set<qint64> tree;
        collectTree(QCoreApplication::applicationPid(), tree);
        for (const qint64 pid : tree) {
            const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
            for (const QString& name : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const qint64 tid = name.toLongLong();
                if (seen_.count(tid)) continue;
                const VoiceThread* voice = voiceThread(readLine(tasks + "/" + name + "/comm"));
                if (!voice) continue;
                seen_.insert(tid);
                raise(pid, tid, voice->priority);
            }
        }
    }

    void raise(qint64 pid, qint64 tid, int priority) {
        // Directly where this user may (a real-time limit of its own, or the right to it); new
        // threads of the thread start at normal priority again.
        sched_param param{};
        param.sched_priority = priority;
        if (sched_setscheduler(static_cast<pid_t>(tid), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
            return;
        }
        const std::string direct = std::strerror(errno);
        const QString kit = askRealtimeKit(pid, tid, priority);
        if (kit.isEmpty() || refused_) return;
        refused_ = true;
        std::fprintf(stderr,
                     "halvane: the voice threads keep normal priority (the system refused real-time "
                     "scheduling: %s; RealtimeKit: %s); a busy game may delay the voice\n",
                     direct.c_str(), kit.toLocal8Bit().constData());
    }

    std::set<qint64> seen_;
    bool refused_ = false;
};

}  // namespace

void watchVoiceThreads(QObject* owner) { new VoiceThreads(owner); }

}  // namespace halvane::app
