#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

namespace sorbel::test {

// A real Wayland compositor without a screen: weston with its headless
// backend, on a socket in a runtime folder of its own, with its debug
// protocol on so a test can read the scene graph. With xwayland, it also
// runs an X server for X11 programs (XWayland). Stopped on destruction.
class HeadlessWeston {
public:
    explicit HeadlessWeston(bool xwayland = false);
    ~HeadlessWeston();
    HeadlessWeston(const HeadlessWeston&) = delete;
    HeadlessWeston& operator=(const HeadlessWeston&) = delete;

    // Empty when the compositor runs; else why it could not start.
    const QString& error() const { return error_; }
    QString runtimeDir() const { return dir_.path(); }
    QString socket() const { return socket_; }
    // The X display XWayland serves (":N"); empty without XWayland.
    QString xDisplay() const { return xDisplay_; }

    struct View {
        qint64 pid = 0;
        QString title;
        QRect geometry;
    };
    // The windows on the screen now (the shell's own panel and background
    // left out), read from the compositor's scene graph.
    QVector<View> Views() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> weston_;
    QString socket_;
    QString xDisplay_;
    QString error_;
};

}  // namespace sorbel::test
