#pragma once

#include "journal/JournalDatabase.h"

#include <QList>
#include <QString>
#include <functional>

class QPagedPaintDevice;

namespace paperwork {

// A sheet of A4 labels: how many across and down, their size, where the first one starts
// and the gaps between them, in millimetres.
struct LabelLayout {
    QString name;
    int columns = 3;
    int rows = 8;
    double width = 70;
    double height = 37;
    double left = 0;
    double top = 0;
    double gapX = 0;
    double gapY = 0;
};

// The common sheets of a stationer's: 3 × 8, 2 × 7, 3 × 7.
QList<LabelLayout> StandardLabelLayouts();
// Throws rtl::Exception, in Russian, for a layout that does not fit on an A4 sheet or has
// labels too small to hold their text.
void CheckLayout(const LabelLayout& layout);

// What one item's label says.
struct Label {
    QString lab;
    QString kind;
    QString number;
    QString tested;
    QString next;  // the next test's date, or the reject mark
    bool rejected = false;
    QString protocol;
    QString code;  // what the QR code holds
};

// The label of a journal row: the batch protocol's number when a batch lists it, else its
// own report's.
Label LabelOf(const journal::Entry& entry, const QString& lab);
// What a label's QR code holds: the protocol number and the journal row's code, in Latin
// letters any reader decodes alike.
QString QrCodeText(const QString& protocol, qint64 journalCode);

// Called after each sheet with the labels drawn so far; false stops the drawing (rtl::EAbort).
using LabelProgress = std::function<bool(qsizetype done, qsizetype total)>;

// Draws the labels on A4 sheets, the first `skip` places of the first sheet left empty (a
// sheet used in part). Every text stays inside its label: a long one is drawn smaller, and
// cut with "…" when even that is too wide.
void PaintLabels(QPagedPaintDevice& device, const LabelLayout& layout, const QList<Label>& labels, int skip = 0,
                 const LabelProgress& progress = {});
// The same as a PDF file. Throws rtl::Exception when it cannot be written.
void WriteLabelsPdf(const QString& path, const LabelLayout& layout, const QList<Label>& labels, int skip = 0,
                    const LabelProgress& progress = {});

}  // namespace paperwork
