/*
 * Checks for a display, then builds the application and the form and runs the event loop.
 * Exceptions from event handlers end the program inside notify; those from building or showing the
 * form reach the handlers in RunWindowProgram.
 */
#include "frame/window/window_program.hpp"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "frame/window/qt_text.hpp"
#include "frame/window/form.hpp"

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
    // Exiting here does not unwind the stack, so the form and the application, locals of
    // RunWindowProgram, are not destroyed.
    std::exit(0);
  }
};

// One non-empty variable is enough. This is asked before QApplication exists, because its
// constructor aborts the process when no platform plugin can start.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
         !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int RunWindowProgram(const ProgramEntry& program, int argc, char** argv) {
  if (!HasDisplay()) {
    // The name is printed by length, so it needs no terminating null.
    std::fprintf(stderr,
                 "%.*s: no display to open the window on (DISPLAY is not set).\n"
                 "Run it on a desktop, or headless with xvfb-run or QT_QPA_PLATFORM=offscreen.\n",
                 int(program.name.size()), program.name.data());
    return 1;
  }
  FrameApplication application(argc, argv);
  application.setApplicationName(
      ToQString(program.name));
  try {
    TForm1 Form1(program);
    Form1.show();
    application.exec();
  } catch (const std::exception& error) {
    ShowException(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}

}  // namespace lattice
