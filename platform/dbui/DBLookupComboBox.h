#pragma once

#include "db/DataSource.h"
#include "ui/Controls.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariant>
#include <exception>

namespace dbui {

class LookupWidget;
class TDBLookupComboBox;

// The lookup box's hold on its list data source.
class LookupListLink : public db::TDataLink {
public:
    explicit LookupListLink(TDBLookupComboBox* box) : box_(box) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;

private:
    TDBLookupComboBox* box_;
};

// A drop-down selector over the records of a list data source, bound to no field. It holds a
// key (none at start) and the list field's text of the record last selected. A selection is
// made in the open list (mouse release or Enter) or, on the closed box, with Up and Down
// (the list source's previous or next record) or by typing the start of a list text. Each
// selection positions the list source on the record with that key, shows its text and fires
// OnClick, also when the key is the current one. A selection the list source refuses to move
// for (a record that cannot leave editing) changes nothing and its error passes on.
// The box also shows what its list source's cursor is on when another window or control
// moves that cursor, and the new text of its record renamed elsewhere, so that it never shows
// one record while everything bound to the same cursor shows another; OnClick then fires
// once the move is over, as after a selection, its errors dropped like those of a typed
// selection. Over a list that follows a master, a selection the list no longer holds once the
// master moves is dropped instead, so the box never shows another master's value.
class TDBLookupComboBox : public ui::TWinControl {
    Q_OBJECT
    Q_PROPERTY(db::TDataSource* ListSource READ ListSource WRITE SetListSource)
    Q_PROPERTY(QString KeyField READ KeyField WRITE SetKeyField)
    Q_PROPERTY(QString ListField READ ListField WRITE SetListField)
    Q_PROPERTY(ui::TMethod OnClick READ OnClick WRITE SetOnClick)

public:
    static constexpr int kDropDownRows = 7;

    explicit TDBLookupComboBox(ui::TComponent* owner = nullptr);
    ~TDBLookupComboBox() override;

    db::TDataSource* ListSource() const { return link_.DataSource(); }
    void SetListSource(db::TDataSource* source);
    const QString& KeyField() const { return keyField_; }
    void SetKeyField(const QString& name);
    const QString& ListField() const { return listField_; }
    void SetListField(const QString& name);
    ui::TMethod OnClick() const { return onClick_; }
    void SetOnClick(const ui::TMethod& m) { onClick_ = m; }

    // No key before the first selection.
    QVariant KeyValue() const { return key_; }
    // The list text of the record last selected; empty before any selection.
    QString Text() const { return text_; }

    // A selection of `key`, as the user makes it; what the move or OnClick raises reaches the
    // caller.
    void SelectKey(const QVariant& key);
    // Up (-1) and Down (+1) on the closed box.
    void SelectStep(int distance);
    // A character typed on the closed box: selects the first record whose list text starts
    // with the characters typed in a row, ignoring case. An error of the selection is
    // reported once typing pauses, and only when the last selection raised it, so that an
    // error box never swallows the rest of a quickly typed prefix.
    void SelectTyped(QChar c);

    bool DroppedDown() const;
    // Opens the list of the list field's texts, the selected record highlighted.
    void DropDown();

private:
    friend class LookupWidget;
    friend class LookupListLink;
    LookupWidget* Box() const;
    db::TDataSet* ListDataSet() const;
    void CheckFields() const;
    // Puts the list field's texts into the list about to open; false while the list source
    // is closed.
    bool FillList();
    void ListClosed();
    void ListRowsChanged();
    void ListMoved();
    // Takes the key and text of the list source's current record; true when the key changed.
    bool TakeCurrentRecord();
    void ScheduleFollowClick();
    static bool SameKey(const QVariant& a, const QVariant& b);
    void ReportTypedError();

    LookupListLink link_{this};
    QString keyField_;
    QString listField_;
    ui::TMethod onClick_;
    QVariant key_;
    QString text_;
    // The keys of the rows of the open list.
    QList<QVariant> listKeys_;
    QString typed_;
    QElapsedTimer lastTyped_;
    // The error of the last typed selection, waiting for typing to pause.
    std::exception_ptr typedError_;
    QTimer* typingPause_;
    // Set while the box itself moves its list source: its own selection fires OnClick.
    bool selecting_ = false;
    // OnClick owed for a move made elsewhere, fired once that move is over.
    bool followClickPending_ = false;
};

}  // namespace dbui
