/*
 * Runs prepareEngineEnvironment() under different Qt settings and checks what it leaves in
 * QT_QUICK_BACKEND. ScopedVariable sets up the variables for a case and restores them at its end,
 * so one case does not leak into the next. SceneGraphCase holds the values before and the value
 * expected after, with nullopt for an unset variable.
 */
#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/qglobal.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "engine_environment.h"

namespace halvane::app {
namespace {

// An environment variable set or cleared for one case, and put back as it was after.
class ScopedVariable {
public:
    // saved_ is read in the initializer list, before assign() changes the variable. Just the
    // pointer to the name is kept, so the text must outlive the object.
    ScopedVariable(const char* name, std::optional<std::string> value)
        : name_(name), saved_(read(name)) {
        assign(value);
    }
    ~ScopedVariable() { assign(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    // Tells an unset variable (nullopt) from one set to an empty value, since the cases treat them
    // differently.
    static std::optional<std::string> read(const char* name) {
        if (!qEnvironmentVariableIsSet(name)) {
            return std::nullopt;
        }
        return qgetenv(name).toStdString();
    }

private:
    void assign(const std::optional<std::string>& value) {
        if (value) {
            qputenv(name_, QByteArray::fromStdString(*value));
        } else {
            qunsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> saved_;
};

struct SceneGraphCase {
    const char* what;
    std::optional<std::string> platform;  // QT_QPA_PLATFORM
    std::optional<std::string> chosen;    // QT_QUICK_BACKEND before
    std::optional<std::string> expected;  // QT_QUICK_BACKEND after
};

void PrintTo(const SceneGraphCase& c, std::ostream* os) {
    *os << c.what;
}

class SceneGraphChoice : public ::testing::TestWithParam<SceneGraphCase> {};

// The native tests run on Xvfb (scripts/xvfb), an X server without direct rendering.
TEST_P(SceneGraphChoice, IsSoftwareOnlyWhereTheDisplayLeavesOpenGLToTheProcessor) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server: DISPLAY is unset";
    const SceneGraphCase& c = GetParam();
    // Both start unset, so the caller's own values have no part in the case, and whatever the call
    // may write to them is undone.
    const ScopedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    const ScopedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    const ScopedVariable platform("QT_QPA_PLATFORM", c.platform);
    const ScopedVariable backend("QT_QUICK_BACKEND", c.chosen);

    prepareEngineEnvironment();

    EXPECT_EQ(ScopedVariable::read("QT_QUICK_BACKEND"), c.expected) << c.what;
}

// A preset backend is kept, even an empty one. "software" is expected with it unset and the
// platform unset or "xcb"; with "offscreen" the backend stays unset.
INSTANTIATE_TEST_SUITE_P(
    EngineEnvironment, SceneGraphChoice,
    ::testing::Values(
        SceneGraphCase{"X server without DRI3 or DRI2", std::nullopt, std::nullopt, "software"},
        SceneGraphCase{"the same, the xcb plugin named", "xcb", std::nullopt, "software"},
        SceneGraphCase{"Qt's OpenGL chosen by an empty value", std::nullopt, "", ""},
        SceneGraphCase{"another scene graph chosen", std::nullopt, "rhi", "rhi"},
        SceneGraphCase{"another platform plugin", "offscreen", std::nullopt, std::nullopt}));

}  // namespace
}  // namespace halvane::app
