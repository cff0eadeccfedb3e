// installmenu: the first program on the install medium. Starts the mouse
// driver's or the mail notifier's installer from the folders beside it.
#include <QApplication>

#include "TForm1.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installmenu::TForm1 form;
    form.show();
    return app.exec();
}
