#pragma once
// Dark radio buttons and check boxes with the toolkit's indicator images.
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QRadioButton>

namespace orv
{
class radio : public QRadioButton
{
  Q_OBJECT
public:
  explicit radio(const QString& text = QString(), QWidget* parent = nullptr);
  // Sets the style sheet with the current `spacing`.
  void init();

  int spacing = 4;
};

class checkbox : public QCheckBox
{
  Q_OBJECT
public:
  explicit checkbox(const QString& text = QString(), QWidget* parent = nullptr, bool checked = false);

  // Restyles the box. Indicator: both images when both are given; only the checked one
  // with the toolkit's unchecked images; without images the toolkit's images when
  // `indicator` is transparent black (0,0,0,0), else a box filled with `indicator`.
  void init(int spacing, const QColor& indicator, const QString& checked_image, const QString& unchecked_image,
            const QColor& text_color);
};

// Paints its indicator from the three images, 14 pixels high, over the styled box.
class checkbox_flat : public checkbox
{
  Q_OBJECT
public:
  using checkbox::checkbox;

  QImage checked_image;
  QImage unchecked_image;
  QImage disabled_image;

protected:
  void paintEvent(QPaintEvent* event) override;
};
}
