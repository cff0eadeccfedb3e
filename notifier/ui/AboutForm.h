#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorbel {

inline const QString kVersion = QStringLiteral("2.03");

// The borderless blue about window. Modeless; showing it again while it is
// open only brings it forward.
class AboutForm : public QWidget {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent = nullptr);

    void ShowAbout();
    static QString AboutText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Load();

    QLabel* text_;
    QPushButton* ok_;
};

}  // namespace sorbel
