#pragma once

#include <QRect>
#include <QString>

class QCheckBox;
class QComboBox;
class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTableWidget;
class QWidget;

namespace sorbel {

// Widgets of the fixed-layout windows, named as the program's code knows
// them and placed by a rectangle in twips ({left, top, width, height})
// relative to their container.

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent, QRect twips,
                  const QString& tip = {});
QPushButton* MakeButton(const char* name, const QString& caption, const QString& tip,
                        QWidget* parent, QRect twips);
QGroupBox* MakeFrame(const char* name, const QString& caption, QWidget* parent, QRect twips);
QCheckBox* MakeCheckBox(const char* name, const QString& caption, QWidget* parent, QRect twips,
                        const QString& tip = {});
QLineEdit* MakeTextField(const char* name, QWidget* parent, QRect twips, const QString& tip = {});
QScrollBar* MakeScrollBar(const char* name, QWidget* parent, QRect twips, int minimum,
                          int maximum, int smallStep, int largeStep, int value);
// A 32 x 32 page icon from the window artwork.
QLabel* MakeIcon(const char* name, const char* picture, QWidget* parent, QRect twips);
QComboBox* MakeComboBox(const char* name, QWidget* parent, QRect twips);

// A caption (label or check box) whose text runs past its place in our
// fonts may use the room up to its container's inner right edge; it never
// grows beyond that.
void WidenToText(QWidget* caption);

// A password field: "*" for every character whatever the desktop style, and
// no input method that could keep or show the text.
void MakePasswordField(QLineEdit* field);

// The small face the fixed layouts of the options dialog and its editors
// were measured for.
QFont LayoutFont(const QFont& base);

// The options dialog's page frames lie on top of one another over the tab
// strip, in twips.
inline constexpr QRect kOptionPageTwips{120, 360, 5895, 3855};

// A grid of text cells as the options dialog uses it: a header row, a fixed
// first column, whole-row selection, no editing in place.
QTableWidget* MakeGrid(const char* name, QWidget* parent, QRect twips);

}  // namespace sorbel
