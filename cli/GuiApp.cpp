#include "cli/GuiApp.h"

#include <QApplication>

namespace quorelly {

std::unique_ptr<QApplication> StartGui()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc for its whole life.
    static int argc = 1;
    static char name[] = "quorelly-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace quorelly
