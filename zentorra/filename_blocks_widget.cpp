/*
 * Shows the file-name blocks as label chips in a FlowLayout and lets the user edit them with mouse
 * and keyboard. Each chip carries its block (kind and value) as a dynamic property, and
 * build_block_list reads those back in layout order, so the layout is the only record of the
 * blocks. A press picks a chip and moving drags it through the chip_drag helpers while an
 * insertion marker shows the target. On release the chip is selected, or dropped at the marker, or
 * deleted. Every change to the list emits filename_blocks_changed.
 */
#include "filename_blocks_widget.h"

#include "FlowLayout.h"
#include "chip_drag.h"
#include "file_name_validator.h"
#include "orv/input_dialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace
{
// Captions of kinds 2 to 7, indexed by sub-code - 1.
const QList<QList<const char*>>& sub_code_captions()
{
  // QT_TRANSLATE_NOOP only marks these strings. block_caption passes them to tr at lookup, so
  // their context must stay "filename_blocks_widget".
  static const QList<QList<const char*>> captions = {
      {QT_TRANSLATE_NOOP("filename_blocks_widget", "<original filename>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<original filename without numbers>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<only numbers from original filename>")},
      {QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: DD"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: MM"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: YYYY"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: YYYY-MM-DD"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: DD-MM-YYYY"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: YYYY_MM_DD"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: DD_MM_YYYY"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: YYYY.MM.DD"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: DD.MM.YYYY"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Date: YY")},
      {QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (HH)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (MM)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (SS)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (HH-MM)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (HH_MM)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "Time: (HH.MM)")},
      {QT_TRANSLATE_NOOP("filename_blocks_widget", "_"), QT_TRANSLATE_NOOP("filename_blocks_widget", "-"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "."), QT_TRANSLATE_NOOP("filename_blocks_widget", ","),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "'space'")},
      {QT_TRANSLATE_NOOP("filename_blocks_widget", "<fstop>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<iso>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<focal length>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<lens>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<camera>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<resolution (a x b)>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<resolution (MP)>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<shutter speed (s)>"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", "<user comment>")},
      {QT_TRANSLATE_NOOP("filename_blocks_widget", ".(as is)"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".FORMAT"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".format"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".jpeg -> .jpg"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".jpg -> .jpeg"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".tiff -> .tif"),
       QT_TRANSLATE_NOOP("filename_blocks_widget", ".tif -> .tiff")}};
  return captions;
}

int block_kind(const QLabel* chip)
{
  return chip->property(property_filename_block).value<presets_model::filename_block_type>().first;
}
}

const QString filename_blocks_widget::stylesheet_filename_block_normal = QString::fromLatin1(chip_drag::style_normal);
const QString filename_blocks_widget::stylesheet_filename_block_selected = QString::fromLatin1(chip_drag::style_selected);

filename_blocks_widget::filename_blocks_widget(QWidget* parent) : QWidget(parent)
{
  flow_layout = new FlowLayout(this, -1, -1, -1);
  setLayout(flow_layout);
  // The insertion marker is a QLabel child too, which is why clear_widget and chips() skip it.
  insertion_indicator = chip_drag::make_insertion_marker(this);
}

QString filename_blocks_widget::block_caption(int kind, const QVariant& value)
{
  // Text blocks show their text as it is. Number blocks show "first(second)", so a pair (1, 3)
  // gives "1(3)". Every other kind looks up a fixed caption.
  if (kind == filename_block_kind::text)
    return value.toString();
  if (kind == filename_block_kind::number) {
    const auto number = value.value<presets_model::number_block_type>();
    return tr("%1(%2)").arg(number.first).arg(number.second);
  }
  // QList::value gives an empty list for an unknown kind and nullptr for an unknown sub-code, so
  // both end as an empty caption. Example: a kind one above current_name with value 4 gives "Date:
  // YYYY-MM-DD".
  const QList<const char*> captions = sub_code_captions().value(kind - filename_block_kind::current_name);
  const char* caption = captions.value(value.toInt() - 1, nullptr);
  return caption ? tr(caption) : QString();
}

