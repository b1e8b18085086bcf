#pragma once
// A QProcess whose child cannot outlive its owner and inherits no descriptor of it.
#include <QProcess>

namespace orv
{
// The child gets SIGINT when the thread that started it ends (also when the owner is
// killed or crashes), and every descriptor of the owner but the three standard ones is
// closed at exec. Start it from a thread that lives as long as the child should.
class child_process : public QProcess
{
  Q_OBJECT
public:
  explicit child_process(QObject* parent = nullptr);

  // Sends SIGINT to a running child: the quit that lets ExifTool clean up after itself.
  void interrupt();

protected:
  // Runs in the child between fork and exec: async-signal-safe calls only.
  void setupChildProcess() override;

private:
  const qint64 owner_pid;
};
}
