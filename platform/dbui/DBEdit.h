#pragma once

#include "db/DataSource.h"
#include "ui/Controls.h"

namespace dbui {

class DBEditWidget;

// An edit box bound to one field of its data source's current record. Unfocused it shows the
// field's display text, focused its editing text and then what the user types; it follows
// every notification of the data source at once. Any change the user starts puts the record
// into editing first; the text is stored into the field when the box loses the focus and when
// the record is posted. Characters the field's kind cannot hold are refused with a beep, a
// text field limits the length, and a field the engine fills in cannot be typed into.
class TDBEdit : public ui::TWinControl {
    Q_OBJECT
    Q_PROPERTY(db::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)

public:
    explicit TDBEdit(ui::TComponent* owner = nullptr);
    ~TDBEdit() override;

    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource* source);
    QString DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& name);
    db::TField* Field() const { return link_.Field(); }

    // What the box shows now, typing not yet stored included.
    QString Text() const;
    // Whether the user may change the field now.
    bool CanModify() const;

private:
    friend class DBEditWidget;
    DBEditWidget* Edit() const;
    void ShowField();
    void StoreText();
    // The user changed the text: the record goes into editing, or the change is undone.
    void UserChanged();
    void Escape();
    // Leaving the box stores its text.
    void Exit();

    db::TFieldDataLink link_;
    // Set while the record goes into editing for a change already in the box.
    bool keepText_ = false;
};

}  // namespace dbui
