#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace sorbel {

class HelpViewer;
class MessageBoxes;

// The HTML manual installed with the program: help/sorbel.html beside the
// executable, or share/sorbel/help/sorbel.html of an installed tree.
QString HelpFilePath();

// The help command. ShowHelp opens the manual with the desktop's viewer
// (xdg-open) without waiting for it. When that viewer cannot be started or
// reports that it failed (no viewer for HTML installed, say), the manual
// opens in HelpViewer, a small window of our own. "Open help file error !"
// only when the manual itself is missing.
class HelpCommand : public QObject {
    Q_OBJECT
public:
    explicit HelpCommand(MessageBoxes& boxes, QString manual = HelpFilePath(),
                         QObject* parent = nullptr);
    ~HelpCommand() override;

    void ShowHelp();
    // The program is ending: the viewer window goes with the others.
    void CloseViewer();

private:
    void ShowInOwnViewer();

    MessageBoxes& boxes_;
    QString manual_;
    std::unique_ptr<HelpViewer> viewer_;
};

}  // namespace sorbel
