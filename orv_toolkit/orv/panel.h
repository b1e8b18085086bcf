#pragma once
// A framed container and the toolkit's thin dark scroll bars.
#include <QWidget>

class QAbstractScrollArea;
class QLayout;

namespace orv
{
// Holds `content` inside a frame widget named "orv--panel" ("orv--panel_topless" when
// `topless`, whose top edge stays open) that draws the 3-pixel border image.
class panel : public QWidget
{
  Q_OBJECT
public:
  panel(QLayout* content, bool topless = false, QWidget* parent = nullptr);
};

// Gives both scroll bars of `view` the "fusion" style (one style object, owned by the
// view) and the dark 11-pixel style sheets, whether or not the bars were ever shown.
void style_scrollbars_of(QAbstractScrollArea* view);

template <typename T>
void style_scrollbars(T* view)
{
  style_scrollbars_of(view);
}
}
