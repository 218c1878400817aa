// SPDX-License-Identifier: MIT
#include "window/form.hpp"

#include <QCloseEvent>
#include <algorithm>
#include <QResizeEvent>
#include <QWindow>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QThread>
#include <mutex>

#include "window/qt_text.hpp"
#include "window/view_widget.hpp"

namespace lattice {
namespace {

// A refresh while sweeping waits until this long after the previous one.
// Copying the view to the screen costs a few milliseconds and evicts the
// lattice from the cache; at 60 refreshes a second the fastest programs lost
// up to a quarter of their sweeps to it, at 30 less than a fifth
// (bench/window_rate), and 30 pictures a second still look continuous.
constexpr qint64 refreshInterval = 33;  // milliseconds
// Where a refresh itself is slow (a remote display, a large view on a slow
// machine), the pause after it is at least this many times its cost, so
// that showing the run never takes more than a small share of its time.
constexpr qint64 refreshCostShare = 20;

// Tahoma, 11 pixels high. Where the system has no Tahoma, Wine's metrically
// compatible one (Debian's fonts-wine, which scripts/setup installs, keeps it
// outside the font path) is loaded from its file; failing that, a narrow
// sans, so that "StopContinue" still sits inside its 75-pixel button (in
// DejaVu Sans, Debian's default, it fills the button edge to edge).
void EnsureTahoma() {
  if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return;
  for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/lib/wine/fonts/tahoma.ttf"}) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0) return;
  }
}

QFont ButtonFont() {
  static std::once_flag tahoma;
  std::call_once(tahoma, EnsureTahoma);
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow")});
  font.setPixelSize(11);
  return font;
}

QPushButton* MakeButton(const char* caption, int left, int top, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(caption));
  button->setGeometry(left, top, 75, 25);
  return button;
}

}  // namespace

TForm1::TForm1(const ProgramEntry& program) : simulation_(program.create(*this)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ToQString(program.caption));

  setFont(ButtonFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  view_ = new ViewWidget(*simulation_, this);
  const WindowLayout& layout = program.window;
  Start = MakeButton("Start", layout.buttonLeft, layout.buttonTops[0], this);
  StopContinue = MakeButton("StopContinue", layout.buttonLeft, layout.buttonTops[1], this);
  Exit = MakeButton("Exit", layout.buttonLeft, layout.buttonTops[2], this);
  setTabOrder(Start, StopContinue);
  setTabOrder(StopContinue, Exit);
  connect(Start, &QPushButton::clicked, this, &TForm1::StartClick);
  connect(StopContinue, &QPushButton::clicked, this, &TForm1::StopContinueClick);
  connect(Exit, &QPushButton::clicked, this, &TForm1::ExitClick);

  // A fixed size: the window manager is told that it cannot be resized, and
  // a resize from outside is undone (see resizeEvent).
  setFixedSize(layout.clientWidth, layout.clientHeight);
  move(10, 10);
  sincePresent_.start();
}

TForm1::~TForm1() = default;

void TForm1::StartClick() {
  simulation_->StartClick();
  // Only the outermost click returns after its run; a close noted meanwhile
  // takes effect now.
  if (!simulation_->InRun() && closeRequested_) close();
}

void TForm1::StopContinueClick() { simulation_->StopContinueClick(); }

void TForm1::ExitClick() { simulation_->ExitClick(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (simulation_->InRun()) {
    closeRequested_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  // Without a window manager to honour the fixed size (or against one that
  // ignores it, or xdotool's windowsize), the X window can still be resized;
  // it is put back, so the buttons never leave the window.
  const QSize fixed = minimumSize();
  if (event->size() != fixed && windowHandle()) windowHandle()->resize(fixed);
  QWidget::resizeEvent(event);
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TForm1::Sleep(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void TForm1::ShowView(ViewMoment moment) {
  switch (moment) {
    case ViewMoment::swept:
      viewDirty_ = true;
      if (sincePresent_.elapsed() >= std::max(refreshInterval, refreshCostShare * presentCost_)) {
        Present();
      }
      break;
    case ViewMoment::pausing:
      if (viewDirty_) Present();
      break;
    case ViewMoment::laidOut:
    case ViewMoment::runEnded:
      Present();
      break;
  }
}

void TForm1::Present() {
  QElapsedTimer cost;
  cost.start();
  view_->repaint();
  viewDirty_ = false;
  presentCost_ = cost.elapsed();
  sincePresent_.restart();
}

}  // namespace lattice
