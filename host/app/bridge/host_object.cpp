#include "bridge/host_object.h"

#include <openssl/crypto.h>

#include <QtCore/QMetaObject>

#include "app_scheme.h"
#include "halvane/commands/arguments.h"

namespace halvane::app {
namespace {

QString toText(const nlohmann::json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString answerText(const commands::Answer& answer) {
    if (answer.ok()) {
        return toText({{"ok", true}, {"value", answer.json()}});
    }
    return toText({{"ok", false}, {"error", answer.error()}});
}

// Arguments may carry a project secret: the host's own copies are wiped once the command has run.
void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
}

void wipe(nlohmann::json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) wipe(item);
    }
}

}  // namespace

void PageEvents::emit(std::string_view event, nlohmann::json payload) {
    const QString name = QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size()));
    const QString text = toText(payload);
    const std::lock_guard lock(mutex_);
    if (target_) {
        HostObject* target = target_;
        QMetaObject::invokeMethod(
            target, [target, name, text] { Q_EMIT target->event(name, text); },
            Qt::QueuedConnection);
    }
}

HostObject::HostObject(const commands::CommandTable& commands, std::function<QUrl()> pageUrl,
                       QObject* parent)
    : QObject(parent),
      commands_(commands),
      pageUrl_(std::move(pageUrl)),
      events_(std::make_shared<PageEvents>()) {
    events_->target_ = this;
}

HostObject::~HostObject() {
    const std::lock_guard lock(events_->mutex_);
    events_->target_ = nullptr;
}

QString HostObject::invoke(const QString& name, const QString& args) const {
    const std::string command = name.toStdString();
    if (!isAppOrigin(pageUrl_())) {
        return answerText(commands::Answer::failure("command `" + command +
                                                  "` refused: the caller is not the Halvane page"));
    }
    // Each UTF-16 unit is at least one byte of UTF-8: a longer text is refused by its length
    // without converting all of it.
    std::string text =
        args.left(static_cast<qsizetype>(commands::kMaxArgumentBytes) + 1).toStdString();
    auto arguments = commands::parseArguments(command, text);
    wipe(text);
    if (auto* invalid = std::get_if<std::string>(&arguments)) {
        return answerText(commands::Answer::failure(std::move(*invalid)));
    }
    // The parse bounds the nesting, so the wipe's recursion is bounded too.
    auto& parsed = std::get<nlohmann::json>(arguments);
    QString answer = answerText(commands_.dispatch(command, parsed));
    wipe(parsed);
    return answer;
}

}  // namespace halvane::app
