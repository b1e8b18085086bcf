#pragma once
#include <QLayout>
#include <QList>
#include <QStyle>

class QLayoutItem;
class QWidget;

// Places its items left to right in their preferred sizes and wraps to a new row when
// the next item would pass the right edge; its height depends on the width it gets.
class FlowLayout : public QLayout
{
public:
  // A margin or spacing of -1 leaves the value to the style (or the parent layout).
  FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
  explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  Qt::Orientations expandingDirections() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // Index must lie in [0, count()]; the widget becomes a child of the parent widget.
  void insertWidget(int index, QWidget* widget);

  int horizontalSpacing() const;
  int verticalSpacing() const;

private:
  int doLayout(const QRect& rect, bool testOnly) const;
  int smartSpacing(QStyle::PixelMetric pm) const;
  int itemSpacing(QLayoutItem* item, int layoutSpacing, Qt::Orientation orientation) const;
  int commonMargin() const;

  QList<QLayoutItem*> items;
  int horizontalSpace;
  int verticalSpace;
};
