#pragma once
// The ExifTool client: one stay-open ExifTool process on the thread "Exiftol IO Worker",
// a few commands written ahead (ExifTool answers in order), requests served first in first out.
#include "orv/exif_tag_map.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace orv
{
class exiftool_worker;

enum class exif_error
{
  timeout = 0,        // the reply did not arrive within the waiting time
  process_failed = 1, // ExifTool is not running, could not be written to, or ended
};

// Handle of one command. The worker completes or fails it on the ExifTool thread; the
// requester waits on it with `await` on its own thread. Shared by both through
// std::shared_ptr, so it is released as soon as neither needs it any more.
class exif_response : public QObject
{
  Q_OBJECT
public:
  explicit exif_response(int id);
  ~exif_response() override;

  int get_id() const { return id; }

  // Waits up to `time_ms` for the reply, processing the calling thread's events other
  // than user input after every 10 ms of waiting. True when the reply arrived and the
  // handle is not aborted. Running out of time emits `error(timeout)` and `finished`.
  // When it returns for a reply or a failure, that outcome's signals have been emitted
  // (queued ones posted to their receivers).
  bool await(int time_ms);
  void abort();
  // Reply arrived and not aborted.
  bool is_ready() const;
  // The reply bytes; empty until the reply arrived.
  QByteArray get_data() const;
  // The file a read names, whose path gives the tags ExifTool derives from it. Set before
  // the handle reaches the worker, which only names it in the log.
  void set_source_path(const QString& path) { source = path; }
  const QString& source_path() const { return source; }

  // Worker side: stores the reply, then (unless aborted) marks ready, emits `ready` and
  // `finished`, and only then ends a running `await`.
  void complete(const QByteArray& reply);
  void mark_ready();
  // Unless aborted: clears ready, emits `error` and `finished`. Any error other than
  // a timeout then also ends a running `await`.
  void mark_error(orv::exif_error error_code);

signals:
  void ready(orv::exif_response* request);
  void error(orv::exif_error error_code);
  void finished();

private:
  bool settled() const;
  void settle();
  void wake_waiter();

  const int id;
  std::atomic<bool> ready_flag{false};
  std::atomic<bool> aborted_flag{false};
  std::atomic<bool> settled_flag{false}; // replied or failed, signals emitted
  mutable std::mutex mutex; // guards data and pairs with `wake`
  std::condition_variable wake;
  QByteArray data;
  QString source;
};

using exif_response_ptr = std::shared_ptr<exif_response>;

// The client's static interface. Never instantiated.
class exiftool : public QObject
{
  Q_OBJECT
public:
  // ExifTool's address space, capped before it starts: it inflates every compressed text
  // of a PNG, so a 2 MB file can take it to gigabytes. Its own peak (VmPeak, stay-open with
  // our arguments) was 20-37 MB on a 6000 x 4000 JPEG with EXIF, a thumbnail and a 2.6 MB
  // ICC profile, a 290 MB four-page TIFF, a 48 MB DNG and a PNG with a few texts, and 72 MB
  // on a JPEG with 5 MB of XMP: the cap is about 14 times the first and 7 times the last.
  static constexpr quint64 address_space_limit = quint64(512) << 20;

  // Queues `command` (argument lines in UTF-8, each ending with a line feed) and returns
  // its handle, whose source path is `source` (the file the command is about, named in the
  // log when ExifTool dies on it). Without a worker the handle is failed at once.
  static exif_response_ptr start_task(const QByteArray& command, const QString& source = QString());

  // All tags of `path`; empty on failure or when the path holds a NUL character.
  static exif_tag_map read_tags(const QString& path, bool group_names = false, bool print = false);
  // read_tags in two halves, so that a caller can keep several reads in flight (ExifTool
  // answers in order): the start sends the command (nullptr when the path holds a NUL
  // character), the finish waits for its reply and parses it (empty on failure).
  static exif_response_ptr start_read_tags(const QString& path, bool group_names = false);
  static exif_tag_map finish_read_tags(const exif_response_ptr& response);
  static exif_tag_map read_specific_tags(const QString& path, const std::vector<QString>& tag_names);
  // How a metadata write ended.
  enum class rewrite
  {
    written,     // ExifTool took the command and reported no failure
    not_written, // ExifTool reported that the file was not updated, or the command could not be made
    no_reply,    // no reply in time, or ExifTool failed or ended: the file may be half rewritten
  };
  // Writes `tags` into the file in place. Values are written byte for byte; a path, key or
  // value holding a NUL character is not written. Without a reply in time, ExifTool is ended
  // before this returns (the next request starts it again), so the command never runs later;
  // commands of other requests still in flight then fail.
  static rewrite rewrite_tags(const QString& path, const exif_tag_map& tags);
  // rewrite_tags, true only for `written`.
  static bool write_tags(const QString& path, const exif_tag_map& tags);
  // Sets "Software" and "CreatorTool" to "<organisation> - <application>".
  static void set_application_info(exif_tag_map& tags);
  static bool write_application_info_to_exif(const QString& path);

  // A copy of `tags` without the names ExifTool must not be asked to write.
  static exif_tag_map remove_nonwriteable_tags(const exif_tag_map& tags, bool keep_filename);

  // Stops ExifTool and ends its thread; the next request starts both again.
  static void shutdown();
  static void verbose(bool value = true);
  static void do_ping(bool value = true);

  // Test seam: the script the next started worker runs ("" = the bundle path, else
  // `exiftool` on PATH) and the waiting time of read and write requests.
  static void set_script_for_tests(const QString& script, int request_timeout_ms = 60000);

private:
  exiftool() = default;
};

// Creates the ExifTool thread and worker and starts ExifTool, once; later calls (from
// any thread) return at once while the worker exists. Where the thread can't be started (the
// user's process limit) nothing is made, with a warning: requests fail until a later call
// (each request makes one) can start it.
void exiftool_worker_init();
}

Q_DECLARE_METATYPE(orv::exif_error)
