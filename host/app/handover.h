#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace halvane::app {

// What a launch hands to the window: the invitation of its one argument, a `halvane:` link or a
// bare code, or an empty text for a launch that only wants the window shown. Further arguments
// mean nothing and are ignored.
QString launchInvitation(const QStringList& arguments);

// A hand-over on the wire: the invitation in printable ASCII, then one line feed.
inline constexpr qsizetype kMaxInvitationLength = 5000;
QByteArray handOverMessage(const QString& invitation);

// The invitation a peer handed over, or nothing when the message has any other form: longer than
// an invitation may be, bytes outside printable ASCII, no line feed at its end, or anything after it.
std::optional<QString> readHandOver(const QByteArray& message);

}  // namespace halvane::app
