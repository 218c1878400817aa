// SPDX-License-Identifier: MIT
#include "e2e/x_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace lattice::e2e {

// Each step that fails leaves its reason in failure_ and returns with connection_ still null. The
// methods that call Xlib pass connection_ on without checking it, so a test must look at Failure()
// before it uses them.
XSession::XSession() {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
    failure_ = "Xvfb is not installed";
    return;
  }
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
    failure_ = "xdotool is not installed";
    return;
  }
  // -displayfd 1: the server picks a free display and writes its number to stdout.
  server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  // The server writes its display number only once it accepts connections, so waiting for output
  // also waits until it is ready.
  if (!server_.waitForStarted(5000) || !server_.waitForReadyRead(10000)) {
    failure_ = "Xvfb did not start: " + server_.errorString() + " " + server_.readAllStandardError();
    return;
  }
  // readLine keeps the line end, hence the trim: "99\n" becomes ":99".
  display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
  connection_ = XOpenDisplay(display_.toLatin1().constData());
  if (!connection_) failure_ = "cannot connect to the X server at " + display_;
}

XSession::~XSession() {
  // The connection goes before the server: Xlib's default I/O error handler ends the whole process
  // when a server vanishes under an open connection.
  if (connection_) XCloseDisplay(connection_);
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(3000)) server_.kill();
    server_.waitForFinished(1000);
  }
}

QProcessEnvironment XSession::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display_);
  // A platform forced from outside, such as offscreen, or a Wayland session would keep a Qt
  // program's window off this server.
  environment.remove("QT_QPA_PLATFORM");
  environment.remove("WAYLAND_DISPLAY");
  return environment;
}

// Blocks for at most 10 s and ignores the exit code; callers take empty output to mean nothing was
// found.
QString XSession::Xdotool(const QStringList& arguments) const {
  QProcess xdotool;
  xdotool.setProcessEnvironment(Environment());
  xdotool.start("xdotool", arguments);
  xdotool.waitForFinished(10000);
  return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

void XSession::Click(int x, int y, int repeat) const {
  // No --sync: this xdotool waits for ever when the pointer is already there.
  Xdotool({"mousemove", QString::number(x), QString::number(y), "click", "--repeat",
           QString::number(repeat), "--delay", "2", "1"});
}

std::optional<unsigned long> XSession::WaitForWindow(qint64 pid, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    const QString found = Xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    // One id per line, in decimal; the first is taken if several windows match.
    if (!found.isEmpty()) return found.split('\n').first().toULong();
    QThread::msleep(50);
  }
  return std::nullopt;
}

bool XSession::IsVisible(qint64 pid) const {
  return !Xdotool({"search", "--onlyvisible", "--pid", QString::number(pid)}).isEmpty();
}

QString XSession::WindowName(unsigned long window) const {
  return Xdotool({"getwindowname", QString::number(window)});
}

QString XSession::WindowClass(unsigned long window) const {
  XClassHint hint{};
  // Zero means the window has no class hint. Otherwise Xlib allocates both strings, so both are
  // freed although only one is used.
  if (!XGetClassHint(connection_, window, &hint)) return {};
  const QString name = QString::fromLatin1(hint.res_class);
  XFree(hint.res_name);
  XFree(hint.res_class);
  return name;
}

std::vector<int> XSession::IconSides(unsigned long window) const {
  const Atom icon = XInternAtom(connection_, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<int> sides;
  // The length counts 32-bit units, so up to 4 MiB is read. A missing property still returns
  // Success, but with null data.
  if (XGetWindowProperty(connection_, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success || !data) {
    return sides;
  }
  // Width, height, then width * height pixels, for each icon; Xlib hands
  // 32-bit items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // A 16x16 icon at 0 takes 2 + 256 items, so the next header is at 258.
  for (unsigned long at = 0; at + 2 <= count; at += 2 + items[at] * items[at + 1]) {
    // An icon that isn't square gives -1, which matches no side a test looks for.
    sides.push_back(items[at] == items[at + 1] ? int(items[at]) : -1);
  }
  XFree(data);
  return sides;
}

std::optional<WindowGeometry> XSession::Geometry(unsigned long window) const {
  WindowGeometry g{};
  int found = 0;
  for (const QString& line :
       Xdotool({"getwindowgeometry", "--shell", QString::number(window)}).split('\n')) {
    const QStringList pair = line.split('=');
    if (pair.size() != 2) continue;
    const int value = pair[1].toInt();
    if (pair[0] == "X") g.x = value, ++found;
    if (pair[0] == "Y") g.y = value, ++found;
    if (pair[0] == "WIDTH") g.width = value, ++found;
    if (pair[0] == "HEIGHT") g.height = value, ++found;
  }
  // Without all four values, as when xdotool prints nothing for a window that is gone, there is no
  // geometry rather than one of zeros.
  if (found != 4) return std::nullopt;
  return g;
}

QImage XSession::Grab(int x, int y, int width, int height) const {
  // Reads the root window, so coordinates are the screen's, and the rectangle must lie within it
  // or the server answers with an error.
  XImage* shot = XGetImage(connection_, DefaultRootWindow(connection_), x, y, unsigned(width),
                           unsigned(height), AllPlanes, ZPixmap);
  QImage image(width, height, QImage::Format_RGB32);
  if (!shot) {
    // A new QImage is uninitialised; a solid fill gives a failed grab a definite content.
    image.fill(Qt::magenta);
    return image;
  }
  for (int row = 0; row < height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int column = 0; column < width; ++column) {
      line[column] = 0xFF000000u | (XGetPixel(shot, column, row) & 0xFFFFFFu);
    }
  }
  XDestroyImage(shot);
  return image;
}

void XSession::RequestClose(unsigned long window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, which decides
  // itself whether to close.
  XSendEvent(connection_, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; without the flush it could wait in the buffer until a
  // later Xlib call.
  XFlush(connection_);
}

}  // namespace lattice::e2e