void filename_blocks_widget::add_filename_block(int kind, const QVariant& value, bool notify)
{
  QLabel* chip = chip_drag::make_chip(stylesheet_filename_block_normal);
  flow_layout->addWidget(chip);
  chip->setProperty(property_filename_block, QVariant::fromValue(presets_model::filename_block_type(kind, value)));
  chip->setText(block_caption(kind, value));
  // load_block_list passes false, so a whole load emits once instead of once per block.
  if (notify)
    emit filename_blocks_changed();
}

void filename_blocks_widget::load_block_list(const QList<presets_model::filename_block_type>& blocks)
{
  // clear_widget emits nothing, so a load produces exactly one filename_blocks_changed, even for
  // an empty list.
  clear_widget();
  for (const auto& block : blocks)
    add_filename_block(block.first, block.second, false);
  emit filename_blocks_changed();
}

QList<presets_model::filename_block_type> filename_blocks_widget::build_block_list() const
{
  QList<presets_model::filename_block_type> blocks;
  for (const QLabel* chip : chips())
    blocks.append(chip->property(property_filename_block).value<presets_model::filename_block_type>());
  return blocks;
}

void filename_blocks_widget::clear()
{
  clear_widget();
  emit filename_blocks_changed();
}

void filename_blocks_widget::clear_widget()
{
  // dragged_block is reset first, because the chip it points to may be among those deleted here.
  dragged_block = nullptr;
  // findChildren also finds chips that are outside the layout, such as one dragged out. They are
  // deleted at once here, unlike the deleteLater used elsewhere.
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label != insertion_indicator)
      delete label;
  }
}

void filename_blocks_widget::slot_clear_selection(bool silent)
{
  // silent only suppresses block_deselected, which is otherwise emitted once per selected chip.
  // The chips are deselected either way.
  for (QLabel* chip : chip_drag::selected_chips(chips(), is_block_selected)) {
    if (!silent)
      emit block_deselected();
    set_chip_selected(chip, false);
  }
}

void filename_blocks_widget::handle_insertion_indicator(bool show)
{
  if (show) {
    // The marker is placed at last_mouse_pos, so callers update that field before showing it.
    chip_drag::show_insertion_marker(flow_layout, insertion_indicator, last_mouse_pos);
    return;
  }
  chip_drag::hide_insertion_marker(flow_layout, insertion_indicator);
  // Updating the layout lets it place the chips again once the marker is gone.
  flow_layout->update();
}

// Chips still in the layout: a chip dragged out or deleted waits outside it for deletion.
QList<QLabel*> filename_blocks_widget::chips() const
{
  return chip_drag::layout_chips(flow_layout, insertion_indicator);
}

void filename_blocks_widget::set_chip_selected(QLabel* chip, bool selected)
{
  chip_drag::set_selected(chip, is_block_selected, selected, stylesheet_filename_block_normal,
                          stylesheet_filename_block_selected);
}

void filename_blocks_widget::toggle_chip(QLabel* chip)
{
  set_chip_selected(chip, !chip_drag::is_selected(chip, is_block_selected));
}

void filename_blocks_widget::mousePressEvent(QMouseEvent* event)
{
  // There are three cases. A press on empty space clears the selection. A Ctrl-press toggles the
  // chip and starts no drag. A plain press announces the chip's kind and records the start point
  // of a drag.
  dragged_block = chip_drag::chip_at(this, flow_layout, insertion_indicator, event->pos());
  if (!dragged_block) {
    slot_clear_selection(false);
  } else if (QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier)) {
    toggle_chip(dragged_block);
    dragged_block = nullptr;
  } else {
    emit block_selected(block_kind(dragged_block));
    last_mouse_pos = event->pos();
  }
  event->accept();
}

