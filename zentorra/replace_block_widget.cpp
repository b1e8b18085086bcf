/*
 * Keeps a map from search text to replacement next to a row of chip labels in a flow layout, one
 * chip per search text, each chip holding its pair in dynamic properties. Pairs arrive through
 * add_replacement or load_block_list and leave by key, by Delete on the selected chips, or by
 * dragging a chip out of the widget; each removal takes the chip out of the layout and its pair
 * out of the map. Press, move and release together drive selection and dragging through
 * dragged_block and last_mouse_pos. Changes are announced through blocks_changed.
 */
#include "replace_block_widget.h"

#include "FlowLayout.h"
#include "chip_drag.h"
#include "orv/message_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

const char* const replace_block_widget::prop_replace_what = "replace_what";
const char* const replace_block_widget::prop_replace_with = "replace_with";
const char* const replace_block_widget::prop_is_selected = "is_selected";
const QString replace_block_widget::stylesheet_block_normal = QString::fromLatin1(chip_drag::style_normal);
const QString replace_block_widget::stylesheet_block_selected = QString::fromLatin1(chip_drag::style_selected);

replace_block_widget::replace_block_widget(QWidget* parent) : QWidget(parent)
{
  flow_layout = new FlowLayout(this, -1, -1, -1);
  flow_layout->setContentsMargins(3, 3, 0, 0);
  flow_layout->setSpacing(0);
  setLayout(flow_layout);
  insertion_indicator = chip_drag::make_insertion_marker(this);
}

void replace_block_widget::add_replacement(const QString& search, const QString& replacement, bool quiet)
{
  // Three cases: an unknown search text adds a pair and a chip; the same pair returns at once,
  // without a signal; a different replacement overwrites the pair and relabels its chip only when
  // quiet or confirmed.
  const auto known = replacements.constFind(search);
  if (known == replacements.constEnd()) {
    replacements.insert(search, replacement);
    add_chip(search, replacement);
  } else if (known.value() == replacement) {
    return;
  } else if (quiet || confirm_overwrite(search, replacement)) {
    replacements.insert(search, replacement);
    // The chip lookup may find nothing, so the relabel is guarded.
    if (QLabel* chip = chip_for(search))
      update_qlabel_info(chip, search, replacement);
  }
  if (!quiet)
    emit blocks_changed();
}

bool replace_block_widget::confirm_overwrite(const QString& search, const QString& replacement)
{
  const QString text = tr("Do you want to replace the current substitution for '%1' ('%2') with '%3'?")
                           .arg(search, replacements.value(search), replacement);
  return orv::message_box::question(this, tr("Replace substitution?"), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::NoButton) == QMessageBox::Yes;
}

void replace_block_widget::add_chip(const QString& search, const QString& replacement)
{
  QLabel* chip = chip_drag::make_chip(stylesheet_block_normal);
  chip->setProperty(prop_is_selected, false);
  update_qlabel_info(chip, search, replacement);
  flow_layout->addWidget(chip);
}

void replace_block_widget::remove_replacement(const QString& search)
{
  // A search text that no chip shows is only dropped from the map, and no signal goes out.
  QLabel* chip = chip_for(search);
  if (!chip) {
    replacements.remove(search);
    return;
  }
  do_remove_replacement_label(chip);
  emit blocks_changed();
}

QList<presets_model::replacement_block_type> replace_block_widget::build_block_list() const
{
  QList<presets_model::replacement_block_type> pairs;
  // Reads the chips rather than the map because a QMap iterates in key order, while this list must
  // follow the display order that dragging changes.
  for (const QLabel* chip : chips())
    pairs.append({chip->property(prop_replace_what).toString(), chip->property(prop_replace_with).toString()});
  return pairs;
}

void replace_block_widget::load_block_list(const QList<presets_model::replacement_block_type>& pairs)
{
  // Both steps are silent, so the load sends one signal. Quiet adds also skip the dialog, so a
  // repeated search text keeps its last replacement: ("a","x") then ("a","y") leaves one chip
  // reading "a to y".
  clear_widget();
  for (const auto& pair : pairs)
    add_replacement(pair.first, pair.second, true);
  emit blocks_changed();
}

void replace_block_widget::clear()
{
  clear_widget();
  emit blocks_changed();
}

void replace_block_widget::clear_widget()
{
  replacements.clear();
  dragged_block = nullptr;
  // Every QLabel child is dropped, including removed chips still waiting for deletion. The
  // insertion marker is kept because it is made once, in the constructor.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label == insertion_indicator)
      continue;
    flow_layout->removeWidget(label);
    label->deleteLater();
  }
}

