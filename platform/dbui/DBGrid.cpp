/*
 * Shows a data set in a QTableView through GridModel and GridView. GridLink turns data source
 * notifications into Rebuild (activation), SyncRows (data changes), SyncCurrent (scrolling) and
 * repaints of the current row. User actions first finish any open cell and then move or change the
 * data set. The view's current cell always follows the data set's record, with syncing_ raised
 * while the grid itself changes the view. The open cell is tracked by editor_, editColumn_ and
 * cellModified_; StoreCell writes its text into the field before a post or a move.
 */
#include "DBGrid.h"

#include "GridModel.h"
#include "GridView.h"
#include "RecordActions.h"
#include "ui/Application.h"
#include "ui/TextTips.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <functional>

namespace dbui {

namespace {

// The widest a column gets by default, in characters, however long its field may be.
constexpr int kMaxDefaultChars = 100;
// Fixed pixel width of the indicator column; DefaultWidth subtracts it too.
constexpr int kIndicatorWidth = 14;

// Characters a field's text needs, by its kind.
int DisplayWidthOf(const db::TField* field)
{
    // A missing field gives 0 characters, so the column is only as wide as its title. A text field
    // of size 30 gives 30, size 500 is capped at 100, and size 0 gives 20.
    if (!field)
        return 0;
    switch (field->DataType()) {
    case db::ftString:
    case db::ftOther:
        return field->Size() > 0 ? std::min(field->Size(), kMaxDefaultChars) : 20;
    case db::ftInteger:
        return 10;
    case db::ftFloat:
        return 15;
    case db::ftDate:
        return 10;
    case db::ftBoolean:
        return 5;
    }
    return 20;
}

// Every alignment also centres vertically; Qt::AlignCenter includes vertical centring.
Qt::Alignment QtAlignment(TColumn::TAlignment a)
{
    switch (a) {
    case TColumn::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TColumn::taCenter: return Qt::AlignCenter;
    case TColumn::taLeftJustify: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

TColumn::TColumn(TDBGrid* grid) : grid_(grid) {}

// Each setter rebuilds the grid at once; Rebuild returns early while a description is loading.
void TColumn::SetFieldName(const QString& name)
{
    fieldName_ = name;
    grid_->Rebuild();
}

void TColumn::SetTitle(const QString& title)
{
    title_ = title;
    grid_->Rebuild();
}

void TColumn::SetTitleAlignment(TAlignment a)
{
    titleAlignment_ = a;
    grid_->Rebuild();
}

void TColumn::SetAlignment(TAlignment a)
{
    alignment_ = a;
    grid_->Rebuild();
}

void TColumn::SetWidth(int pixels)
{
    width_ = pixels;
    grid_->Rebuild();
}

void TDBGridColumns::Clear()
{
    // shown_ holds pointers to these columns, so the rebuild right after deleting them drops the
    // stale entries.
    qDeleteAll(items_);
    items_.clear();
    grid_->Rebuild();
}

QObject* TDBGridColumns::AddItem()
{
    auto* column = new TColumn(grid_);
    column->setParent(this);
    items_.append(column);
    grid_->Rebuild();
    return column;
}

void GridLink::ActiveChanged() { grid_->Rebuild(); }
void GridLink::DataSetChanged() { grid_->SyncRows(); }

void GridLink::DataSetScrolled()
{
    // The open cell is closed without storing, since the current record has changed. syncing_
    // marks the view changes as no user moves.
    ++grid_->syncing_;
    grid_->CloseEditor();
    grid_->model_->MarksChanged();
    --grid_->syncing_;
    grid_->SyncCurrent(grid_->CurrentColumn());
}

void GridLink::RecordChanged(db::TField* field)
{
    const int row = grid_->CurrentRow();
    grid_->model_->CellsChanged(row, row);
    // The open editor is refreshed only when the user has typed nothing, and only for a change to
    // its own field or to the whole record (null field).
    if (grid_->editor_ && !grid_->cellModified_
        && (!field || field == grid_->FieldOf(grid_->editColumn_))) {
        const db::TField* shown = grid_->FieldOf(grid_->editColumn_);
        ShowInBox(grid_->editor_, shown, shown ? shown->DisplayText() : QString());
    }
}

void GridLink::EditingChanged() { grid_->model_->MarksChanged(); }

void GridLink::UpdateData()
{
    if (grid_->editor_ && grid_->cellModified_)
        grid_->StoreCell();
}

// Any key, F2 or a double click opens a cell. The application's focusChanged signal is watched so
// that leaving the grid can be detected.
TDBGrid::TDBGrid(ui::TComponent* owner)
    : ui::TWinControl(owner), columns_(new TDBGridColumns(this)), model_(new GridModel(this))
{
    columns_->setParent(this);
    auto* view = new GridView(this);
    model_->setParent(view);
    view->setModel(model_);
    view->setItemDelegate(new GridDelegate(this, view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::DoubleClicked);
    // Tab leaves the grid for the next control.
    view->setTabKeyNavigation(false);
    view->setShowGrid(true);
    view->setWordWrap(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView* titles = view->horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    QHeaderView* indicator = view->verticalHeader();
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setSectionsClickable(false);
    indicator->setFixedWidth(kIndicatorWidth);
    view->setFocusPolicy(Qt::StrongFocus);
    ui::ShowCutCellTips(view);
    SetWidget(view);
    focusConnection_ = QObject::connect(qApp, &QApplication::focusChanged, this,
                                        [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
}

TDBGrid::~TDBGrid()
{
    QObject::disconnect(focusConnection_);
    if (editor_)
        editor_->Detach();
    auto* view = static_cast<GridView*>(View());
    view->Detach();
    // The view outlives the grid's members: it must not read them through the model.
    view->setModel(nullptr);
    delete model_;
}

QTableView* TDBGrid::View() const
{
    return static_cast<QTableView*>(Widget());
}

QWidget* TDBGrid::CellEditor() const
{
    return editor_;
}

void TDBGrid::SetDataSource(db::TDataSource* source)
{
    link_.SetDataSource(source);
    Rebuild();
}

void TDBGrid::Loaded()
{
    FontChanged();
}

void TDBGrid::FontChanged()
{
    // Row heights and default widths follow the font, the window's or the grid's own.
    QTableView* view = View();
    // A minimum of 1 lets the default height apply however small the font; a font 16 pixels high
    // gives 20-pixel rows.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    Rebuild();
}

db::TDataSet* TDBGrid::ActiveDataSet() const
{
    // Null when the link is inactive; callers check for null before using the data set.
    return link_.Active() ? link_.DataSet() : nullptr;
}

int TDBGrid::CurrentRow() const
{
    const db::TDataSet* data = ActiveDataSet();
    // The record number is used directly as the model row; -1 when no data set is active.
    return data ? data->RecNo() : -1;
}

int TDBGrid::CurrentColumn() const
{
    const QModelIndex current = View()->currentIndex();
    return current.isValid() ? current.column() : 0;
}

db::TField* TDBGrid::FieldOf(int column) const
{
    return column >= 0 && column < shown_.size() ? shown_[column].field : nullptr;
}

QString TDBGrid::Title(int column) const
{
    // No bounds check: column must be a valid index into shown_.
    const Shown& s = shown_[column];
    return s.column ? s.column->Title() : s.fieldName;
}

Qt::Alignment TDBGrid::TitleAlignment(int column) const
{
    const Shown& s = shown_[column];
    return QtAlignment(s.column ? s.column->TitleAlignment() : TColumn::taLeftJustify);
}

Qt::Alignment TDBGrid::CellAlignment(int column) const
{
    if (column < 0 || column >= shown_.size())
        return QtAlignment(TColumn::taLeftJustify);
    const Shown& s = shown_[column];
    if (s.column && s.column->HasAlignment())
        return QtAlignment(s.column->Alignment());
    // Without a stated alignment, integer and float fields are right-aligned and everything else
    // left-aligned.
    const bool number = s.field && (s.field->DataType() == db::ftInteger || s.field->DataType() == db::ftFloat);
    return QtAlignment(number ? TColumn::taRightJustify : TColumn::taLeftJustify);
}

int TDBGrid::DefaultWidth(int column) const
{
    const QFontMetrics cells(View()->font());
    const QFontMetrics titles(View()->horizontalHeader()->font());
    // With a '0' 7 pixels wide, a text field of size 30 needs 30*7+4 = 214 pixels.
    const int text = DisplayWidthOf(shown_[column].field) * cells.horizontalAdvance(u'0') + 4;
    // A long text field's column still fits the grid beside a vertical scroll bar, so that
    // no horizontal one is needed to read it.
    const int room = View()->width() - 2 * View()->frameWidth() - kIndicatorWidth
                     - View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View());
    // The title width plus 8 is a floor that wins even over `room`, so a title is never cut.
    return std::max(std::min(text, room), titles.horizontalAdvance(Title(column)) + 8);
}

bool TDBGrid::CanEditCell(int row, int column) const
{
    const db::TField* field = FieldOf(column);
    // Only the current row can be edited, so a cell edit always applies to the current record.
    return field && row == CurrentRow() && field->CanModify() && (link_.Editing() || DataSource()->AutoEdit());
}

void TDBGrid::Rebuild()
{
    // While a description is read, every column property would rebuild the grid; Loaded()
    // builds it once.
    if (IsDestroying() || IsLoading())
        return;
    ++syncing_;
    // The editor is closed first, because column indexes may change.
    CloseEditor();
    db::TDataSet* data = ActiveDataSet();
    // The reset brackets the change to shown_, so the view never reads half-built columns. A
    // listed column whose field is missing keeps a null field.
    model_->Reset([this, data] {
        shown_.clear();
        if (columns_->Count() > 0) {
            for (int i = 0; i < columns_->Count(); ++i) {
                TColumn* c = columns_->Item(i);
                shown_.append({c->FieldName(), c, data ? data->FindField(c->FieldName()) : nullptr});
            }
        } else if (data) {
            for (const auto& f : data->Fields())
                shown_.append({f->FieldName(), nullptr, f.get()});
        }
    });
    QHeaderView* titles = View()->horizontalHeader();
    for (int i = 0; i < shown_.size(); ++i) {
        const TColumn* c = shown_[i].column;
        // Sections are sized after the reset, once the model reports its new columns.
        titles->resizeSection(i, c && c->HasWidth() ? c->Width() : DefaultWidth(i));
    }
    --syncing_;
    // After a rebuild the current cell goes back to the first column.
    SyncCurrent(0);
}

void TDBGrid::SyncRows()
{
    if (IsDestroying())
        return;
    ++syncing_;
    CloseEditor();
    model_->SyncRows();
    --syncing_;
    SyncCurrent(CurrentColumn());
}

void TDBGrid::SyncCurrent(int column)
{
    if (IsDestroying())
        return;
    ++syncing_;
    QTableView* view = View();
    const int row = CurrentRow();
    const int columns = model_->columnCount();
    // No current record, a row outside the model, or no columns clears the selection.
    if (row < 0 || row >= model_->rowCount() || columns == 0) {
        view->selectionModel()->clear();
    } else {
        // The column is clamped: asking for column 5 with 3 columns selects column 2.
        const QModelIndex index = model_->index(row, std::clamp(column, 0, columns - 1));
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view->scrollTo(index);
    }
    model_->MarksChanged();
    --syncing_;
}

void TDBGrid::MoveToCell(int row, int column)
{
    struct Resync {
        TDBGrid* grid;
        int column;
        // The destructor runs even when FinishCellEdit or MoveBy throws, so the view always snaps
        // back to the record the data set is actually on.
        ~Resync() { grid->SyncCurrent(column); }
    } resync{this, column};
    FinishCellEdit();
    db::TDataSet* data = ActiveDataSet();
    if (data && row >= 0 && row != data->RecNo())
        data->MoveBy(row - data->RecNo());
}

void TDBGrid::Step(int distance)
{
    FinishCellEdit();
    db::TDataSet* data = ActiveDataSet();
    if (!data)
        return;
    // At Eof, Down appends a record instead of moving.
    if (distance == 1 && data->Eof()) {
        // Down past the last row starts a new record, unless that row is one still untouched.
        if ((data->State() == db::dsInsert && !data->Modified()) || !data->CanModify())
            return;
        data->Append();
        return;
    }
    // The target row is clamped: at record 3, a distance of -10 goes to 0. An empty data set gives
    // max(0, -1) = 0.
    MoveToCell(std::clamp(data->RecNo() + distance, 0, std::max(0, data->RecordCount() - 1)), CurrentColumn());
}

void TDBGrid::InsertRecord()
{
    FinishCellEdit();
    db::TDataSet* data = ActiveDataSet();
    if (data && data->CanModify())
        data->Insert();
}

void TDBGrid::DeleteCurrent()
{
    FinishCellEdit();
    db::TDataSet* data = ActiveDataSet();
    if (data && !data->IsEmpty() && data->CanModify())
        DeleteRecord(data, confirmDelete_);
}

void TDBGrid::Escape()
{
    if (link_.Editing())
        link_.DataSet()->Cancel();
}

void TDBGrid::TypeInEmptyGrid(QKeyEvent* event)
{
    // The first record of an empty list starts with what is typed.
    if (!link_.Edit()) {
        QApplication::beep();
        return;
    }
    // The key event is passed on, so the typed character becomes the cell's first text.
    static_cast<GridView*>(View())->OpenCell(QAbstractItemView::AnyKeyPressed, event);
}

void TDBGrid::TabOut(bool forward)
{
    static_cast<GridView*>(View())->TabOut(forward);
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    QTableView* view = View();
    // Only a move from inside the view to another widget in the same window counts as leaving.
    const auto within = [view](const QWidget* w) { return w && (w == view || view->isAncestorOf(w)); };
    // Another window coming to the front, a message box among them, is no leaving.
    if (!within(old) || !now || within(now) || now->window() != view->window())
        return;
    ui::Application->Dispatch([this] { Exit(); });
}

void TDBGrid::Exit()
{
    try {
        FinishCellEdit();
    } catch (...) {
        if (editor_)
            editor_->setFocus();
        throw;
    }
    db::TDataSet* data = ActiveDataSet();
    // An inserted record that is still untouched is dropped when the grid is left.
    if (data && data->State() == db::dsInsert && !data->Modified())
        data->Cancel();
}

void TDBGrid::EditorOpened(GridCellEditor* editor, int column)
{
    editor_ = editor;
    editColumn_ = column;
    // The cell counts as unmodified until CellEdited runs for its first change.
    cellModified_ = false;
}

// The first change in a cell puts the record into editing; if that throws or is refused, the cell
// is closed, which undoes the typing.
void TDBGrid::CellEdited()
{
    bool editing = false;
    try {
        editing = link_.Edit();
    } catch (...) {
        CloseEditor();
        throw;
    }
    if (!editing) {
        CloseEditor();
        QApplication::beep();
        return;
    }
    cellModified_ = true;
}

void TDBGrid::EscapeInCell()
{
    // Read before CloseEditor, which clears it.
    const bool typed = cellModified_;
    CloseEditor();
    // Nothing typed: the first Esc is already the one that cancels the record.
    if (!typed)
        Escape();
}

void TDBGrid::FinishCellEdit()
{
    if (!editor_)
        return;
    if (cellModified_)
        StoreCell();
    CloseEditor();
}

void TDBGrid::StoreCell()
{
    if (!editor_ || !cellModified_)
        return;
    db::TField* field = FieldOf(editColumn_);
    // SetText may throw for a refused text. cellModified_ then stays set and FinishCellEdit never
    // reaches CloseEditor, so the cell stays open.
    if (field && link_.Editing())
        field->SetText(editor_->text());
    cellModified_ = false;
}

void TDBGrid::CloseEditor()
{
    // The grid's state is cleared before Detach and CloseCell, so any call back into the grid
    // during closing finds no open cell; the QPointer turns null if the editor is already gone.
    QPointer<GridCellEditor> editor = editor_;
    editor_ = nullptr;
    cellModified_ = false;
    editColumn_ = -1;
    if (!editor)
        return;
    editor->Detach();
    // The focus goes back to the grid, not on to the next control.
    if (editor->hasFocus())
        View()->setFocus();
    static_cast<GridView*>(View())->CloseCell(editor);
}

}  // namespace dbui
