#pragma once
// A QProcess whose child cannot outlive its owner, inherits no descriptor of it, and may
// run under an address-space limit.
#include <QProcess>

#include <vector>

namespace orv
{
// The child gets SIGINT when the thread that started it ends (also when the owner is
// killed or crashes), and every descriptor of the owner but the three standard ones (and
// those it is told to keep) is closed at exec. Start it from a thread that lives as long as the child should.
class child_process : public QProcess
{
  Q_OBJECT
public:
  explicit child_process(QObject* parent = nullptr);

  // Sends SIGINT to a running child: the quit that lets ExifTool clean up after itself.
  void interrupt();
  // Caps the address space of children started from now on at `bytes` (0: no cap), set in
  // the child before exec: an allocation beyond it fails there, not in the owner.
  void set_address_space_limit(quint64 bytes) { address_space_limit = bytes; }
  // Descriptors of the owner that children started from now on keep, under the same numbers,
  // beside the three standard ones; the child learns them from its arguments.
  void keep_descriptors(std::vector<int> descriptors) { kept_descriptors = std::move(descriptors); }

protected:
  // Runs in the child between fork and exec: async-signal-safe calls only.
  void setupChildProcess() override;

private:
  const qint64 owner_pid;
  quint64 address_space_limit = 0;
  std::vector<int> kept_descriptors;
};
}
