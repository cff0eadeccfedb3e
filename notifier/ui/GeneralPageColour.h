#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

namespace sorbel {

// The colour choice for lamps of several colours: a drop-down, with a
// caption before it where one is given. Its value is what the settings
// file stores: empty for the first entry (the default), else a colour name.
// A self-contained block, so the page that holds it can move it.
class LampColourChoice : public QWidget {
    Q_OBJECT
public:
    // `defaultCaption` names the first entry, whose value is empty: the
    // general colour for an account; empty for the general choice itself,
    // whose first entry is red.
    LampColourChoice(const char* comboName, const QString& caption, const QString& defaultCaption,
                     QWidget* parent, QRect twips);

    // The colours the lamp can show; none: a lamp of one colour, and the
    // choice is greyed. The value chosen stays, listed or not.
    void Offer(const QStringList& colours);
    void SetColour(const QString& colour);
    QString Colour() const;

signals:
    void changed();

private:
    void Fill(const QStringList& colours, const QString& keep);

    QComboBox* combo_;
    QString defaultCaption_;
    QStringList offered_;
};

}  // namespace sorbel
