/*
 * Builds the widgets of the fixed-layout windows from a name, a parent and a rectangle in twips.
 * The builders pass each new widget through Named, which sets the object name and turns the twips
 * into pixels, and then add what is special to the kind. The parent given to a builder owns the
 * widget, so callers may drop the returned pointer. WidenToText and MakePasswordField adjust a
 * widget that already exists, and LayoutFont supplies the face the places were measured for.
 */
#include "ui/FormBuilders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <algorithm>

#include "ui/Twips.h"
#include "ui/UiArtwork.h"

namespace sorbel {

namespace {

QRect Place(QRect twips) { return TwipRect(twips.x(), twips.y(), twips.width(), twips.height()); }

// Returns the pointer with its own type, so a builder can create, name and place a widget in one
// expression and still call the members of its class.
template <class W> W* Named(W* widget, const char* name, QRect twips)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(Place(twips));
    return widget;
}

// Password input shows "*" for each character, whatever the desktop style.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent, QRect twips,
                  const QString& tip)
{
    auto* label = Named(new QLabel(text, parent), name, twips);
    if (!tip.isEmpty()) label->setToolTip(tip);
    return label;
}

QPushButton* MakeButton(const char* name, const QString& caption, const QString& tip,
                        QWidget* parent, QRect twips)
{
    auto* button = Named(new QPushButton(caption, parent), name, twips);
    if (!tip.isEmpty()) button->setToolTip(tip);
    // In a dialog a focused auto-default button would take Enter for itself. With this off, Enter
    // goes to the button marked with setDefault, such as OK in the folders window.
    button->setAutoDefault(false);
    return button;
}

QGroupBox* MakeFrame(const char* name, const QString& caption, QWidget* parent, QRect twips)
{
    return Named(new QGroupBox(caption, parent), name, twips);
}

QCheckBox* MakeCheckBox(const char* name, const QString& caption, QWidget* parent, QRect twips,
                        const QString& tip)
{
    auto* box = Named(new QCheckBox(caption, parent), name, twips);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

QLineEdit* MakeTextField(const char* name, QWidget* parent, QRect twips, const QString& tip)
{
    auto* field = Named(new QLineEdit(parent), name, twips);
    if (!tip.isEmpty()) field->setToolTip(tip);
    return field;
}

QScrollBar* MakeScrollBar(const char* name, QWidget* parent, QRect twips, int minimum,
                          int maximum, int smallStep, int largeStep, int value)
{
    auto* bar = Named(new QScrollBar(Qt::Horizontal, parent), name, twips);
    // The range has to come before the value: a new bar runs from 0 to 99, so a start value of 200
    // for a range of 1 to 480 would be cut to 99.
    bar->setRange(minimum, maximum);
    bar->setSingleStep(smallStep);
    bar->setPageStep(largeStep);
    bar->setValue(value);
    // Keyboard users reach the bar with Tab, as every other control.
    bar->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

QLabel* MakeIcon(const char* name, const char* picture, QWidget* parent, QRect twips)
{
    auto* icon = Named(new QLabel(parent), name, twips);
    // The label does not scale its picture, so one larger than the rectangle is cut off.
    icon->setPixmap(QPixmap(UiArtwork(picture)));
    return icon;
}

QComboBox* MakeComboBox(const char* name, QWidget* parent, QRect twips)
{
    auto* combo = Named(new QComboBox(parent), name, twips);
    // The size hint then follows a set minimum length instead of the longest entry, so a long
    // entry does not ask for more room.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

// Call this once the caption has its parent, place and font, since it measures with what is set
// now. It never makes the caption narrower.
void WidenToText(QWidget* caption)
{
    const QWidget* parent = caption->parentWidget();
    if (!parent) return;
    int needed = caption->sizeHint().width();
    if (auto* label = qobject_cast<QLabel*>(caption)) {
        // Blanks at the end of a sentence need no room.
        QString shown = label->text();
        while (shown.endsWith(u' ')) shown.chop(1);
        needed = label->fontMetrics().horizontalAdvance(shown) + 1;
    }
    if (needed <= caption->width()) return;
    // With 368 pixels of room, a caption 65 wide that needs 90 becomes 90, and one that needs 400
    // stops at 368. If the room is less than the present width, the width stays.
    const int room = parent->contentsRect().right() - caption->x();
    caption->resize(std::max(caption->width(), std::min(needed, room)), caption->height());
}

void MakePasswordField(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    auto* stars = new StarPasswordStyle;
    // setStyle does not take ownership, so the field is made the parent and the style is deleted
    // with it.
    stars->setParent(field);
    field->setStyle(stars);
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

QFont LayoutFont(const QFont& base)
{
    // The places were measured for a narrow 8-point sans face; Liberation
    // Sans (Arial's metrics) is the nearest on Linux, and the desktop's
    // own face the fallback.
    QFont small = base;
    // The families are tried in this order. Weight, slant and the rest come from the copied base
    // font.
    small.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), base.family()});
    small.setPointSize(8);
    return small;
}

QTableWidget* MakeGrid(const char* name, QWidget* parent, QRect twips)
{
    auto* grid = Named(new QTableWidget(parent), name, twips);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The hidden row header still sets the height of the rows, so the size has to be given to it.
    grid->verticalHeader()->setDefaultSectionSize(Px(240));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab then leaves the grid for the next control instead of moving from cell to cell.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    return grid;
}

}  // namespace sorbel
