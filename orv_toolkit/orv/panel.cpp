/*
 * Builds the bordered panel widget and restyles scroll bars. The panel wraps the given layout in a
 * content widget and puts that into a named frame widget. It then sets a style sheet on itself
 * whose ID selector draws the border image on that frame only. style_scrollbars_of gives both bars
 * one fusion style so the dark style sheets take effect.
 */
#include "orv/panel.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace orv
{
panel::panel(QLayout* content, bool topless, QWidget* parent) : QWidget(parent)
{
  auto* content_widget = new QWidget;
  content_widget->setLayout(content);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  const QString suffix = topless ? QStringLiteral("_topless") : QString();
  auto* frame = new QWidget;
  frame->setObjectName(QStringLiteral("orv--panel") + suffix);
  // The %1 suffix picks both the selector's object name and the border image, so a topless panel
  // gets its own image.
  setStyleSheet(QStringLiteral("#orv--panel%1 {border-style:solid; border-width:3px; "
                               "border-image:url(:/gui/panel/border%1.png) 3 stretch;}")
                    .arg(suffix));
  auto* frame_layout = new QVBoxLayout(frame);
  frame_layout->setSpacing(0);
  // Margins of 3 pixels match the 3-pixel border so the content does not cover it; a topless panel
  // drops the top margin.
  frame_layout->setContentsMargins(3, topless ? 0 : 3, 3, 3);
  frame_layout->addWidget(content_widget, 1);
  layout->addWidget(frame, 1);
}

void style_scrollbars_of(QAbstractScrollArea* view)
{
  QStyle* style = QStyleFactory::create(QStringLiteral("fusion"));
  // Parented to the view, the style is deleted along with it.
  style->setParent(view);
  view->verticalScrollBar()->setStyle(style);
  view->horizontalScrollBar()->setStyle(style);
  // Zero-height add-line and sub-line controls hide the arrow buttons, leaving only the handle on
  // the dark track.
  view->verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical {    border: none;    background-color:rgb(47,47,47);    width:11px;        margin: 0px 0px 0px 0px;}"
      "QScrollBar::handle:vertical {    border: 1px solid black;    border-radius: 5px;    background: rgb(0,0,0);    min-height: 20px;}"
      "QScrollBar::add-line:vertical {    background: black;    height: 0px;    subcontrol-position: bottom;    subcontrol-origin: margin;}"
      "QScrollBar::sub-line:vertical {    background: black;    height: 0px;    subcontrol-position: top;    subcontrol-origin: margin;}"));
  view->horizontalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:horizontal {    border: none;    background-color:rgb(47,47,47);    height:11px;        margin: 0px 0px 0px 0px;}"
      "QScrollBar::handle:horizontal {    border: 1px solid black;    border-radius: 5px;    background: rgb(0,0,0);    min-width: 20px;}"
      "QScrollBar::add-line:horizontal {    background: black;    width: 0px;    subcontrol-position: left;    subcontrol-origin: margin;}"
      "QScrollBar::sub-line:horizontal {    background: black;    width: 0px;    subcontrol-position: right;    subcontrol-origin: margin;}"));
}
}
