// SPDX-License-Identifier: MIT
#pragma once

// XSession: a private Xvfb server for one test, and what the test does on it
// as a person would: find a program's window, click at screen positions with
// xdotool, look at the screen, and ask a window to close.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct _XDisplay;

namespace lattice::e2e {

struct WindowGeometry {
  int x, y, width, height;
};

class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Empty when the server is up; otherwise why it could not be started.
  const QString& Failure() const { return failure_; }
  QProcessEnvironment Environment() const;

  // xdotool with these arguments on this server; its standard output.
  QString Xdotool(const QStringList& arguments) const;
  void Click(int x, int y, int repeat = 1) const;

  // The visible top-level window of a process, waiting for it to appear.
  std::optional<unsigned long> WaitForWindow(qint64 pid, int timeoutMs) const;
  bool IsVisible(qint64 pid) const;
  QString WindowName(unsigned long window) const;
  // The class half of WM_CLASS, what a menu entry's StartupWMClass matches.
  QString WindowClass(unsigned long window) const;
  // The sides of the icons the window carries (_NET_WM_ICON), in its order.
  std::vector<int> IconSides(unsigned long window) const;
  std::optional<WindowGeometry> Geometry(unsigned long window) const;

  // The screen's pixels in a rectangle, as 0xFFRRGGBB.
  QImage Grab(int x, int y, int width, int height) const;
  // A close request, as a window manager's close box sends it (WM_DELETE_WINDOW).
  void RequestClose(unsigned long window) const;

 private:
  QProcess server_;
  QString display_;
  _XDisplay* connection_ = nullptr;
  QString failure_;
};

}  // namespace lattice::e2e
