// SPDX-License-Identifier: MIT
#include "window/window_program.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMessageBox>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "window/qt_text.hpp"
#include "window/form.hpp"
#include "window/program_icon.hpp"

namespace lattice {
namespace {

void ShowException(const QString& message) {
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
}

// Qt's event loop cannot carry an exception out of a handler; this one stops
// it at the handler, shows it, and ends the program there.
class FrameApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
      ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
      ShowException(QString());
    }
    std::exit(0);
  }
};

// Ends the program when its window is destroyed by another client (a
// window manager gone wrong, `xdotool windowclose`) as Qt ends it when the X
// connection breaks: a message and status 1. Without it the process would
// go on without a window, sweeping at full speed until killed.
class WindowDestroyedFilter final : public QAbstractNativeEventFilter {
 public:
  WindowDestroyedFilter(std::uint32_t window, std::string_view program)
      : window_(window), program_(program) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    // An xcb DestroyNotify event: response type 17 (the top bit marks a
    // sent event), the destroyed window at byte 8.
    const auto* event = static_cast<const unsigned char*>(message);
    if ((event[0] & 0x7F) != 17) return false;
    std::uint32_t window;
    std::memcpy(&window, event + 8, sizeof window);
    if (window != window_) return false;
    std::fprintf(stderr, "%.*s: the window was destroyed from outside; ending.\n",
                 int(program_.size()), program_.data());
    std::exit(1);
  }

 private:
  std::uint32_t window_;
  std::string_view program_;
};

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int RunWindowProgram(const ProgramEntry& program, char* programPath) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "%.*s: no display to open the window on (DISPLAY is not set).\n"
                 "Run it on a desktop, or headless with xvfb-run or QT_QPA_PLATFORM=offscreen.\n",
                 int(program.name.size()), program.name.data());
    return 1;
  }
  // The program takes no arguments: Qt sees none either, so none of its own
  // options (-qwindowtitle, -qwindowgeometry, -style, ...) changes the window.
  int argc = 1;
  char* argv[] = {programPath, nullptr};
  FrameApplication application(argc, argv);
  // The name is the window's WM_CLASS, which the menu entry's
  // StartupWMClass names; the desktop file name is its app id on Wayland.
  application.setApplicationName(ToQString(program.name));
  application.setDesktopFileName(DesktopIdOf(program));
  application.setWindowIcon(ProgramIcon(program));
  try {
    TForm1 Form1(program);
    Form1.show();
    std::unique_ptr<WindowDestroyedFilter> destroyed;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      destroyed = std::make_unique<WindowDestroyedFilter>(std::uint32_t(Form1.winId()), program.name);
      application.installNativeEventFilter(destroyed.get());
    }
    application.exec();
  } catch (const std::exception& error) {
    ShowException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}

}  // namespace lattice
