#pragma once
// Labels: one its owner may paint, and one that reports clicks.
#include <QLabel>

#include <functional>

namespace orv
{
class label : public QLabel
{
public:
  explicit label(const QString& text = QString(), QWidget* parent = nullptr);

  // When set, paints the label instead of QLabel.
  std::function<void(QPainter&)> custom_paint;

protected:
  void paintEvent(QPaintEvent* event) override;
};

// Emits clicked() on every left press; when `clickable`, shows the pointing hand and
// underlines its text while hovered.
class clickable_label : public QLabel
{
  Q_OBJECT
public:
  explicit clickable_label(const QString& text = QString(), bool clickable = true, QWidget* parent = nullptr);
  void apply_style(bool underline);

  bool clickable;
  // The modifiers of the press in progress; none otherwise.
  Qt::KeyboardModifiers current_modifiers;

signals:
  void clicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
};
}
