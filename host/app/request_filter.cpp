/*
 * Ties the engine's request interception and the `invitation_server` command to one shared
 * LoadPolicy: the command changes what interceptRequest asks on the next request. Both keep a
 * reference, so the policy must outlive the filter and every call of the command.
 */
#include "request_filter.h"

#include <QtWebEngineCore/QWebEngineUrlRequestInfo>

namespace halvane::app {

RequestFilter::RequestFilter(const LoadPolicy& policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), policy_(policy) {}

void RequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    info.block(!policy_.allows(info.requestUrl(), info.initiator()));
}

void addInvitationServer(commands::CommandTable& table, LoadPolicy& policy) {
    table.add("invitation_server", {{"url", commands::ArgType::String}},
              [&policy](const nlohmann::json& args) {
                  const auto& url = args.at("url").get_ref<const std::string&>();
                  // On a refused `url` the former server stays in force.
                  if (auto invalid = policy.setServer(QString::fromStdString(url))) {
                      return commands::Answer::failure(
                          "invalid args `url` for command `invitation_server`: " + *invalid);
                  }
                  return commands::Answer::value(nullptr);
              });
}

}  // namespace halvane::app
