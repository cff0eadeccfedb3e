#pragma once

#include <QWidget>

class QTextBrowser;

namespace sorbel {

// A small window of our own that shows the HTML manual, for desktops whose
// own viewer cannot open it. Escape closes it; showing it again while it is
// open only brings it forward.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    void ShowManual(const QString& path);

private:
    QTextBrowser* browser_;
};

}  // namespace sorbel
