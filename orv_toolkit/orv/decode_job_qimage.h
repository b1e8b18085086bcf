#pragma once
// Qt's image readers as the decoder helper runs them (and a benchmark in its own process), and
// the hand-over of their picture from the helper.
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orv
{
class decode_helper_run;

struct qimage_job_options
{
  QByteArray format;           // Qt's reader of this format alone reads the data
  bool auto_transform = false; // turned upright by its own orientation
  QSize shown_in;              // valid: decoded at the size shown_size gives in it, where the reader can
  QImage::Format convert_to = QImage::Format_Invalid; // valid: converted to it, in place where Qt can
  Qt::ImageConversionFlags convert_flags = Qt::AutoColor; // the conversion's
  std::string subject = "Image"; // names the decode in its messages
};

// The size a picture of `source` size is shown at in `area`: a landscape picture at the area's
// width, any other at its height, each side rounded to the nearest pixel as Qt's fast scaling
// does; (0, 0) when a side rounds to 0 or `source` is empty.
QSize shown_size(QSize source, QSize area);

// The size a reader that decodes at reduced size decodes a picture stored at `stored` at to show
// it in `area` (`swapped`: its orientation turns it by 90 degrees): `stored` itself where
// showing it takes no reduction.
QSize shown_decode_size(QSize stored, bool swapped, QSize area);

// Where a decode may put its picture: an image of that size and format (a reader that decodes
// into it skips a copy), or a null image.
using qimage_target = std::function<QImage(QSize size, QImage::Format format)>;

// Qt's reader on the data, with the options. Null for data it can't read (no message, as
// QImageReader::read), and when it runs out of memory (then `refusal` says so). A picture
// decoded at full size is offered `target`, where given.
QImage qimage_job(const unsigned char* data, std::size_t size, const qimage_job_options& options, std::string& refusal,
                  const qimage_target& target = {});

// The options as the job's arguments, and back; false for arguments that are no options.
std::vector<std::string> qimage_job_arguments(const qimage_job_options& options);
bool qimage_job_options_of(const std::vector<std::string>& arguments, qimage_job_options& options);

// In the helper: qimage_job's picture written to `output_fd`, and the reply line.
std::string qimage_job_reply(const std::vector<std::string>& arguments, const unsigned char* data, std::size_t size,
                             int output_fd);

// In the program: the picture the helper handed over after a run that replied "ok", kept in the
// memory it was handed over in. Empty `refusal` unless the reply or the output makes no sense.
QImage qimage_of_reply(decode_helper_run& run, std::string& refusal);

// Loads every Qt image format plugin now, once a process. Qt reads its list of plugins once and
// keeps out for good a plugin whose file it could not open or load then (no descriptor free):
// the program loads them as it starts, not in the first load, which may meet no descriptor.
void load_qt_image_plugins();

// In the helper: loads Qt's image format plugins, and sends Qt's messages, capped for each
// decode, to standard error marked for the program (decode_helper_protocol.h). Once a process.
void prepare_qt_readers();
}
