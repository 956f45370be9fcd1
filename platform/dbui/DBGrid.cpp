#include "DBGrid.h"

#include "RecordActions.h"
#include "ui/Application.h"
#include "ui/TextTips.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <functional>

namespace dbui {

namespace {

// The widest a column gets by default, in characters, however long its field may be.
constexpr int kMaxDefaultChars = 100;
constexpr int kIndicatorWidth = 14;

// Characters a field's text needs, by its kind.
int DisplayWidthOf(const db::TField* field)
{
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

// Cells and titles read from the data set; the row count follows its notifications.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TDBGrid* grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(grid_->shown_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            const db::TField* field = grid_->FieldOf(index.column());
            return field ? field->DisplayTextAt(index.row()) : QString();
        }
        if (role == Qt::TextAlignmentRole)
            return int(grid_->CellAlignment(index.column()));
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal) {
            if (section < 0 || section >= columnCount())
                return QVariant();
            if (role == Qt::DisplayRole)
                return grid_->Title(section);
            if (role == Qt::TextAlignmentRole)
                return int(grid_->TitleAlignment(section));
            return QVariant();
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return QVariant();
        if (section != grid_->CurrentRow())
            return QString();
        switch (grid_->link_.DataSource()->State()) {
        case db::dsEdit: return QStringLiteral("✎");
        case db::dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("▶");
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.isValid() && grid_->CanEditCell(index.row(), index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    void Reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        rows_ = grid_->link_.Active() ? grid_->link_.DataSet()->RecordCount() : 0;
        endResetModel();
    }

    // The rows now shown: added or removed at the end, every cell and mark read again.
    void SyncRows()
    {
        const int rows = grid_->link_.Active() ? grid_->link_.DataSet()->RecordCount() : 0;
        if (rows > rows_) {
            beginInsertRows(QModelIndex(), rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows(QModelIndex(), rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
        CellsChanged(0, rows_ - 1);
    }

    void CellsChanged(int first, int last)
    {
        if (first > last || first < 0)
            return;
        if (columnCount() > 0)
            emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        MarksChanged();
    }

    void MarksChanged()
    {
        if (rows_ > 0)
            emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }

private:
    TDBGrid* grid_;
    int rows_ = 0;
};

// The open cell's box. Its keys are the grid's: Enter confirms, Esc undoes, Up and Down
// leave the row, Tab leaves the grid.
class GridCellEditor : public QLineEdit {
public:
    GridCellEditor(TDBGrid* grid, QWidget* parent) : QLineEdit(parent), grid_(grid)
    {
        setFrame(false);
        // `textEdited` comes only from the user.
        connect(this, &QLineEdit::textEdited, this, [this] {
            if (!grid_)
                return;
            FitTypedLength(this, grid_->FieldOf(grid_->editColumn_));
            ui::Application->Dispatch([this] { grid_->CellEdited(); });
        });
    }

    void Detach() { grid_ = nullptr; }

protected:
    bool event(QEvent* event) override
    {
        if (grid_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                TDBGrid* grid = grid_;
                bool finished = false;
                ui::Application->Dispatch([grid, &finished] {
                    grid->FinishCellEdit();
                    finished = true;
                });
                if (finished)
                    grid->TabOut(forward);
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!grid_) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        TDBGrid* grid = grid_;
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                ui::Application->Dispatch([grid] { grid->FinishCellEdit(); });
                return;
            case Qt::Key_Escape:
                ui::Application->Dispatch([grid] { grid->EscapeInCell(); });
                return;
            case Qt::Key_Up:
            case Qt::Key_Down:
                ui::Application->Dispatch([grid, up = event->key() == Qt::Key_Up] { grid->Step(up ? -1 : 1); });
                return;
            default:
                break;
            }
        }
        if (RefuseKey(grid->FieldOf(grid->editColumn_), event))
            return;
        QLineEdit::keyPressEvent(event);
    }

private:
    TDBGrid* grid_;
};

// Cells open in the grid's own box, which handles its keys itself.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TDBGrid* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new GridCellEditor(grid_, parent);
        editor->setMaxLength(MaxLengthOf(grid_->FieldOf(index.column())));
        editor->setAlignment(grid_->CellAlignment(index.column()));
        grid_->EditorOpened(editor, index.column());
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (editor == grid_->editor_ && grid_->cellModified_)
            return;
        const db::TField* field = grid_->FieldOf(index.column());
        ShowInBox(static_cast<QLineEdit*>(editor), field, field ? field->DisplayTextAt(index.row()) : QString());
    }

    // The grid stores the text itself, when the cell is confirmed or left.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    TDBGrid* grid_;
};

class GridView : public QTableView {
public:
    explicit GridView(TDBGrid* grid) : grid_(grid) {}

    void Detach() { grid_ = nullptr; }

    bool OpenCell(EditTrigger trigger, QEvent* event) { return edit(currentIndex(), trigger, event); }

    void CloseCell(QWidget* editor) { QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint); }

    void TabOut(bool forward) { focusNextPrevChild(forward); }

