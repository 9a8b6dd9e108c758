#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QLocalServer>

#include <memory>

namespace halvane::app {

// One window per profile. The first launch on a profile listens on a local socket in a folder
// only the user can open; a later launch on the same profile hands its invitation over through
// it and ends. A socket that a killed window left behind is taken over.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    // Either hands `invitation` to the window already open on `profile` and answers null, or
    // answers the channel of this launch's own window. A failure ends the process (failStartup).
    static std::unique_ptr<InstanceChannel> claim(const QString& profile, const QString& invitation);

    // The socket of `profile` in `folder`: named from the profile, so profiles stay apart.
    static QString socketPath(const QString& folder, const QString& profile);

    // $XDG_RUNTIME_DIR when it is the user's own private folder, else a 0700 folder of the
    // user's own in the temporary folder, made when missing. Empty when neither can be had.
    static QString privateFolder();

Q_SIGNALS:
    // A later launch on this profile handed this over (empty: only show the window).
    void handedOver(const QString& invitation);

private:
    InstanceChannel() = default;
    void accept();

    QLocalServer server_;
};

}  // namespace halvane::app
