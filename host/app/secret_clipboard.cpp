/*
 * Controls which of the two X11 clipboards receives the window's text. The `copy_secret` command
 * writes the ordinary clipboard itself, while a handler on selectionChanged empties the primary
 * selection whenever the host comes to own it.
 */
#include "secret_clipboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace halvane::app {
namespace {

constexpr char kNotTaken[] = "The system clipboard did not take the copy.";

}  // namespace

void addCopySecret(commands::CommandTable& table) {
    table.add("copy_secret", {{"text", commands::ArgType::String}}, [](const nlohmann::json& args) {
        auto* data = new QMimeData;
        data->setText(QString::fromStdString(args.at("text").get_ref<const std::string&>()));
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The clipboard takes ownership of `data`. The call reports no result, so ownership is
        // checked afterwards.
        clipboard->setMimeData(data, QClipboard::Clipboard);
        if (!clipboard->ownsClipboard()) return commands::Answer::failure(kNotTaken);
        return commands::Answer::value(nullptr);
    });
}

void keepOutOfPrimarySelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return;
    // Emitted as the host takes the selection, before it answers any other client's request.
    QObject::connect(clipboard, &QClipboard::selectionChanged, clipboard, [clipboard] {
        // The signal also comes when another program takes the selection; without this check the
        // host would wipe that program's text.
        if (clipboard->ownsSelection()) clipboard->clear(QClipboard::Selection);
    });
}

}  // namespace halvane::app