void filename_blocks_widget::mouseMoveEvent(QMouseEvent* event)
{
  event->accept();
  if (!dragged_block)
    return;
  // Only the offset since the previous event is passed, so last_mouse_pos must move along with
  // each step.
  chip_drag::drag_chip(flow_layout, dragged_block, dragged_block_in_layout, event->pos() - last_mouse_pos);
  last_mouse_pos = event->pos();
  handle_insertion_indicator(true);
}

void filename_blocks_widget::mouseReleaseEvent(QMouseEvent* event)
{
  event->accept();
  if (!dragged_block)
    return;
  handle_insertion_indicator(false);
  // If the flag is still true, the chip never left the layout, so the press and release act as a
  // click and the chip becomes the only selected one.
  if (dragged_block_in_layout) {
    slot_clear_selection(false);
    if (!chip_drag::is_selected(dragged_block, is_block_selected))
      set_chip_selected(dragged_block, true);
  } else {
    finish_drag();
  }
  dragged_block = nullptr;
}

void filename_blocks_widget::finish_drag()
{
  // The flag is reset first, so the next press starts from "in layout".
  dragged_block_in_layout = true;
  // A chip released outside the widget is removed from the list and deleted later. A chip released
  // inside is placed at the marker, and the change is reported only when drop_into_layout says
  // something moved.
  if (!chip_drag::dropped_inside(this, dragged_block)) {
    flow_layout->removeWidget(dragged_block);
    dragged_block->deleteLater();
    emit filename_blocks_changed();
  } else if (chip_drag::drop_into_layout(flow_layout, insertion_indicator, dragged_block)) {
    emit filename_blocks_changed();
  }
}

void filename_blocks_widget::mouseDoubleClickEvent(QMouseEvent* event)
{
  QLabel* chip = chip_drag::chip_at(this, flow_layout, insertion_indicator, event->pos());
  // Only text blocks can be edited by double-click; other kinds ignore it.
  if (chip && block_kind(chip) == filename_block_kind::text)
    edit_text_chip(chip);
}

// The new text passes the file-name validator's fixup, so no block can put a path
// separator or another forbidden character into a name.
void filename_blocks_widget::edit_text_chip(QLabel* chip)
{
  const QString old_text = chip->property(property_filename_block).value<presets_model::filename_block_type>().second.toString();
  bool ok = false;
  QString text = orv::input_dialog::get_text(this, tr("Edit Block"), tr("New text:"), QLineEdit::Normal, old_text,
                                             &ok, Qt::Window, Qt::ImhNone);
  // A cancelled dialog leaves the block untouched and emits nothing.
  if (!ok)
    return;
  // fixup deletes forbidden characters instead of refusing the text. The result may be empty, and
  // the block is then kept with empty text.
  file_name_validator().fixup(text);
  chip->setProperty(property_filename_block,
                    QVariant::fromValue(presets_model::filename_block_type(filename_block_kind::text, text)));
  chip->setText(text);
  emit filename_blocks_changed();
}

void filename_blocks_widget::keyPressEvent(QKeyEvent* event)
{
  event->accept();
  // Every other key is still accepted, so it does not travel on to the parent widget.
  if (!chip_drag::is_delete_key(event))
    return;
  // The list is taken before removal, because removing changes what chips() returns.
  const QList<QLabel*> doomed = chip_drag::selected_chips(chips(), is_block_selected);
  for (QLabel* chip : doomed) {
    flow_layout->removeWidget(chip);
    chip->deleteLater();
  }
  // Pressing Delete with nothing selected emits nothing.
  if (!doomed.isEmpty())
    emit filename_blocks_changed();
}

void filename_blocks_widget::focusInEvent(QFocusEvent* event)
{
  event->accept();
}

void filename_blocks_widget::focusOutEvent(QFocusEvent* event)
{
  event->accept();
}
