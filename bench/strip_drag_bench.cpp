// Drags a tile across the thumbnail strip holding N tiles, offscreen: the press, then 200
// mouse moves over about five tiles, each handled with the layout and painting it causes.
// Prints the time per mouse move (median and largest), then the time to put all tiles in the
// reverse order, as a new sort order does.
//   strip_drag_bench [count=50000]
#include "chip_mouse.h"

#include "image_preview.h"
#include "image_preview_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
  using zt::test::send_mouse;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 50000;
  // Names without a thumbnail job: the strip's own work is what is timed.
  QStringList paths;
  for (int i = 0; i < count; ++i)
    paths << QStringLiteral("/nowhere/IMG_%1.gif").arg(i, 5, 10, QLatin1Char('0'));
  image_preview_list strip;
  strip.resize(1400, 170);
  strip.add_images(paths);
  strip.show();
  if (!QTest::qWaitForWindowExposed(&strip))
    return 1;
  auto* scroll = strip.findChild<QScrollArea*>();
  QCoreApplication::processEvents();
  scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum() / 2);
  QCoreApplication::processEvents();
  const QPoint start(300, 70);
  send_mouse(&strip, QEvent::MouseButtonPress, start);
  std::vector<double> per_move;
  for (int step = 1; step <= 200; ++step) {
    QElapsedTimer clock;
    clock.start();
    send_mouse(&strip, QEvent::MouseMove, start + QPoint(step * 5, 0));
    QCoreApplication::processEvents();
    per_move.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  send_mouse(&strip, QEvent::MouseButtonRelease, start + QPoint(1000, 0));
  QCoreApplication::processEvents();
  std::sort(per_move.begin(), per_move.end());
  std::printf("drag across a strip of %d tiles: %.2f ms per mouse move (median of 200), largest %.2f ms\n", count,
              per_move[per_move.size() / 2], per_move.back());
  // A new sort order puts every tile in its new place; time it with the layout pass it causes.
  QStringList reversed = paths;
  std::reverse(reversed.begin(), reversed.end());
  QElapsedTimer clock;
  clock.start();
  strip.set_preview_order(reversed);
  QCoreApplication::processEvents();
  std::printf("new order of all %d tiles: %.1f ms\n", count, double(clock.nsecsElapsed()) / 1e6);
  image_preview::cancel_pending_preview_generation();
  return 0;
}
