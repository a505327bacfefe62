#pragma once

#include <memory>

class QApplication;

namespace quorelly {

// A QApplication for the commands that show a view or draw a chart. Without a
// display it runs on the offscreen platform, so the command line also works
// on a server.
std::unique_ptr<QApplication> StartGui();

} // namespace quorelly
