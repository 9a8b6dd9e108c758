/*
 * Covers the path of an invitation from a launch to the channel: read from the arguments, packed
 * into a message, read back strictly, and the socket path and folder the channel uses. The folder
 * test changes environment variables and file modes and puts the variables back at its end; the
 * others work on plain values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <optional>
#include <utility>
#include <string>

#include "handover.h"
#include "instance_channel.h"

namespace halvane::app {
namespace {

struct LaunchCase {
    const char* name;
    QStringList arguments;
    QString invitation;
};

class LaunchInvitation : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchInvitation, TakesTheCodeOfTheOneArgument) {
    EXPECT_EQ(launchInvitation(GetParam().arguments).toStdString(),
              GetParam().invitation.toStdString());
}

// The second argument is what counts. White space around it is trimmed, the scheme is cut off in
// small or capital letters and percent escapes are decoded: "k%7E" becomes "k~". Text that is no
// valid code still passes through.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchInvitation,
    testing::Values(
        LaunchCase{"none", {"halvane"}, ""},
        LaunchCase{"a bare code", {"halvane", "HL2~wss://a.example:7880~k~p~~q"},
                   "HL2~wss://a.example:7880~k~p~~q"},
        LaunchCase{"a link", {"halvane", "halvane:HL2~wss://a.example~k~p~~q"},
                   "HL2~wss://a.example~k~p~~q"},
        LaunchCase{"a link with its scheme in capitals", {"halvane", "HALVANE:HL1~x"}, "HL1~x"},
        LaunchCase{"a link escaped by the desktop",
                   {"halvane", "halvane:HL2~wss%3A%2F%2Fa.example~k%7E"},
                   "HL2~wss://a.example~k~"},
        LaunchCase{"white space around the link", {"halvane", " halvane:HL1~x\n"}, "HL1~x"},
        LaunchCase{"a bad link, left for the page to judge", {"halvane", "halvane:nonsense"},
                   "nonsense"},
        LaunchCase{"extra arguments, ignored", {"halvane", "HL1~x", "HL1~y"}, "HL1~x"}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts letters, digits and underscores in a name, so "a bare code" becomes
        // "a_bare_code". The cast matters because isalnum() is undefined for negative char values.
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(HandOver, ReadsBackWhatALaunchSends) {
    for (const QString& invitation :
         {QString(), QStringLiteral("HL2~wss://a.example~k~p~~q"),
          QString(kMaxInvitationLength, QLatin1Char('A'))}) {
        // An empty invitation must come back as an empty string and not as nullopt, and one of
        // exactly kMaxInvitationLength characters must still fit.
        EXPECT_EQ(readHandOver(handOverMessage(invitation)), std::optional<QString>(invitation));
    }
}

TEST(HandOver, DropsEveryOtherForm) {
    // Each message breaks a rule: one character too many, no closing line feed, a second line, a
    // space, a tab, a control byte, non-ASCII bytes, a zero byte, nothing at all. The length 9 is
    // given because the constructor would otherwise stop at the zero byte.
    for (const QByteArray& message : {
             QByteArray(kMaxInvitationLength + 1, 'A') + '\n',
             QByteArray("HL1~no-line-feed"),
             QByteArray("HL1~two\nlines\n"),
             QByteArray("HL1~a space\n"),
             QByteArray("HL1~a\ttab\n"),
             QByteArray("HL1~\x01\n"),
             QByteArray("HL1~\xc3\xa9\n"),
             QByteArray("HL1~nul\0\n", 9),
             QByteArray(),
         }) {
        EXPECT_EQ(readHandOver(message), std::nullopt) << message.toStdString();
    }
}

TEST(InstanceChannel, NamesOneSocketPerProfile) {
    const QString a = InstanceChannel::socketPath("/run/user/1000", "/home/p/.local/share/Halvane");
    // A trailing slash on the profile folder must not make a second socket name.
    EXPECT_EQ(a, InstanceChannel::socketPath("/run/user/1000", "/home/p/.local/share/Halvane/"));
    EXPECT_NE(a, InstanceChannel::socketPath("/run/user/1000", "/tmp/halvane-host/Halvane"));
    EXPECT_TRUE(a.startsWith("/run/user/1000/halvane-"));
}

// The folder of the socket is one that only the user can open, never one that others can.
TEST(InstanceChannel, KeepsItsSocketInAFolderOnlyTheUserCanOpen) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const auto saved = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
    };
    const QByteArray savedRuntime = saved("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = saved("TMPDIR");
    const QString open = scratch.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    // Set explicitly because the umask affects the mode that mkdir gives. With 0755 others can
    // enter, so the runtime folder is passed over for one under TMPDIR.
    chmod(open.toLocal8Bit().constData(), 0755);
    qputenv("XDG_RUNTIME_DIR", open.toLocal8Bit());
    qputenv("TMPDIR", scratch.path().toLocal8Bit());

    const QString own = InstanceChannel::privateFolder();
    EXPECT_EQ(own, QDir(scratch.path()).filePath(QStringLiteral("halvane-%1").arg(geteuid())));
    struct stat info {};
    ASSERT_EQ(stat(own.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opened to others after the fact, it is refused rather than used.
    chmod(own.toLocal8Bit().constData(), 0755);
    EXPECT_EQ(InstanceChannel::privateFolder(), QString());

    // With 0700 the runtime folder itself is the answer, although the one under TMPDIR is still
    // open to others.
    chmod(open.toLocal8Bit().constData(), 0700);
    EXPECT_EQ(InstanceChannel::privateFolder(), open);

    for (const auto& [name, saved] : {std::pair{"XDG_RUNTIME_DIR", savedRuntime},
                                      std::pair{"TMPDIR", savedTemp}}) {
        if (saved.isNull()) qunsetenv(name);
        else qputenv(name, saved);
    }
}

}  // namespace
}  // namespace halvane::app
