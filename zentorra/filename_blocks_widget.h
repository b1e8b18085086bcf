#pragma once
#include "presets_model.h"

#include <QPoint>
#include <QVariant>
#include <QWidget>

class FlowLayout;
class QLabel;

// Dynamic properties of a block chip: its presets_model::filename_block_type, and whether
// it is selected (missing reads as false).
inline constexpr char property_filename_block[] = "filename_block";
inline constexpr char is_block_selected[] = "block_selected";

// Editor of the new file name: one chip per block in a wrapping row. Click selects,
// Ctrl-click toggles, dragging reorders (or removes, when dropped outside), Delete and
// Backspace remove the selection, double-clicking a text chip edits its text.
class filename_blocks_widget : public QWidget
{
  Q_OBJECT
public:
  static const QString stylesheet_filename_block_normal;
  static const QString stylesheet_filename_block_selected;

  explicit filename_blocks_widget(QWidget* parent = nullptr);

  void add_filename_block(int kind, const QVariant& value, bool notify);
  void load_block_list(const QList<presets_model::filename_block_type>& blocks);
  // The blocks in display order.
  QList<presets_model::filename_block_type> build_block_list() const;
  void clear();
  // Deletes every chip at once; emits nothing.
  void clear_widget();
  void handle_insertion_indicator(bool show);

  // The chip caption of a block; empty for unknown kinds and sub-codes.
  static QString block_caption(int kind, const QVariant& value);

public slots:
  void slot_clear_selection(bool silent);

signals:
  void filename_blocks_changed();
  void block_selected(int type);
  void block_deselected();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Accept the focus change only: grabbing the X keyboard would freeze the whole display,
  // and a focused editor receives its key events anyway.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QList<QLabel*> chips() const;
  void set_chip_selected(QLabel* chip, bool selected);
  void toggle_chip(QLabel* chip);
  void finish_drag();
  void edit_text_chip(QLabel* chip);

  QPoint last_mouse_pos;
  bool dragged_block_in_layout = true;
  FlowLayout* flow_layout = nullptr;
  QLabel* insertion_indicator = nullptr;
  QLabel* dragged_block = nullptr;
};
