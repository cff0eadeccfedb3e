// Sorbel: checks the mail on a timer and signals new mail with the LED of
// the mouse and a small alert window. Lives in the notification area.
#include <QApplication>
#include <QDir>
#include <QSessionManager>

#include "platform/SingleInstance.h"
#include "platform/TerminationSignal.h"
#include "settings/ProgramValues.h"
#include "ui/DialogBoxes.h"
#include "ui/WinsockForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvin"));
    QApplication::setOrganizationName(QStringLiteral("Velko"));
    // Wayland desktops and docks find the program's icon, name and launcher
    // (and its count) through its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("sorbel"));
    // The main window is hidden most of the time: closing the about window
    // or the alert must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM is caught before this copy shows itself to anyone (its lock
    // file): a SIGTERM that arrives from then on ends the program the
    // orderly way, never by the signal's default. It is only read from the
    // event loop, so it waits there until the main window can take it.
    sorbel::TerminationSignal termination;

    // One copy per settings folder; a later copy knocks and ends silently.
    const QString folder = sorbel::SettingsFolder();
    sorbel::SingleInstance instance(folder);
    switch (instance.TryBecomeFirst()) {
    case sorbel::SingleInstance::Claim::First:
        break;
    case sorbel::SingleInstance::Claim::AnotherRunning:
        instance.NotifyFirst();
        return 0;
    case sorbel::SingleInstance::Claim::Failed: {
        // Nothing could be saved in that folder either: say so and end,
        // rather than run on as if all were well.
        sorbel::DialogBoxes boxes;
        QObject::connect(&termination, &sorbel::TerminationSignal::terminationRequested, &app,
                         [&boxes] { boxes.CloseAll(); });
        boxes.ShowWarning(QStringLiteral("Start error : the settings folder cannot be written.\r\n") +
                          QStringLiteral("Folder : ") + QDir::toNativeSeparators(folder) +
                          QStringLiteral("\r\nReason : ") + instance.FailureReason());
        return 1;
    }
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
