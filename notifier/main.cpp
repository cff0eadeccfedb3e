// Sorbel: checks the mail on a timer and signals new mail with the LED of
// the mouse and a small alert window. Lives in the notification area.
#include <QApplication>
#include <QSessionManager>

#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "settings/ProgramValues.h"
#include "ui/WinsockForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvin"));
    QApplication::setOrganizationName(QStringLiteral("Velko"));
    // The main window is hidden most of the time: closing the about window
    // or the alert must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Listening before anything else: a SIGTERM that comes while the window
    // is being built waits in the pipe instead of killing the program with
    // the LED still on.
    sorbel::TerminationSignal termination;

    // One copy per settings folder; a later copy knocks and ends silently.
    sorbel::SingleInstance instance(sorbel::SettingsFolder());
    if (!instance.TryBecomeFirst()) {
        instance.NotifyFirst();
        return 0;
    }

    sorbel::WinsockForm form;
    QObject::connect(&form, &sorbel::WinsockForm::programEnded, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &sorbel::SingleInstance::activationRequested, &form,
                     &sorbel::WinsockForm::AnotherStartAttempted);

    // The desktop session ending and SIGTERM end the program without the
    // exit question and with the LED off.
    QObject::connect(&termination, &sorbel::TerminationSignal::terminationRequested, &form,
                     &sorbel::WinsockForm::EndSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.EndSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&form] {
        if (!form.HasEnded()) form.EndSession();
    });

    if (!form.Load()) return 0;
    return app.exec();
}
