/*
 * Offers lamp colours in a drop-down and translates between its entries and the stored value.
 * Offer and SetColour both rebuild the list through Fill, one with new colours and the old choice,
 * the other with the old colours and a new choice. An empty defaultCaption_ marks the general
 * choice, where the default colour is stored as an empty value.
 */
#include "ui/GeneralPageColour.h"

#include <QComboBox>
#include <QLabel>

#include "led/LedColour.h"
#include "ui/FormBuilders.h"
#include "ui/Twips.h"

namespace sorbel {

LampColourChoice::LampColourChoice(const char* comboName, const QString& caption,
                                   const QString& defaultCaption, QWidget* parent, QRect twips)
    : QWidget(parent), defaultCaption_(defaultCaption)
{
    setObjectName(QString::fromLatin1(comboName) + QStringLiteral("Block"));
    setGeometry(TwipRect(twips));
    // The caption takes what the drop-down leaves of the row.
    const int comboWidth = caption.isEmpty() ? twips.width() : std::min(twips.width(), 2415);
    if (!caption.isEmpty())
        MakeLabel("ColourLabel", caption, this, {0, 15, twips.width() - comboWidth - 105, 255});
    combo_ = MakeComboBox(comboName, this, {twips.width() - comboWidth, 0, comboWidth, twips.height()});
    combo_->setToolTip(QStringLiteral("The colour of a lamp that has several"));
    // Focus given to the block goes on to the drop-down, so the page can treat the block as one
    // control.
    setFocusProxy(combo_);
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] { emit changed(); });
    Offer(LampColours());
}

void LampColourChoice::Offer(const QStringList& colours)
{
    offered_ = colours;
    // Colour() is read before Fill empties the list, so the choice survives. In the constructor
    // the list is still empty, which gives the default.
    Fill(colours, Colour());
}

void LampColourChoice::SetColour(const QString& colour) { Fill(offered_, colour); }

QString LampColourChoice::Colour() const
{
    const QString colour = combo_->currentData().toString();
    // Red is what the general choice shows when nothing is stored.
    return defaultCaption_.isEmpty() && colour == kDefaultColour ? QString() : colour;
}

void LampColourChoice::Fill(const QStringList& colours, const QString& keep)
{
    // Clearing and refilling move the current index, and each move would otherwise emit changed()
    // though the user chose nothing.
    const QSignalBlocker block(combo_);
    combo_->clear();
    if (!defaultCaption_.isEmpty()) combo_->addItem(defaultCaption_, QString());
    const QStringList shown = colours.isEmpty() ? QStringList{kDefaultColour} : colours;
    for (const QString& colour : shown) combo_->addItem(ColourCaption(colour), colour);
    const QString wanted = keep.isEmpty() && defaultCaption_.isEmpty() ? kDefaultColour : keep;
    int index = combo_->findData(wanted);
    if (index < 0) {
        // A colour the file has that this lamp does not list stays chosen.
        combo_->addItem(ColourCaption(wanted), wanted);
        index = combo_->count() - 1;
    }
    combo_->setCurrentIndex(index);
    // With no colours offered, a stored "green" is still added and selected above; the greyed
    // drop-down goes on returning it.
    combo_->setEnabled(!colours.isEmpty());
}

}  // namespace sorbel
