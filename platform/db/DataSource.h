#pragma once

#include "DataSet.h"

#include <QPointer>
#include <functional>

namespace db {

class TDataLink;

// Connects a data set to the controls and master links bound to it, and passes them every
// notification of the data set, synchronously.
class TDataSource : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(db::TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool AutoEdit READ AutoEdit WRITE SetAutoEdit)

public:
    explicit TDataSource(ui::TComponent* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    // A disabled source shows its links a closed data set.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Whether a control that starts a change may put the record into editing.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool value) { autoEdit_ = value; }

    TDataSetState State() const;
    const QList<TDataLink*>& Links() const { return links_; }

private:
    friend class TDataSet;
    friend class TDataLink;
    void Notify(TDataEvent event, TField* field);
    // Before the data set changes: the first link that refuses stops it.
    void NotifyChanging(TField* field);
    void TellActive();

    QPointer<TDataSet> dataSet_;
    bool enabled_ = true;
    bool autoEdit_ = true;
    QList<TDataLink*> links_;
};

// What a data-aware control or a master link holds to follow a data source. Subclasses
// override the notifications they need; each is called synchronously while the data set's
// operation runs.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    void SetDataSource(TDataSource* source);
    TDataSource* DataSource() const { return source_; }
    TDataSet* DataSet() const;
    // The data set is open and the source enabled.
    bool Active() const;
    bool Editing() const;
    // Automatic editing: puts the record into editing (on a cursor that shows no row, starts
    // a new one) when the source's AutoEdit allows; returns whether it is editing now.
    bool Edit();

protected:
    virtual void ActiveChanged() {}
    // Rows or the whole current record changed.
    virtual void DataSetChanged() {}
    // The current record moved.
    virtual void DataSetScrolled() {}
    // A value of the current record changed; null means the whole record.
    virtual void RecordChanged(TField* field) { Q_UNUSED(field); }
    virtual void EditingChanged() {}
    // Stores pending texts into fields: before a post and before bringing to browsing.
    virtual void UpdateData() {}
    // The data set is about to change its current record or shown rows (with a field: that
    // field's value in the current record). A link that cannot follow raises, and the data
    // set then does not change.
    virtual void DataSetChanging(TField* field) { Q_UNUSED(field); }

private:
    friend class TDataSource;
    void Notify(TDataEvent event, TField* field);
    void TellActive();

    TDataSource* source_ = nullptr;
    bool active_ = false;
};

// The link of a control that shows and edits one field, named by text. When the data set
// opens, or the control binds to an open one, a field it lacks is an error naming the control:
// "DBEdit2: Field '№' not found".
class TFieldDataLink : public TDataLink {
public:
    void SetFieldName(const QString& name);
    const QString& FieldName() const { return fieldName_; }
    TField* Field() const { return field_; }
    // The control named in messages.
    void SetControl(ui::TComponent* control) { control_ = control; }
    ui::TComponent* Control() const { return control_; }

    // Whether the control may change the field now.
    bool CanModify() const;
    // The control holds a text not yet stored into the field.
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Forgets the pending text and shows the field's value again (Esc).
    void Reset();

    // The control shows the field's value again: new record, other row, value changed,
    // data set opened or closed.
    std::function<void()> OnDataChange;
    // The control stores its pending text into the field (only while it has one).
    std::function<void()> OnUpdateData;
    std::function<void()> OnActiveChange;
    std::function<void()> OnEditingChange;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    void UpdateField();
    void DataChange();

    QString fieldName_;
    TField* field_ = nullptr;
    QPointer<ui::TComponent> control_;
    bool modified_ = false;
};

}  // namespace db