    int PageRows() const
    {
        const int row = std::max(1, verticalHeader()->defaultSectionSize());
        return std::max(1, viewport()->height() / row);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!grid_) {
            QTableView::keyPressEvent(event);
            return;
        }
        TDBGrid* grid = grid_;
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const int key = event->key();
        std::function<void()> action;
        if (mods == Qt::NoModifier) {
            switch (key) {
            case Qt::Key_Up: action = [grid] { grid->Step(-1); }; break;
            case Qt::Key_Down: action = [grid] { grid->Step(1); }; break;
            case Qt::Key_PageUp: action = [grid, n = PageRows()] { grid->Step(-n); }; break;
            case Qt::Key_PageDown: action = [grid, n = PageRows()] { grid->Step(n); }; break;
            case Qt::Key_Insert: action = [grid] { grid->InsertRecord(); }; break;
            case Qt::Key_Escape: action = [grid] { grid->Escape(); }; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: action = [this] { OpenCell(EditKeyPressed, nullptr); }; break;
            default: break;
            }
        } else if (mods == Qt::ControlModifier) {
            switch (key) {
            case Qt::Key_Delete: action = [grid] { grid->DeleteCurrent(); }; break;
            case Qt::Key_Home: action = [grid] { grid->MoveToCell(0, grid->CurrentColumn()); }; break;
            case Qt::Key_End:
                action = [grid] { grid->MoveToCell(grid->model_->rowCount() - 1, grid->CurrentColumn()); };
                break;
            default: break;
            }
        }
        if (action) {
            ui::Application->Dispatch(action);
            return;
        }
        const QString typed = event->text();
        if (model()->rowCount() == 0 && typed.size() == 1 && typed[0].isPrint()
            && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            ui::Application->Dispatch([grid, event] { grid->TypeInEmptyGrid(event); });
            return;
        }
        QTableView::keyPressEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!grid_) {
            QTableView::mousePressEvent(event);
            return;
        }
        setFocus(Qt::MouseFocusReason);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid()) {
            TDBGrid* grid = grid_;
            ui::Application->Dispatch([grid, index] { grid->MoveToCell(index.row(), index.column()); });
        }
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // No selecting by dragging: the current row is the data set's.
        if (event->buttons() == Qt::NoButton)
            QTableView::mouseMoveEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!grid_) {
            QTableView::mouseDoubleClickEvent(event);
            return;
        }
        mousePressEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && index == currentIndex())
            edit(index, DoubleClicked, event);
    }

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        if (grid_ && (!index.isValid() || !grid_->CanEditCell(index.row(), index.column())))
            return false;
        return QTableView::edit(index, trigger, event);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTableView::currentChanged(current, previous);
        // A row chosen in a way the grid does not handle itself still moves the data set.
        if (grid_ && !grid_->syncing_ && current.isValid() && current.row() != grid_->CurrentRow()) {
            TDBGrid* grid = grid_;
            ui::Application->Dispatch([grid, current] { grid->MoveToCell(current.row(), current.column()); });
        }
    }

    void commitData(QWidget* editor) override
    {
        if (grid_ && editor == grid_->editor_) {
            TDBGrid* grid = grid_;
            ui::Application->Dispatch([grid] { grid->StoreCell(); });
        }
    }

    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        if (grid_ && editor == grid_->editor_) {
            grid_->CloseEditor();
            return;
        }
        QTableView::closeEditor(editor, hint);
    }

    void keyboardSearch(const QString&) override {}

private:
    TDBGrid* grid_;
};

void GridLink::ActiveChanged() { grid_->Rebuild(); }
void GridLink::DataSetChanged() { grid_->SyncRows(); }

void GridLink::DataSetScrolled()
{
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
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    Rebuild();
}

db::TDataSet* TDBGrid::ActiveDataSet() const
{
    return link_.Active() ? link_.DataSet() : nullptr;
}

int TDBGrid::CurrentRow() const
{
    const db::TDataSet* data = ActiveDataSet();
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
    const bool number = s.field && (s.field->DataType() == db::ftInteger || s.field->DataType() == db::ftFloat);
    return QtAlignment(number ? TColumn::taRightJustify : TColumn::taLeftJustify);
}

int TDBGrid::DefaultWidth(int column) const
{
    const QFontMetrics cells(View()->font());
    const QFontMetrics titles(View()->horizontalHeader()->font());
    const int text = DisplayWidthOf(shown_[column].field) * cells.horizontalAdvance(u'0') + 4;
    // A long text field's column still fits the grid beside a vertical scroll bar, so that
    // no horizontal one is needed to read it.
    const int room = View()->width() - 2 * View()->frameWidth() - kIndicatorWidth
                     - View()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View());
    return std::max(std::min(text, room), titles.horizontalAdvance(Title(column)) + 8);
}

bool TDBGrid::CanEditCell(int row, int column) const
{
    const db::TField* field = FieldOf(column);
    return field && row == CurrentRow() && field->CanModify() && (link_.Editing() || DataSource()->AutoEdit());
}

void TDBGrid::Rebuild()
{
    // While a description is read, every column property would rebuild the grid; Loaded()
    // builds it once.
    if (IsDestroying() || IsLoading())
        return;
    ++syncing_;
    CloseEditor();
    db::TDataSet* data = ActiveDataSet();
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
        titles->resizeSection(i, c && c->HasWidth() ? c->Width() : DefaultWidth(i));
    }
    --syncing_;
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
    if (row < 0 || row >= model_->rowCount() || columns == 0) {
        view->selectionModel()->clear();
    } else {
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
    if (distance == 1 && data->Eof()) {
        // Down past the last row starts a new record, unless that row is one still untouched.
        if ((data->State() == db::dsInsert && !data->Modified()) || !data->CanModify())
            return;
        data->Append();
        return;
    }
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
    static_cast<GridView*>(View())->OpenCell(QAbstractItemView::AnyKeyPressed, event);
}

void TDBGrid::TabOut(bool forward)
{
    static_cast<GridView*>(View())->TabOut(forward);
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    QTableView* view = View();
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
    if (data && data->State() == db::dsInsert && !data->Modified())
        data->Cancel();
}

void TDBGrid::EditorOpened(GridCellEditor* editor, int column)
{
    editor_ = editor;
    editColumn_ = column;
    cellModified_ = false;
}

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
    if (field && link_.Editing())
        field->SetText(editor_->text());
    cellModified_ = false;
}

void TDBGrid::CloseEditor()
{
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
