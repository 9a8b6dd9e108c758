/*
 * Turns a launch argument into an invitation text and carries it between processes as one line.
 * launchInvitation() extracts the text, handOverMessage() frames it, and readHandOver() checks the
 * frame on arrival.
 */
#include "handover.h"

#include <QtCore/QUrl>

#include <algorithm>

#include "identity.h"

namespace halvane::app {
namespace {

bool printable(char c) { return c > ' ' && c < 0x7f; }

}  // namespace

QString launchInvitation(const QStringList& arguments) {
    if (arguments.size() < 2) {
        return {};
    }
    QString text = arguments.at(1).trimmed();
    const QString scheme = QStringLiteral("%1:").arg(kScheme);
    if (text.startsWith(scheme, Qt::CaseInsensitive)) {
        // A desktop may hand the link over with its characters escaped.
        text = QUrl::fromPercentEncoding(text.mid(scheme.size()).toUtf8());
    }
    return text;
}

QByteArray handOverMessage(const QString& invitation) { return invitation.toUtf8() + '\n'; }

std::optional<QString> readHandOver(const QByteArray& message) {
    // The extra byte is the line feed: at most 5001 bytes pass.
    if (message.size() > kMaxInvitationLength + 1 || !message.endsWith('\n')) {
        return std::nullopt;
    }
    const QByteArray text = message.chopped(1);
    // A space or a second line feed fails here, while a lone line feed gives an empty invitation.
    if (!std::all_of(text.begin(), text.end(), printable)) {
        return std::nullopt;
    }
    return QString::fromLatin1(text);
}

}  // namespace halvane::app
