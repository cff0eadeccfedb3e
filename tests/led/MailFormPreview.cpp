// Opens the new-mail window on the current display for a look at it, e.g.
//   xvfb-run -a -s '-screen 0 1280x1024x24' sorbel_mailform_preview 1600
// shows it for 1.6 s (three animation ticks) and then quits. Uses the
// on-screen LED in a throw-away settings folder.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "ScriptedBoxes.h"
#include "TempHome.h"
#include "led/LedAccess.h"
#include "led/MailForm.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    sorbel::test::TempHome home;
    home.writeSettings(sorbel::test::CrLf({"@Dovra Velko 2.03", "[Device]", "LEDDevice=screen"}));
    sorbel::test::ScriptedBoxes boxes;
    sorbel::LedAccess led(boxes, [] {});
    sorbel::MailForm form(led);
    form.ShowAlert();
    const int ms = argc > 1 ? std::atoi(argv[1]) : 1600;
    QTimer::singleShot(ms, &app, &QApplication::quit);
    return app.exec();
}
