#pragma once

#include <QObject>

namespace sorbel {

// Tells when the machine has woken from suspend or hibernation: logind's
// PrepareForSleep(false) on the system bus. Where there is no system bus or
// no logind it never tells, and nothing else changes.
class ResumeWatch : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatch(QObject* parent = nullptr);

signals:
    void resumed();

private slots:
    void OnPrepareForSleep(bool sleeping);
};

}  // namespace sorbel
