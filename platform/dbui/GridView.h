/*
 * Turns the user's keys and clicks in the grid into TDBGrid calls made through
 * ui::Application->Dispatch, rather than letting QTableView act on them itself; the grid moves the
 * data set and resyncs the view. GridDelegate creates a GridCellEditor for each opened cell and
 * reports it through EditorOpened, the grid keeps it as editor_, and GridView's commitData and
 * closeEditor overrides hand that editor back to the grid's StoreCell and CloseEditor. After
 * Detach the view and the editor hold no grid and fall back to plain Qt handling.
 */
#pragma once

// The grid's view, its item delegate and the open cell's box: how TDBGrid takes the user's
// keys and clicks. Used by DBGrid.cpp only.

#include "DBGrid.h"
#include "RecordActions.h"
#include "ui/Application.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

namespace dbui {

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
            // The limit is refitted before the grid hears of the change, so it may shrink back to
            // the field's length once typing has shortened an over-long stored text.
            FitTypedLength(this, grid_->FieldOf(grid_->editColumn_));
            ui::Application->Dispatch([this] { grid_->CellEdited(); });
        });
    }

    // After Detach every override below passes events to QLineEdit unchanged and the textEdited
    // handler does nothing.
    void Detach() { grid_ = nullptr; }

protected:
    // Tab is caught in event() and not keyPressEvent because QWidget::event would use Tab to move
    // the focus before keyPressEvent is reached.
    bool event(QEvent* event) override
    {
        if (grid_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Shift+Tab arrives as Key_Backtab, and a Tab carrying Shift also counts as
                // backward.
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                TDBGrid* grid = grid_;
                bool finished = false;
                // `finished` is set only if FinishCellEdit returns normally; if it throws, the
                // grid does not tab out and the key is still consumed, so focus stays in the cell.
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
        // The keypad flag is dropped so the keypad's Enter and arrows act like the main keys.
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
                // Up and Down finish with the row through Step, just as they do in the view
                // without an open cell.
                ui::Application->Dispatch([grid, up = event->key() == Qt::Key_Up] { grid->Step(up ? -1 : 1); });
                return;
            default:
                break;
            }
        }
        // Printable characters the field cannot hold are refused before QLineEdit inserts them;
        // any other key, Ctrl and Alt combinations included, reaches QLineEdit.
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

    // The box's limit is the field's typed length and its alignment is the cell's; EditorOpened
    // lets the grid recognise this editor later as editor_.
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
        // While the grid's own editor holds unsaved typing (cellModified_), a refresh from the
        // model must not overwrite it.
        if (editor == grid_->editor_ && grid_->cellModified_)
            return;
        const db::TField* field = grid_->FieldOf(index.column());
        ShowInBox(static_cast<QLineEdit*>(editor), field, field ? field->DisplayTextAt(index.row()) : QString());
    }

    // The grid stores the text itself, when the cell is confirmed or left.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

protected:
    // Returning false for every event turns off QStyledItemDelegate's own Tab, Enter, Esc and
    // focus-loss handling on the editor, so GridCellEditor alone decides about those keys.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    TDBGrid* grid_;
};

class GridView : public QTableView {
public:
    explicit GridView(TDBGrid* grid) : grid_(grid) {}

    void Detach() { grid_ = nullptr; }

    // Goes through the edit override below, so a cell the grid will not let be edited stays
    // closed.
    bool OpenCell(EditTrigger trigger, QEvent* event) { return edit(currentIndex(), trigger, event); }

    // Calls the base closeEditor directly, past the override below that would hand the grid's own
    // editor back to TDBGrid::CloseEditor.
    void CloseCell(QWidget* editor) { QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint); }

    void TabOut(bool forward) { focusNextPrevChild(forward); }

    // Rows that fit the viewport at the default row height, at least 1: a 230-pixel viewport with
    // 30-pixel rows gives 7, so PgDown steps 7 records.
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
            // The page size is read at the key press, before the step can change the view.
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
            // A recognised key is handled only through Dispatch and not passed on, so QTableView
            // does not move its current index for it.
            ui::Application->Dispatch(action);
            return;
        }
        const QString typed = event->text();
        // In an empty grid a printable key without Ctrl or Alt goes to TypeInEmptyGrid rather than
        // to the view.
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
        // The base press handler is not called, so a click neither selects nor moves the view's
        // current index; focus is taken here instead, and the row changes only through MoveToCell.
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
        // The first half is handled as a press; the cell then opens only if it is the current one.
        mousePressEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid() && index == currentIndex())
            edit(index, DoubleClicked, event);
    }

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // Every way into editing (Enter, double click, typing, OpenCell) passes through here, so a
        // cell CanEditCell rejects never opens; with no grid Qt's own rule applies.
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
        // The base commitData is not called, so Qt never writes editor text into the model; the
        // grid's editor goes to StoreCell and any other editor commits nothing.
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

    // Left empty so typed letters do not jump the view to a matching row without moving the data
    // set.
    void keyboardSearch(const QString&) override {}

private:
    TDBGrid* grid_;
};

}  // namespace dbui
