#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

class QTableWidget;

namespace sorbel {

// A grid of text cells showing a list of records: a fixed header row, a
// fixed first column with the row numbers, and always at least one body
// row (an empty placeholder row when the list is empty). Rows are counted
// from 0 here; the first body row is the user's row 1.
class RecordGrid {
public:
    struct Column {
        QString header;
        int widthTwips;
        Qt::Alignment alignment;
    };

    RecordGrid(QTableWidget* grid, QList<Column> columns);

    // Header row, one empty body row made current, the column widths and
    // alignments; the grid as wide as its first `shownColumns` columns.
    void Setup(int shownColumns);

    // The body rows from cell texts; the current row stays where it was as
    // far as the new rows allow. A cell's tooltip is its text, or the
    // matching entry of `tips` where that is not empty.
    void Show(const QList<QStringList>& rows, const QList<QStringList>& tips = {});

    // The row the selection ends at.
    int SelectedRow() const;
    void SelectRow(int row);

    QTableWidget* widget() const { return grid_; }

private:
    QTableWidget* grid_;
    QList<Column> columns_;
};

}  // namespace sorbel
