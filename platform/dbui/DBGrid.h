#pragma once

#include "db/DataSource.h"
#include "ui/Collection.h"
#include "ui/Controls.h"

#include <QList>
#include <QPointer>
#include <optional>

class QTableView;

namespace dbui {

class TDBGrid;
class GridView;
class GridModel;
class GridCellEditor;
class GridDelegate;

// One column of a grid as its description states it; what is not stated follows the field.
class TColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TAlignment TitleAlignment READ TitleAlignment WRITE SetTitleAlignment)
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)

public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)

    explicit TColumn(TDBGrid* grid);

    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    // The stated title, else the field's name.
    QString Title() const { return title_.value_or(fieldName_); }
    void SetTitle(const QString& title);
    TAlignment TitleAlignment() const { return titleAlignment_; }
    void SetTitleAlignment(TAlignment a);
    // The stated cell alignment; without one, cells follow the field's kind.
    TAlignment Alignment() const { return alignment_.value_or(taLeftJustify); }
    bool HasAlignment() const { return alignment_.has_value(); }
    void SetAlignment(TAlignment a);
    // The stated width in pixels; without one the grid works it out from the field.
    int Width() const { return width_.value_or(-1); }
    bool HasWidth() const { return width_.has_value(); }
    void SetWidth(int pixels);

private:
    TDBGrid* grid_;
    QString fieldName_;
    std::optional<QString> title_;
    TAlignment titleAlignment_ = taLeftJustify;
    std::optional<TAlignment> alignment_;
    std::optional<int> width_;
};

class TDBGridColumns : public ui::TCollection {
    Q_OBJECT

public:
    explicit TDBGridColumns(TDBGrid* grid) : grid_(grid) {}

    void Clear() override;
    QObject* AddItem() override;
    int Count() const { return int(items_.size()); }
    TColumn* Item(int index) const { return items_.at(index); }

private:
    TDBGrid* grid_;
    QList<TColumn*> items_;
};

// The grid's hold on its data source: it follows every notification at once.
class GridLink : public db::TDataLink {
public:
    explicit GridLink(TDBGrid* grid) : grid_(grid) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(db::TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    TDBGrid* grid_;
};

// A table of the records shown by its data source's data set, one row per record in the
// cursor's order, reading the cells from the data set itself. Its columns are the listed
// Columns, or every field when none are listed. A title row, an indicator column marking the
// current record (another mark while it is edited or inserted), column and row lines; the
// user may resize and reorder the columns.
//
// The current row is the data set's current record: moving to another row moves the data
// set, which first posts a changed record or drops an untouched one. Typing into a cell opens
// it and puts the record into editing; the text is stored into the field when the cell is
// confirmed (Enter) or left, and when the record is posted. Esc undoes the typing, a second
// Esc cancels the record. Down on the last row appends a record, Insert inserts one before
// the current row, Ctrl+Delete deletes the current one after asking. An untouched new record
// is also dropped when the grid loses the focus.
class TDBGrid : public ui::TWinControl {
    Q_OBJECT
    Q_PROPERTY(db::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(dbui::TDBGridColumns* Columns READ Columns)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete)

public:
    explicit TDBGrid(ui::TComponent* owner = nullptr);
    ~TDBGrid() override;

    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource* source);
    TDBGridColumns* Columns() const { return columns_; }
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool v) { confirmDelete_ = v; }

    QTableView* View() const;
    // The field shown in a column; null when the data set is closed or lacks it.
    db::TField* FieldOf(int column) const;
    // The cell editor while a cell is open.
    QWidget* CellEditor() const;

    void Loaded() override;

protected:
    void FontChanged() override;

private:
    friend class GridLink;
    friend class GridView;
    friend class GridModel;
    friend class GridCellEditor;
    friend class GridDelegate;
    friend class TColumn;
    friend class TDBGridColumns;

    struct Shown {
        QString fieldName;
        TColumn* column = nullptr;
        db::TField* field = nullptr;
    };

    db::TDataSet* ActiveDataSet() const;
    int CurrentRow() const;
    int CurrentColumn() const;
    QString Title(int column) const;
    Qt::Alignment TitleAlignment(int column) const;
    Qt::Alignment CellAlignment(int column) const;
    int DefaultWidth(int column) const;
    void Rebuild();
    void SyncRows();
    void SyncCurrent(int column);
    bool CanEditCell(int row, int column) const;

    // What the user does.
    void MoveToCell(int row, int column);
    void Step(int distance);
    void InsertRecord();
    void DeleteCurrent();
    void Escape();
    void TypeInEmptyGrid(QKeyEvent* event);
    void Exit();
    void TabOut(bool forward);
    void FocusChanged(QWidget* old, QWidget* now);

    // The open cell.
    void EditorOpened(GridCellEditor* editor, int column);
    void CellEdited();
    void EscapeInCell();
    // Stores the typed text, if any, and closes the cell; a text the field refuses keeps
    // the cell open.
    void FinishCellEdit();
    void StoreCell();
    void CloseEditor();

    GridLink link_{this};
    TDBGridColumns* columns_;
    QList<Shown> shown_;
    GridModel* model_;
    QPointer<GridCellEditor> editor_;
    int editColumn_ = -1;
    bool cellModified_ = false;
    // Set while the view is brought in line with the data set: its own changes of the
    // current cell are then no user moves.
    int syncing_ = 0;
    bool confirmDelete_ = true;
    QMetaObject::Connection focusConnection_;
};

}  // namespace dbui
