/*
 * Launches weston in the constructor and blocks until it can be used, then answers questions about
 * its windows by running the weston-debug tool. The temporary folder ties the parts together: it
 * is the runtime directory for both programs and holds the socket and the log. The log is also a
 * source of data, since the X display number is read from it. A null weston_ means that nothing
 * runs, and both the destructor and Views test for it.
 */
#include "HeadlessWeston.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace sorbel::test {

namespace {
// Limits both the start of the compositor and one run of weston-debug.
constexpr int kCapMs = 30000;
}

// Does not throw: a failure leaves error_ filled and weston_ null. socket_ is set before the
// launch, so error() is what tells whether the start worked.
HeadlessWeston::HeadlessWeston(bool xwayland)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("weston is not installed (Debian package weston)");
        return;
    }
    if (xwayland && QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
        error_ = QStringLiteral("Xwayland is not installed (Debian package xwayland)");
        return;
    }
    // A runtime directory has to belong to the user and be closed to others, mode 0700.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    socket_ = QStringLiteral("wayland-sorbel-test");
    // --debug opens the protocol that Views depends on, --no-config keeps the machine's own
    // weston.ini out, and an idle time of 0 turns off the idle timeout, so that a long test does
    // not lose its screen.
    QStringList args{QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                     QStringLiteral("--socket=") + socket_, QStringLiteral("--no-config"),
                     QStringLiteral("--debug"), QStringLiteral("--width=1024"),
                     QStringLiteral("--height=768"), QStringLiteral("--idle-time=0"),
                     QStringLiteral("--log=") + dir_.filePath(QStringLiteral("weston.log"))};
    // The umask cuts the mode given to mkdir: with 022, 01777 becomes 01755. The chmod puts the
    // lost write bits back, and only on a folder that this call created.
    if (xwayland) {
        args << QStringLiteral("--xwayland");
        // XWayland listens where every X server does; an X server made
        // the folder on most machines, but not on one that never ran one.
        if (::mkdir("/tmp/.X11-unix", 01777) == 0) ::chmod("/tmp/.X11-unix", 01777);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    weston_ = std::make_unique<QProcess>();
    weston_->setProcessEnvironment(env);
    weston_->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes must not leave it running.
    weston_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    weston_->start(program, args);

    const QString socketPath = dir_.filePath(socket_);
    const QString logPath = dir_.filePath(QStringLiteral("weston.log"));
    // From "xserver listening on display :1" the group takes ":1", colon included, which is the
    // form DISPLAY needs.
    const QRegularExpression xLine(QStringLiteral("xserver listening on display (:\\d+)"));
    const QDeadlineTimer deadline(kCapMs);
    // The socket alone is enough without XWayland. With it, the log must also name the display, so
    // the file is opened and read afresh on each pass, as weston may have written more since.
    while (!deadline.hasExpired() && weston_->state() != QProcess::NotRunning) {
        if (QFile::exists(socketPath)) {
            if (!xwayland) return;
            QFile log(logPath);
            if (log.open(QIODevice::ReadOnly)) {
                const auto match = xLine.match(QString::fromUtf8(log.readAll()));
                if (match.hasMatch()) {
                    xDisplay_ = match.captured(1);
                    return;
                }
            }
        }
        QThread::msleep(20);
    }
    // The error text takes at most the last 2000 bytes of the log and of the process output, where
    // the cause is most likely to be.
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    error_ = QStringLiteral("weston did not start: ") + QString::fromUtf8(log.readAll().right(2000)) +
             QString::fromUtf8(weston_->readAll().right(2000));
    weston_->kill();
    weston_->waitForFinished(10000);
    weston_.reset();
}

// SIGTERM first, so that weston can shut down in order; SIGKILL only after 10 seconds.
HeadlessWeston::~HeadlessWeston()
{
    if (!weston_) return;
    weston_->terminate();
    if (!weston_->waitForFinished(10000)) weston_->kill();
    weston_->waitForFinished(10000);
}

// Takes a new snapshot on each call. An empty list can mean no windows, no running compositor, or
// a weston-debug run that failed or timed out.
QVector<HeadlessWeston::View> HeadlessWeston::Views() const
{
    QVector<View> views;
    if (!weston_) return views;
    QProcess debug;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    debug.setProcessEnvironment(env);
    debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
    if (!debug.waitForFinished(kCapMs)) {
        debug.kill();
        debug.waitForFinished();
        return views;
    }
    // "View 0 (role xdg_toplevel, PID 12, surface ID 22, top-level window 'T' of app, 0x..):"
    // followed by "position: (x1, y1) -> (x2, y2)".
    const QRegularExpression head(QStringLiteral("View \\d+ \\(role ([^,]*), PID (\\d+),"));
    const QRegularExpression title(QStringLiteral("window '([^']*)'"));
    const QRegularExpression position(
        QStringLiteral("position: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)"));
    // A view's position is expected on the line right after its heading, so the loop stops one
    // line before the end and lines[i + 1] stays in range. A heading without a position is
    // dropped.
    const QStringList lines = QString::fromUtf8(debug.readAllStandardOutput()).split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto h = head.match(lines[i]);
        // The shell's own surfaces; an X11 window under XWayland has no
        // role of its own but a description.
        if (!h.hasMatch() || lines[i].contains(QLatin1String("for output"))) continue;
        const auto p = position.match(lines[i + 1]);
        if (!p.hasMatch()) continue;
        const int x1 = p.captured(1).toInt(), y1 = p.captured(2).toInt();
        const int x2 = p.captured(3).toInt(), y2 = p.captured(4).toInt();
        // The position gives two corners and QRect wants a size: (10, 20) -> (110, 70) becomes x
        // 10, y 20, width 100, height 50. The title is empty when the heading has no quoted window
        // name.
        views << View{h.captured(2).toLongLong(), title.match(lines[i]).captured(1), QRect(x1, y1, x2 - x1, y2 - y1)};
    }
    return views;
}

}  // namespace sorbel::test
