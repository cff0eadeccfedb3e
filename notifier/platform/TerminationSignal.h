#pragma once

#include <QObject>

class QSocketNotifier;

namespace sorbel {

// Turns SIGTERM into a Qt signal on the event loop (self-pipe), so that the
// program ends the way it ends with the session: no question, LED off. One
// instance at a time; the previous handler comes back on destruction.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void terminationRequested();

private:
    void Drain();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace sorbel
