/*
 * Probes the local X server by connecting to its socket and Wayland by looking for its socket
 * file, then holds the two results against the platform names asked for. Both probes run once,
 * before the names are walked. The first name whose display is there gives an empty answer; if
 * none has one, the message depends on whether DISPLAY was set.
 */
#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QFileInfo>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorelly {

namespace {

bool CanConnect(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // Keeps one byte spare, so a path name still ends in a zero from the cleared struct.
    if (path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An abstract name starts with a zero byte and is matched by its exact length, so the length
    // stops at the last character: for "X0" under /tmp/.X11-unix, 1 + 17 bytes after the family
    // field.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// An X display on this machine answers on its socket; one elsewhere (a
// forwarded "host:10") is left to Qt.
bool XDisplayAnswers(const QByteArray& display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    if (!host.isEmpty() && host != "unix")
        return true;
    QByteArray number = display.mid(colon + 1);
    // The screen is not part of the socket's name: ":0.1" leads to X0.
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    const std::string socket = "/tmp/.X11-unix/X" + number.toStdString();
    return CanConnect(socket, true) || CanConnect(socket, false);
}

bool WaylandDisplayThere()
{
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.startsWith('/'))
        return QFileInfo::exists(QString::fromLocal8Bit(name));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty()
           && QFileInfo::exists(QString::fromLocal8Bit(runtime + '/' + (name.isEmpty() ? QByteArray("wayland-0") : name)));
}

} // namespace

std::string MissingDisplay(const QStringList& arguments)
{
    QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Starts past the program name and stops before the last argument, which has no value after
    // it; a later option overrides an earlier one.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("-platform") || arguments.at(i) == QLatin1String("--platform"))
            platforms = arguments.at(i + 1);

    const QByteArray display = qgetenv("DISPLAY");
    const bool x = !display.isEmpty() && XDisplayAnswers(display);
    const bool wayland = WaylandDisplayThere();
    // A list ("wayland;xcb") is tried in turn: one usable entry is enough.
    const QStringList names = platforms.isEmpty() ? QStringList{QString()} : platforms.split(QLatin1Char(';'));
    for (const QString& entry : names) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        // No name means either display will do; a platform that is neither xcb nor wayland, such
        // as offscreen, passes without one.
        if (name.isEmpty() ? x || wayland : name == QLatin1String("xcb") ? x
                                          : name.startsWith(QLatin1String("wayland")) ? wayland
                                                                                       : true)
            return {};
    }
    const std::string offscreen = "QT_QPA_PLATFORM=offscreen to run without one";
    if (!display.isEmpty() && !x)
        return "the window needs a display, and " + display.toStdString() + " does not answer; or set " + offscreen;
    return "the window needs a display: set DISPLAY or WAYLAND_DISPLAY, or " + offscreen;
}

} // namespace quorelly
