#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace installmenu {

// The folder that holds the running program, with a trailing slash. Taken
// from the program's own path, so it does not move when the current
// directory does.
QString OwnFolder();

// The launcher's one window: start the mouse driver's installer, start the
// mail notifier's installer, or leave. Each installer is "Setup.exe" in a
// folder beside the launcher.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `launcherFolder` ends in a slash; the program passes OwnFolder().
    explicit TForm1(QString launcherFolder = OwnFolder());

    const QString& LauncherFolder() const { return launcherFolder_; }

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

    // Makes `folder` the current directory; 0 or the errno of the failure.
    virtual int ChangeDirectory(const QString& folder);

private:
    QPushButton* AddButton(const char* name, const QString& caption, const QRect& geometry);
    void StartInstaller(const QString& folderName);

    QString launcherFolder_;
};

}  // namespace installmenu