void replace_block_widget::clear_selection()
{
  for (QLabel* chip : chip_drag::selected_chips(chips(), prop_is_selected))
    set_chip_selected(chip, false);
}

void replace_block_widget::update_qlabel_info(QLabel* chip, const QString& search, const QString& replacement)
{
  // An empty replacement means the search text is deleted: ("_", "") reads "Delete _".
  chip->setText(replacement.isEmpty() ? tr("Delete %1").arg(search) : tr("%1 to %2").arg(search, replacement));
  chip->setProperty(prop_replace_what, search);
  chip->setProperty(prop_replace_with, replacement);
}

void replace_block_widget::do_remove_replacement_label(QLabel* chip)
{
  flow_layout->removeWidget(chip);
  // The map key comes from the chip's own property, so it stays right after a relabel.
  replacements.remove(chip->property(prop_replace_what).toString());
  chip->deleteLater();
}

void replace_block_widget::handle_insertion_indicator(bool show)
{
  if (show) {
    // The marker goes to the last position recorded by the press and move handlers.
    chip_drag::show_insertion_marker(flow_layout, insertion_indicator, last_mouse_pos);
    return;
  }
  chip_drag::hide_insertion_marker(flow_layout, insertion_indicator);
  flow_layout->invalidate();
}

// Chips still in the layout: a removed chip waits outside it for deletion.
QList<QLabel*> replace_block_widget::chips() const
{
  return chip_drag::layout_chips(flow_layout, insertion_indicator);
}

QLabel* replace_block_widget::chip_for(const QString& search) const
{
  for (QLabel* chip : chips()) {
    if (chip->property(prop_replace_what).toString() == search)
      return chip;
  }
  return nullptr;
}

void replace_block_widget::set_chip_selected(QLabel* chip, bool selected)
{
  chip_drag::set_selected(chip, prop_is_selected, selected, stylesheet_block_normal, stylesheet_block_selected);
}

void replace_block_widget::mousePressEvent(QMouseEvent* event)
{
  // A press on empty space clears the selection. A Ctrl-press toggles the chip and clears
  // dragged_block, so the move and release that follow do nothing.
  dragged_block = chip_drag::chip_at(this, flow_layout, insertion_indicator, event->pos());
  if (!dragged_block) {
    clear_selection();
  } else if (QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) {
    set_chip_selected(dragged_block, !chip_drag::is_selected(dragged_block, prop_is_selected));
    dragged_block = nullptr;
  } else {
    // Anchors the first move's offset.
    last_mouse_pos = event->pos();
  }
  event->accept();
}

void replace_block_widget::mouseMoveEvent(QMouseEvent* event)
{
  event->accept();
  if (!dragged_block)
    return;
  // Moves the chip by the offset since the previous event. The flag is passed by reference, so it
  // can tell release whether the chip left the layout.
  chip_drag::drag_chip(flow_layout, dragged_block, dragged_block_in_layout, event->pos() - last_mouse_pos);
  last_mouse_pos = event->pos();
  handle_insertion_indicator(true);
}

void replace_block_widget::mouseReleaseEvent(QMouseEvent* event)
{
  event->accept();
  if (!dragged_block)
    return;
  handle_insertion_indicator(false);
  // A chip that never left the layout was clicked: it becomes the only selected chip.
  if (dragged_block_in_layout) {
    clear_selection();
    if (!chip_drag::is_selected(dragged_block, prop_is_selected))
      set_chip_selected(dragged_block, true);
  } else {
    finish_drag();
  }
  dragged_block = nullptr;
}

void replace_block_widget::finish_drag()
{
  // Resets the flag for the next press. A drop outside the widget removes the pair, and a drop
  // inside signals only when the layout reports a change.
  dragged_block_in_layout = true;
  if (!chip_drag::dropped_inside(this, dragged_block)) {
    do_remove_replacement_label(dragged_block);
    emit blocks_changed();
  } else if (chip_drag::drop_into_layout(flow_layout, insertion_indicator, dragged_block)) {
    emit blocks_changed();
  }
}

void replace_block_widget::keyPressEvent(QKeyEvent* event)
{
  event->accept();
  if (!chip_drag::is_delete_key(event))
    return;
  // Collected before any removal, because each removal takes a chip out of the list that chips()
  // returns.
  const QList<QLabel*> doomed = chip_drag::selected_chips(chips(), prop_is_selected);
  for (QLabel* chip : doomed)
    do_remove_replacement_label(chip);
  if (!doomed.isEmpty())
    emit blocks_changed();
}

void replace_block_widget::focusInEvent(QFocusEvent* event)
{
  event->accept();
}

void replace_block_widget::focusOutEvent(QFocusEvent* event)
{
  event->accept();
}
