#pragma once
#include "presets_model.h"

#include <QMap>
#include <QPoint>
#include <QString>
#include <QWidget>

class FlowLayout;
class QLabel;

// Editor of the search-and-replace pairs: one chip per search text, handled like the
// block editor's chips (click, Ctrl-click, drag to reorder or out to remove, Delete).
class replace_block_widget : public QWidget
{
  Q_OBJECT
public:
  static const char* const prop_replace_what;
  static const char* const prop_replace_with;
  static const char* const prop_is_selected;
  static const QString stylesheet_block_normal;
  static const QString stylesheet_block_selected;

  explicit replace_block_widget(QWidget* parent = nullptr);

  // A known search text with another replacement asks first, unless quiet; a known pair
  // changes nothing. Emits blocks_changed unless quiet or nothing changed.
  void add_replacement(const QString& search, const QString& replacement, bool quiet);
  void remove_replacement(const QString& search);
  // The pairs in display order.
  QList<presets_model::replacement_block_type> build_block_list() const;
  void load_block_list(const QList<presets_model::replacement_block_type>& pairs);
  void clear();
  // Removes every chip and pair; emits nothing.
  void clear_widget();
  // Emits nothing.
  void clear_selection();
  static void update_qlabel_info(QLabel* chip, const QString& search, const QString& replacement);
  void do_remove_replacement_label(QLabel* chip);
  void handle_insertion_indicator(bool show);

signals:
  void blocks_changed();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Accept the focus change only: grabbing the X keyboard would freeze the whole display,
  // and a focused editor receives its key events anyway.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QList<QLabel*> chips() const;
  QLabel* chip_for(const QString& search) const;
  void add_chip(const QString& search, const QString& replacement);
  bool confirm_overwrite(const QString& search, const QString& replacement);
  void set_chip_selected(QLabel* chip, bool selected);
  void finish_drag();

  QMap<QString, QString> replacements;
  FlowLayout* flow_layout = nullptr;
  QLabel* dragged_block = nullptr;
  QLabel* insertion_indicator = nullptr;
  bool dragged_block_in_layout = true;
  QPoint last_mouse_pos;
};
