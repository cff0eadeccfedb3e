#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#define SORBEL_HAS_XCB 1
#include <xcb/xcb.h>
#endif

namespace sorbel {

namespace {

#ifdef SORBEL_HAS_XCB
// The X connection of a program on the xcb platform; none elsewhere (the
// offscreen platform offers the interface without a connection).
xcb_connection_t* XConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && !xcb_connection_has_error(connection) ? connection : nullptr;
}

void AskX11WindowManager(QWidget& window)
{
    xcb_connection_t* connection = XConnection();
    if (!connection) return;
    static const char kName[] = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(kName), kName), nullptr);
    if (!atom) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom->atom;
    event.data.data32[0] = 2;  // source: a pager or task bar, on the user's behalf
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    if (screen) {
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }
}

// A window manager acts only on a window it manages: the request waits
// for the window's first exposure when it is not mapped yet.
class WhenExposed : public QObject {
public:
    WhenExposed(QWindow* handle, QWidget& window) : QObject(handle), window_(&window)
    {
        handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            if (window_) AskX11WindowManager(*window_);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};
#endif

}  // namespace

void UseActivationToken(const QString& token)
{
    if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
}

void ActivateWindow(QWidget& window)
{
    window.activateWindow();
#ifdef SORBEL_HAS_XCB
    QWindow* handle = window.windowHandle();
    if (!handle || !window.isVisible() || !XConnection()) return;
    if (handle->isExposed()) {
        AskX11WindowManager(window);
    } else if (!handle->findChild<WhenExposed*>(QString(), Qt::FindDirectChildrenOnly)) {
        new WhenExposed(handle, window);
    }
#endif
}

}  // namespace sorbel
